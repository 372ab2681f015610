#pragma once

#include <string>

namespace Vudaviz {

// Prepares the configuration search path at program start and tells whether the program runs
// from its source tree. Leaves the environment as it found it when destroyed.
class CRVBASE_API EnvironmentSetup {
public:
    EnvironmentSetup();
    EnvironmentSetup(int argc, char** argv);
    EnvironmentSetup(const EnvironmentSetup&) = delete;
    EnvironmentSetup& operator=(const EnvironmentSetup&) = delete;
    virtual ~EnvironmentSetup();

    void init(int argc, char** argv);
    virtual void init_external(int argc, char** argv);

    static bool in_source_tree(int argc, char** argv);
    // srcdir + "/" + name when "srcdir" is set and name is relative, else a copy of name;
    // the caller frees the result with free().
    static char* make_srcdir_path(const char* name);
    // The source tree's configuration directory appended to the search path.
    static const char* source_config_directory();

    static char* _argv0;
    static int _argv0_ref_count;

private:
    char* _string = nullptr;
    std::string _config_path_entry;
    bool _config_path_set = false;
    bool _had_config_path = false;
    std::string _previous_config_path;
    bool _counted_argv0 = false;
};

} // namespace Vudaviz
