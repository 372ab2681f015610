#pragma once

// Waiting in tests for what another thread or process makes true. The deadline is generous: a
// loaded machine makes a test slower, never red, and a fault still ends the wait with a failure
// rather than a hang.

#include <chrono>
#include <thread>

namespace test_support {

// Polls until `done` holds, for at most `seconds`; whether it holds. A costly check (one that runs
// a program or takes a screenshot) asks less often through `poll`.
template <class Done>
bool wait_until(Done done, double seconds = 60,
                std::chrono::milliseconds poll = std::chrono::milliseconds(2)) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

} // namespace test_support
