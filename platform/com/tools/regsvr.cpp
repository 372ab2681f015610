// Registers an in-process server's classes, or with -u removes them, by calling the server's own
// DllRegisterServer or DllUnregisterServer.
#include <platform/com.h>

#include <dlfcn.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int usage() {
    std::fprintf(stderr, "usage: regsvr [-u] library\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    const char* library = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0 || std::strcmp(argv[i], "/u") == 0)
            unregister = true;
        else if (!library)
            library = argv[i];
        else
            return usage();
    }
    if (!library)
        return usage();
    // An absolute path, so that the server registers the file that was named, not another one
    // that the loader's search path happens to find first.
    char* path = realpath(library, nullptr);
    if (!path) {
        std::fprintf(stderr, "regsvr: %s: cannot find the library\n", library);
        return 1;
    }
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "regsvr: %s\n", dlerror());
        std::free(path);
        return 1;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    using Entry = HRESULT (*)();
    auto call = reinterpret_cast<Entry>(dlsym(handle, entry));
    if (!call) {
        std::fprintf(stderr, "regsvr: %s has no %s\n", path, entry);
        std::free(path);
        return 1;
    }
    const HRESULT hr = call();
    if (FAILED(hr))
        std::fprintf(stderr, "regsvr: %s of %s failed (0x%08X)\n", entry, path, unsigned(hr));
    std::free(path);
    // Exit without unloading: the server's objects and static state end with the process.
    return FAILED(hr) ? 1 : 0;
}
