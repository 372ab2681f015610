#pragma once

#include <crvbase/acquirable.h>
#include <crvbase/logging.h>
#include <crvbase/platform.h>

#include <string>

namespace Vudaviz {

// Shared libraries loaded by name, so that a library asked for twice is loaded once and shared.
// Each successful load_library gives the caller one reference, which unload_library gives back;
// the last one frees the library. The table is itself the lock: callers sharing it between
// threads hold it around their calls.
class RIZEDODIZA_API SharedLibraryTable : public IAcquirable {
public:
    SharedLibraryTable();
    SharedLibraryTable(const SharedLibraryTable&) = delete;
    SharedLibraryTable& operator=(const SharedLibraryTable&) = delete;

    bool acquire() override;
    bool release() override;
    bool is_acquired() const override;
    // Libraries that callers still hold are not freed: code of theirs may still be running.
    // They stay loaded; a holder may give its reference back with the library's remove_ref.
    virtual ~SharedLibraryTable();

    void clear_search_path();
    unsigned long add_search_path(const char* path);
    unsigned long load_library(const char* name, const ISharedLibrary** library);
    unsigned long unload_library(const char* name);

private:
    VIZI_LOG_DECLARE(SharedLibraryTable)

    std::string _search_path;
    AcquirableMap<std::string, ISharedLibrary*> _libraries;
};

} // namespace Vudaviz
