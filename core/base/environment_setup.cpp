#include <crvbase/environment_setup.h>
#include <crvbase/logging.h>

#include <unistd.h>

#include <crvbase/platform.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace Vudaviz {
namespace {

std::atomic<LoggingCategory*> EnvironmentSetup__vizi_log{nullptr};
const char* const EnvironmentSetup__vizi_log_category_name = "Vudaviz.Core.Base.EnvironmentSetup";

const char* const kConfigPathVariable = "VUDAVIZ_CONFIG_PATH";

} // namespace

char* EnvironmentSetup::_argv0 = nullptr;
int EnvironmentSetup::_argv0_ref_count = 0;

EnvironmentSetup::EnvironmentSetup() = default;

EnvironmentSetup::EnvironmentSetup(int argc, char** argv) {
    init(argc, argv);
}

// The tree a program runs in is its own folder (a build tree's or an installation's), found when
// it runs: no build machine's checkout is built into the library.
const char* EnvironmentSetup::source_config_directory() {
    static const std::string directory = std::string(Platform::get_installation_folder()) +
                                         Platform::get_path_delimiter() + "config";
    return directory.c_str();
}

void EnvironmentSetup::init(int argc, char** argv) {
    const char* current = std::getenv(kConfigPathVariable);
    if (!_config_path_set) {
        // Remember what the user had, so that it is given back when this object goes.
        _had_config_path = current != nullptr;
        _previous_config_path = current ? current : "";
    }
    std::string value = current ? current : "";
    if (in_source_tree(argc, argv)) {
        value += ";";
        value += source_config_directory();
    }
    _config_path_entry = std::string(kConfigPathVariable) + "=" + value;
    if (setenv(kConfigPathVariable, value.c_str(), 1) == 0)
        _config_path_set = true;
    if (argc > 0 && argv && argv[0] && !_counted_argv0) {
        if (!_argv0)
            _argv0 = strdup(argv[0]);
        ++_argv0_ref_count;
        _counted_argv0 = true;
    }
    init_external(argc, argv);
}

void EnvironmentSetup::init_external(int, char**) {}

EnvironmentSetup::~EnvironmentSetup() {
    if (_config_path_set) {
        if (_had_config_path)
            setenv(kConfigPathVariable, _previous_config_path.c_str(), 1);
        else
            unsetenv(kConfigPathVariable);
    }
    std::free(_string);
    if (_counted_argv0 && --_argv0_ref_count == 0) {
        std::free(_argv0);
        _argv0 = nullptr;
    }
}

bool EnvironmentSetup::in_source_tree(int argc, char** argv) {
    const char* tree = Platform::get_installation_folder();
    const char* program = argc != 0 && argv ? argv[0] : _argv0;
    if (program && std::strstr(program, tree))
        return true;
    char cwd[260];
    return getcwd(cwd, sizeof cwd) && std::strstr(cwd, tree);
}

char* EnvironmentSetup::make_srcdir_path(const char* name) {
    if (!name)
        return nullptr;
    const char* srcdir = std::getenv("srcdir");
    if (!srcdir || name[0] == '/')
        return strdup(name);
    const size_t length = std::strlen(srcdir) + 1 + std::strlen(name) + 1;
    char* joined = static_cast<char*>(std::malloc(length));
    if (!joined) {
        VIZI_LOG(EnvironmentSetup).trace("Could not allocate new_path!");
        return nullptr;
    }
    std::snprintf(joined, length, "%s/%s", srcdir, name);
    return joined;
}

} // namespace Vudaviz
