// Waiting for a state with a deadline, never a fixed sleep.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace fixtures
{
// Checks `condition` until it holds, doing `step` between two checks; false when `timeout`
// passed first. The step is a short sleep unless the caller needs another (GUI tests run
// the event loop there).
inline bool WaitUntil(
    const std::function<bool()>& condition, std::chrono::milliseconds timeout,
    const std::function<void()>& step = []
    { std::this_thread::sleep_for(std::chrono::milliseconds(1)); })
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        step();
    }
    return true;
}
} // namespace fixtures
