#include <rizedodiza/shared_library_table.h>

#include <mutex>
#include <string>
#include <vector>

namespace Vudaviz {

VIZI_LOG_DEFINE(SharedLibraryTable, "Vudaviz.Core.Util.SharedLibraryTable")

namespace {

// Searched after the table's own path: the program's folder and its lib/, where a laid-out
// program keeps its libraries. Found when the process runs, so that no build machine's folder is
// built in.
const std::string& default_search_path() {
    static const std::string path = [] {
        const std::string folder = Platform::get_installation_folder();
        return folder + Platform::get_path_delimiter() + "lib" +
               Platform::get_search_path_delimiter() + folder;
    }();
    return path;
}

// Libraries whose holders outlived their table. They stay loaded for the life of the process
// and stay reachable here; a holder may still give its reference back with remove_ref.
void keep_for_holders(ISharedLibrary* library) {
    static std::mutex lock;
    static auto* const kept = new std::vector<ISharedLibrary*>;
    std::lock_guard<std::mutex> hold(lock);
    kept->push_back(library);
}

} // namespace

SharedLibraryTable::SharedLibraryTable() = default;

SharedLibraryTable::~SharedLibraryTable() {
    // Every entry is held by a caller (the last unload removes it), and code of the library
    // may still run: freeing it here would pull that code away.
    for (const auto& entry : _libraries.get_map())
        keep_for_holders(entry.second);
}

bool SharedLibraryTable::acquire() {
    return _libraries.acquire();
}
bool SharedLibraryTable::release() {
    return _libraries.release();
}
bool SharedLibraryTable::is_acquired() const {
    return _libraries.is_acquired();
}

void SharedLibraryTable::clear_search_path() {
    _search_path.clear();
}

unsigned long SharedLibraryTable::add_search_path(const char* path) {
    if (!_search_path.empty())
        _search_path += Platform::get_search_path_delimiter();
    _search_path += path ? path : "";
    return RESULT_SUCCESS;
}

unsigned long SharedLibraryTable::load_library(const char* name, const ISharedLibrary** library) {
    if (!name || !library)
        return RESULT_INVALID_ARGUMENT;
    *library = nullptr;
    auto& map = _libraries.get_map();
    if (auto it = map.find(name); it != map.end()) {
        it->second->add_ref();
        *library = it->second;
        return RESULT_SUCCESS;
    }

    ISharedLibrary* lib = Platform::create_shared_library();
    if (!lib)
        return RESULT_OUT_OF_MEMORY;
    // Every failure below gives the half-made object back, leaving the map unchanged.
    auto fail = [lib](unsigned long result) {
        lib->remove_ref();
        return result;
    };
    if (unsigned long r = lib->set_name(name); r != RESULT_SUCCESS)
        return fail(r);
    LoggingCategoryPostfixed(&VIZI_LOG(SharedLibraryTable))
        .trace("Search path is '%s' [library name is '%s']", _search_path.c_str(), name);
    if (!_search_path.empty()) {
        if (unsigned long r = lib->add_search_path(_search_path.c_str()); r != RESULT_SUCCESS)
            return fail(r);
    }
    if (unsigned long r = lib->add_search_path(default_search_path().c_str()); r != RESULT_SUCCESS)
        return fail(r);
    if (unsigned long r = lib->load(); r != RESULT_SUCCESS)
        return fail(r);
    map.emplace(name, lib);
    *library = lib;
    return RESULT_SUCCESS;
}

unsigned long SharedLibraryTable::unload_library(const char* name) {
    if (!name)
        return RESULT_INVALID_ARGUMENT;
    auto& map = _libraries.get_map();
    auto it = map.find(name);
    if (it == map.end())
        return RESULT_NOT_FOUND;
    if (it->second->remove_ref() == 0)
        map.erase(it);
    return RESULT_SUCCESS;
}

} // namespace Vudaviz
