#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/Connection.h"
#include "store/Result.h"

namespace corvane::store {

// Wrong sign-in tries on the judges' pages, kept in the database so that the web server counts
// them and the desktop program shows and lifts them. One judge's tries are counted per address,
// so a stranger's wrong tries never hold up the judge's own device; all tries of an address are
// counted as well, to slow down one device that guesses for many judges. Times are milliseconds
// since 1970 (UTC).
namespace signin {

inline constexpr int kFreeTries = 3;                   // wrong tries of a judge from an address
inline constexpr std::int64_t kFirstDelayMs = 15'000;  // then 15 s, doubling with each try
inline constexpr std::int64_t kMaxDelayMs = 15 * 60'000;
inline constexpr int kAddressLimit = 20;  // wrong tries of an address, for any judges
inline constexpr std::int64_t kAddressLockMs = 5 * 60'000;
inline constexpr std::int64_t kForgetMs = 60 * 60'000;  // an hour without a wrong try

// The wait after `failures` wrong tries of one judge from one address.
std::int64_t DelayAfter(int failures);

struct Lock {
    std::string interview;  // '' for an address's lock
    std::string interviewName;
    int judge = 0;  // 0 for an address's lock
    std::string address;
    int failures = 0;
    std::int64_t untilMs = 0;
};

// Milliseconds until the judge (0: none known) may try again from the address; 0 when now.
Result<std::int64_t> WaitMs(Connection &conn, const std::string &interview, int judge,
                            const std::string &address, std::int64_t nowMs);
// A wrong try; judge 0 counts for the address only.
Status Failed(Connection &conn, const std::string &interview, int judge, const std::string &address,
              std::int64_t nowMs);
// A right password: the judge's count and the address's count start again. (An address's count
// also starts again once its pause has run out.)
Status Succeeded(Connection &conn, const std::string &interview, int judge,
                 const std::string &address);
// The locks running at the time, soonest end first.
Result<std::vector<Lock>> Current(Connection &conn, std::int64_t nowMs);
// Lifts a lock: the count starts again.
Status Lift(Connection &conn, const Lock &lock);

}  // namespace signin
}  // namespace corvane::store
