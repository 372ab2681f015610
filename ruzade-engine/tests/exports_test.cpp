// The shared library exports exactly the names of its export list, and the public header
// declares exactly those names.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The identifier that ends just before position `end` (blanks skipped).
std::string name_before(const std::string& s, size_t end) {
    while (end > 0 && std::isspace(static_cast<unsigned char>(s[end - 1])))
        --end;
    size_t begin = end;
    while (begin > 0 && is_name_char(s[begin - 1]))
        --begin;
    return s.substr(begin, end - begin);
}

// The name a declaration declares: "(*name)" for a function pointer, the name before the
// first parenthesis for a function, else the last name.
std::string declared_name(const std::string& declaration) {
    const size_t star = declaration.find("(*");
    if (star != std::string::npos)
        return name_before(declaration, declaration.find(')', star));
    const size_t paren = declaration.find('(');
    return name_before(declaration, paren == std::string::npos ? declaration.size() : paren);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The names between "global:" and "local:" of the version script.
std::set<std::string> export_list() {
    const std::string map = read_file(std::string(QK_TEST_SOURCE_DIR) + "/ruzade.map");
    const size_t from = map.find("global:"), to = map.find("local:");
    std::set<std::string> names;
    std::istringstream body(map.substr(from + 7, to - from - 7));
    std::string word;
    while (body >> word) {
        if (word.size() > 1 && word.back() == ';')
            names.insert(word.substr(0, word.size() - 1));
    }
    return names;
}

std::set<std::string> dynamic_symbols() {
    const std::string command = std::string("nm -D --defined-only ") + RUZADE_LIBRARY_PATH;
    FILE* pipe = popen(command.c_str(), "r");
    std::set<std::string> names;
    if (pipe == nullptr)
        return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, kind, name;
        if (!(fields >> address >> kind >> name))
            continue;
        names.insert(name.substr(0, name.find('@')));
    }
    pclose(pipe);
    return names;
}

TEST(Exports, ListHasTheEngineInterface) {
    const std::set<std::string> names = export_list();
    EXPECT_EQ(names.size(), 128u);
    size_t prefixed = 0;
    for (const std::string& n : names)
        prefixed += n.rfind("VIZI_ruzade_", 0) == 0;
    EXPECT_EQ(prefixed, 118u);
    for (const char* n :
         {"VIZI_RuzadeComputeConvexHull", "VIZI_new_merge_key_list_for_keypoint",
          "VIZI_delete_merge_key_list_for_keypoint", "_VIZI_ruzade_keypoint_free",
          "vizi_ruzade_malloc", "vizi_ruzade_free", "vizi_ruzade_realloc", "vizi_ruzade_calloc",
          "vizi_ruzade_malloc_failure_is_fatal", "keypoint_ref_lock"}) {
        EXPECT_EQ(names.count(n), 1u) << n;
    }
}

TEST(Exports, HeaderDeclaresExactlyTheList) {
    const std::string header =
        read_file(std::string(QK_TEST_SOURCE_DIR) + "/include/ruzade/ruzade.h");
    std::set<std::string> declared;
    size_t at = 0;
    while ((at = header.find("VELD_RUZADE_API ", at)) != std::string::npos) {
        const size_t end = header.find(';', at);
        declared.insert(declared_name(header.substr(at, end - at)));
        at = end;
    }
    EXPECT_EQ(declared, export_list());
}

TEST(Exports, NothingOutsideTheListIsExported) {
    const std::set<std::string> exported = dynamic_symbols();
    ASSERT_FALSE(exported.empty());
    const std::set<std::string> allowed = export_list();
    for (const std::string& name : exported)
        EXPECT_EQ(allowed.count(name), 1u) << name;
}

// Every name of the list is defined and exported: a missing one would only show when loaded.
TEST(Exports, AllExportsPresent) {
    const std::set<std::string> exported = dynamic_symbols();
    for (const std::string& name : export_list())
        EXPECT_EQ(exported.count(name), 1u) << name;
}

} // namespace
