#include <crvbase/environment_setup.h>
#include <crvbase/logging.h>
#include <crvbase/test_utils.h>
#include <crvbase/vizi_snprintf.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Vudaviz {
namespace {

std::atomic<LoggingCategory*> TestUtils__vizi_log{nullptr};
const char* const TestUtils__vizi_log_category_name = "Vudaviz.Core.Base.TestUtils";

} // namespace

TestUtils::TestUtils(bool needs_hardware, bool autoexit)
    : _needs_hardware(needs_hardware), _autoexit(autoexit) {}

TestUtils::TestUtils(int argc, char** argv, bool needs_hardware, bool autoexit)
    : TestUtils(needs_hardware, autoexit) {
    init(argc, argv);
}

TestUtils::~TestUtils() {
    delete _env;
}

void TestUtils::init(int argc, char** argv) {
    if (!_env) {
        _env = new (std::nothrow) EnvironmentSetup(argc, argv);
        if (!_env)
            VIZI_LOG(TestUtils).error("Could not allocate EnvironmentSetup! -- out of memory?");
    }
    const char* program = argc > 0 && argv && argv[0] ? argv[0] : "";
    if (const char* lt = std::strstr(program, "lt-"))
        program = lt + 3;
    std::fprintf(stderr, "\n*** %s  ***\n", program);
    std::fprintf(stderr, "Running tests...\n");
    if (_needs_hardware && !is_interactive()) {
        std::fprintf(stderr, "Hardware testing disabled. Skipping test.\n");
        std::fflush(stderr);
        std::exit(0);
    }
    for (int i = 1; i < argc && argv; ++i) {
        if (!argv[i])
            continue;
        if (std::strcmp(argv[i], "--verbose") == 0 || std::strcmp(argv[i], "-v") == 0) {
            _verbose = true;
            std::fprintf(stderr, "\n-- VERBOSE ENABLED --\n");
        } else if (std::strcmp(argv[i], "--quiet") == 0 || std::strcmp(argv[i], "-q") == 0) {
            _verbose = false;
        }
    }
    if (_verbose)
        enable_verbose();
}

bool TestUtils::is_interactive() {
    if (const char* hardware = std::getenv("VUDAVIZ_TEST_HARDWARE"))
        return std::strcmp(hardware, "yes") == 0 || std::strcmp(hardware, "true") == 0;
    return std::getenv("srcdir") == nullptr;
}

void TestUtils::enable_verbose() {
    _verbose = true;
    _out.clear();
    _out.set_fd(2);
}

void TestUtils::disable_verbose() {
    _verbose = false;
    _out.set_fd(-1);
}

void TestUtils::describe(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vizi_vsnprintf(_description, DESCRIPTION_SIZE, format, args);
    va_end(args);
    if (_description[0])
        std::strcat(_description, "...");
}

bool TestUtils::check(bool passed) {
    ++_checks;
    if (!passed) {
        _ok = false;
        std::fprintf(stderr, "%-65s%4s\n", _description, "FAIL");
        if (_autoexit) {
            std::fprintf(stderr, "\n** AUTOEXIT: Error observed in Test **%c\n", 7);
            std::fflush(stderr);
            std::exit(1);
        }
    } else if (_verbose) {
        std::fprintf(stderr, "%-65s%4s\n", _description, "ok");
    }
    _description[0] = '\0';
    return _ok;
}

bool TestUtils::check_line(bool passed, const char* file, int line) {
    if (!passed)
        std::fprintf(stderr, "%s:%d: FAILURE - description on next line\n", file ? file : "", line);
    return check(passed);
}

bool TestUtils::check_equal(double a, double b) {
    const bool passed = a == b;
    if (!passed)
        std::fprintf(stderr, "\t%g != %g\n", a, b);
    return check(passed);
}

bool TestUtils::check_close(double a, double b, double tolerance) {
    const bool passed = std::fabs(a - b) < tolerance;
    if (!passed)
        std::fprintf(stderr, "\t%g != %g, differ by %g\n", a, b, b - a);
    return check(passed);
}

bool TestUtils::fatal_check(bool passed, const char* text) {
    const bool ok = check(passed);
    if (!passed)
        fatal_error(text);
    return ok;
}

void TestUtils::fatal_error(const char* text) {
    std::fprintf(stderr, "%s. Aborting.\n", text ? text : "Unknown internal error");
    std::fflush(stderr);
    std::abort();
}

void TestUtils::ignore() {
    ++_checks;
    if (_verbose)
        std::fprintf(stderr, "ignored (%u)\n", static_cast<unsigned>(_checks));
}

void TestUtils::msg(const char* format, ...) {
    if (!_verbose)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

bool TestUtils::verbose_err_code(int code) {
    if (_verbose) {
        if (code == 0) {
            std::fprintf(stderr, "(no error)\n");
        } else {
            static const char digits[] = "0123456789ABCDEF";
            const unsigned low = static_cast<unsigned>(code) & 0xFFFFu;
            std::fprintf(stderr, "(err_code = %c%c%c%ch)\n", digits[(low >> 12) & 15],
                         digits[(low >> 8) & 15], digits[(low >> 4) & 15], digits[low & 15]);
        }
    }
    return code == 0;
}

int TestUtils::result() const {
    std::fprintf(stderr, "*** Finished running %u tests --- Result:  %s  ***\n",
                 static_cast<unsigned>(_checks), _ok ? "SUCCESS" : "FAILURE");
    return _ok ? 0 : 1;
}

void TestUtils::exit() {
    std::fflush(stderr);
    std::exit(_ok ? 0 : 1);
}

} // namespace Vudaviz
