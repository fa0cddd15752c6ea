#pragma once

#include <chrono>
#include <thread>

namespace sorvanite::test {

// Waits until `condition` holds; the limit is only a guard against a hang, never a measure.
template<typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace sorvanite::test
