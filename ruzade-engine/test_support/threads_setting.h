// VUDAVIZ_THREADS for the length of a scope, for tests that compare thread counts.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace ruzade_test {

// Sets VUDAVIZ_THREADS for the scope (unset with nullopt) and puts back what was there.
class ThreadsSetting {
public:
    explicit ThreadsSetting(std::optional<std::string> value) {
        if (const char* old = std::getenv("VUDAVIZ_THREADS"))
            old_ = old;
        if (value)
            setenv("VUDAVIZ_THREADS", value->c_str(), 1);
        else
            unsetenv("VUDAVIZ_THREADS");
    }
    ~ThreadsSetting() {
        if (old_)
            setenv("VUDAVIZ_THREADS", old_->c_str(), 1);
        else
            unsetenv("VUDAVIZ_THREADS");
    }
    ThreadsSetting(const ThreadsSetting&) = delete;
    ThreadsSetting& operator=(const ThreadsSetting&) = delete;

private:
    std::optional<std::string> old_;
};

} // namespace ruzade_test
