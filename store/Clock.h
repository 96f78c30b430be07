#pragma once

#include <chrono>

namespace corvane::store {

// The wall clock behind every date and time the program writes or compares (submission times,
// person keys, the day of the submission list). Tests install a fixed clock; the programs never
// do.
using WallClock = std::chrono::system_clock;
using NowFunction = WallClock::time_point (*)();

WallClock::time_point Now();

// Installs `now` as the clock (nullptr: the system clock) and returns the one it replaces.
NowFunction SetNowFunction(NowFunction now);

}  // namespace corvane::store
