#pragma once

#include <chrono>

namespace corvane::store {

// How long a statement on a database file waits for another writer's lock before it fails.
inline constexpr std::chrono::milliseconds kLockWait{10000};

// The busy handler's decision for one wait. SQLite calls the handler with count 0 when a
// statement first finds the lock taken, then 1, 2, … after each sleep; the wait ends once
// kLockWait has passed on the steady clock since count 0. Counting sleeps of 1 ms instead would
// overrun the bound by the time each sleep takes beyond its millisecond (two seconds in ten on
// an ordinary machine, more on a busy one).
class LockWait final {
public:
    using Clock = std::chrono::steady_clock;

    // True to sleep and try again.
    bool again(int count, Clock::time_point now) {
        if (count == 0)
            m_start = now;
        return now - m_start < kLockWait;
    }

private:
    Clock::time_point m_start;
};

}  // namespace corvane::store
