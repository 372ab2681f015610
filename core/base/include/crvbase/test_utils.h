#pragma once

#include <crvbase/fdostream.h>

#include <cstdint>

namespace Vudaviz {

class EnvironmentSetup;

// The self-check harness of the libraries' check programs; reports on standard error.
class CRVBASE_API TestUtils {
public:
    static const unsigned DESCRIPTION_SIZE = 2045;

    explicit TestUtils(bool needs_hardware = false, bool autoexit = false);
    TestUtils(int argc, char** argv, bool needs_hardware = false, bool autoexit = false);
    TestUtils(const TestUtils&) = delete;
    TestUtils& operator=(const TestUtils&) = delete;
    virtual ~TestUtils();

    void init(int argc, char** argv);
    static bool is_interactive();

    void describe(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool check(bool passed);
    bool check_line(bool passed, const char* file, int line);
    bool check_equal(double a, double b);
    bool check_close(double a, double b, double tolerance);
    bool fatal_check(bool passed, const char* text);
    [[noreturn]] void fatal_error(const char* text);
    void ignore();
    void msg(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool verbose_err_code(int code);
    int result() const;
    bool is_ok() const { return _ok; }
    [[noreturn]] void exit();

    void set_autoexit(bool autoexit) { _autoexit = autoexit; }
    bool autoexit_selected() const { return _autoexit; }
    void enable_verbose();
    void disable_verbose();
    bool verbose_enabled() const { return _verbose; }
    unsigned get_check_count() const { return _checks; }

private:
    fdostream _out;
    bool _ok = true;
    bool _needs_hardware;
    uint32_t _checks = 0;
    bool _autoexit;
    bool _verbose = false;
    char _description[DESCRIPTION_SIZE + 4] = {};
    EnvironmentSetup* _env = nullptr;
};

} // namespace Vudaviz
