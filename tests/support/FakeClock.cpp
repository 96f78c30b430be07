/*
 * Replaces the store's now function with one that reads a tick count held here, so the program
 * sees a wall clock that moves only when the test sets or advances it. The count is atomic, so a
 * reading on another thread sees a whole update.
 */
#include "tests/support/FakeClock.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace corvane::test {

namespace {

using store::WallClock;

std::atomic<WallClock::rep> g_ticks{0};

WallClock::time_point fakeNow() {
    return WallClock::time_point(WallClock::duration(g_ticks.load()));
}

WallClock::time_point parseLocal(const std::string &text) {
    std::tm local{};
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &local.tm_year, &local.tm_mon,
                    &local.tm_mday, &local.tm_hour, &local.tm_min, &local.tm_sec) != 6) {
        throw std::invalid_argument("fake clock time is not yyyy-MM-dd hh:mm:ss: " + text);
    }
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    local.tm_isdst = -1;
    // The year counts from 1900 and the month from 0, and tm_isdst of -1 lets mktime work out
    // daylight saving for that local date.
    return WallClock::from_time_t(std::mktime(&local));
}

}  // namespace

FakeClock::FakeClock(const std::string &localTime) {
    set(localTime);
    // The time is set before the fake function is installed, so its first reading already gives
    // the chosen time; the previous function is kept for the destructor to restore.
    m_previous = store::SetNowFunction(&fakeNow);
}

FakeClock::~FakeClock() {
    store::SetNowFunction(m_previous);
}

void FakeClock::set(const std::string &localTime) {
    g_ticks.store(parseLocal(localTime).time_since_epoch().count());
}

void FakeClock::advance(std::chrono::milliseconds step) {
    // The step is converted to the clock's own tick unit before adding.
    g_ticks.fetch_add(std::chrono::duration_cast<WallClock::duration>(step).count());
}

std::string FakeClock::today() const {
    const std::time_t t = WallClock::to_time_t(fakeNow());
    std::tm local{};
    // Formatted in local time, matching how set reads its text.
    localtime_r(&t, &local);
    char out[16];
    std::strftime(out, sizeof out, "%Y-%m-%d", &local);
    return out;
}

}  // namespace corvane::test
