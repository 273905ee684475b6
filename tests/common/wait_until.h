// Tests wait for what they expect, never for a fixed time. The bound only ends the wait for
// something that is not coming: it is generous, so that a machine running several builds and
// test programs at once never reaches it while the thing is on its way, and a test that
// passes waits no longer than the thing takes.
#pragma once

#include <chrono>
#include <thread>

namespace tessaro::test {

inline constexpr std::chrono::milliseconds kGenerousWait{60000};

// Asks done() until it holds or the bound has passed; done()'s last answer.
template <typename Done>
bool WaitUntil(Done&& done, std::chrono::milliseconds bound = kGenerousWait,
               std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace tessaro::test
