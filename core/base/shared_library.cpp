#include "platform_objects.h"

#include <crvbase/logging.h>

#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Vudaviz {
namespace {

std::atomic<LoggingCategory*> Win32SharedLibrary__vizi_log{nullptr};
const char* const Win32SharedLibrary__vizi_log_category_name =
    "Vudaviz.Core.Base.Win32SharedLibrary";

std::string library_file(const std::string& stem) {
    if (stem.compare(0, 3, "lib") == 0)
        return stem + ".so";
    return "lib" + stem + ".so";
}

// Appends the directories of a ";"-separated list, skipping empty elements.
void append_directories(const std::string& list, std::vector<std::string>* out) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            out->push_back(list.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

const char* const ISharedLibrary::INTERFACE_ID = "Vudaviz.ISharedObject";

std::string Win32SharedLibrary::file_name_for(const std::string& name) {
    const size_t slash = name.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (base.size() > 4 && strcasecmp(base.c_str() + base.size() - 4, ".dll") == 0)
        return dir + library_file(base.substr(0, base.size() - 4));
    if (name.find('.') == std::string::npos && slash == std::string::npos)
        return library_file(name);
    return name;
}

Win32SharedLibrary::~Win32SharedLibrary() {
    if (_module)
        dlclose(_module);
}

unsigned int Win32SharedLibrary::add_ref() {
    return ++_ref_count;
}

unsigned int Win32SharedLibrary::remove_ref() {
    if (_ref_count == 0)
        return 0;
    if (--_ref_count == 0) {
        delete this;
        return 0;
    }
    return _ref_count;
}

unsigned int Win32SharedLibrary::ref_count() {
    return _ref_count;
}

unsigned long Win32SharedLibrary::obtain_interface(unsigned long, const char* iid, void** out) {
    if (!iid || !out || std::strcmp(iid, INTERFACE_ID) != 0)
        return RESULT_NOT_IMPLEMENTED;
    *out = static_cast<ISharedLibrary*>(this);
    add_ref();
    return RESULT_SUCCESS;
}

unsigned long Win32SharedLibrary::get_symbol(const char* name, void** out) const {
    if (!_module)
        return RESULT_INVALID_STATE;
    if (!name || !out)
        return RESULT_INVALID_ARGUMENT;
    void* symbol = dlsym(_module, name);
    *out = symbol;
    return symbol ? RESULT_SUCCESS : RESULT_NOT_FOUND;
}

unsigned long Win32SharedLibrary::set_name(const char* name) {
    if (_module)
        return RESULT_INVALID_STATE;
    _name = name ? name : "";
    return RESULT_SUCCESS;
}

unsigned long Win32SharedLibrary::add_search_path(const char* directory) {
    if (!_search_path.empty())
        _search_path += ";";
    _search_path += directory ? directory : "";
    return RESULT_SUCCESS;
}

unsigned long Win32SharedLibrary::unload() {
    if (!_module)
        return RESULT_SUCCESS;
    const int rc = dlclose(_module);
    _module = nullptr;
    return rc == 0 ? RESULT_SUCCESS : RESULT_SYSTEM_ERROR;
}

// The loader's own search comes first (as the system's directories do), then the directories
// of VUDAVIZ_LIBRARY_PATH, then the object's search path. The process environment is left
// alone, so loads on several threads do not disturb each other.
unsigned long Win32SharedLibrary::basic_load(const char* name) {
    if (_module)
        return RESULT_SUCCESS;
    const std::string file = file_name_for(name ? name : "");
    void* module = nullptr;
    int error = 0;
    if (!file.empty()) {
        module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        error = errno;
    }
    if (!module && !file.empty() && file.find('/') == std::string::npos) {
        std::vector<std::string> directories;
        if (const char* env = std::getenv("VUDAVIZ_LIBRARY_PATH"))
            append_directories(env, &directories);
        append_directories(_search_path, &directories);
        for (const std::string& dir : directories) {
            std::string candidate = dir;
            if (candidate.back() != '/')
                candidate += '/';
            candidate += file;
            if (access(candidate.c_str(), F_OK) != 0)
                continue;
            module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (module)
                break;
            error = errno;
        }
    }
    if (!module) {
        VIZI_LOG(Win32SharedLibrary)
            .warn("Library '%s' not found, with error '%ld'", file.c_str(),
                  static_cast<long>(error ? error : ENOENT));
        return RESULT_NOT_FOUND;
    }
    _module = module;
    return RESULT_SUCCESS;
}

ISharedLibrary* Platform::create_shared_library() {
    return new (std::nothrow) Win32SharedLibrary();
}

} // namespace Vudaviz
