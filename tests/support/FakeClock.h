#pragma once

#include <chrono>
#include <string>

#include "store/Clock.h"

namespace corvane::test {

// Holds the program's wall clock at a chosen local time while it lives, so tests that look at
// dates do not depend on the day they run (or break when a run crosses midnight). One at a time.
class FakeClock final {
public:
    // `localTime` is "yyyy-MM-dd hh:mm:ss".
    explicit FakeClock(const std::string &localTime);
    ~FakeClock();
    FakeClock(const FakeClock &) = delete;
    FakeClock &operator=(const FakeClock &) = delete;

    void set(const std::string &localTime);
    void advance(std::chrono::milliseconds step);
    // The local date of the clock now, "yyyy-MM-dd".
    std::string today() const;

private:
    store::NowFunction m_previous;
};

}  // namespace corvane::test
