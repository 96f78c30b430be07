/*
 * Holds one process-wide clock function in an atomic pointer; Now() calls it when one is
 * installed, otherwise it reads the system clock.
 */
#include "store/Clock.h"

#include <atomic>

namespace corvane::store {

namespace {

std::atomic<NowFunction> g_now{nullptr};

}  // namespace

WallClock::time_point Now() {
    const NowFunction now = g_now.load(std::memory_order_acquire);
    return now ? now() : WallClock::now();
}

NowFunction SetNowFunction(NowFunction now) {
    // Hands back the replaced function so a caller can put it back later.
    return g_now.exchange(now, std::memory_order_acq_rel);
}

}  // namespace corvane::store
