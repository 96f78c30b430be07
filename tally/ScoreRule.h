#pragma once

#include <cmath>

namespace corvane::tally {

// No score is above 100; negative scores are kept (the tally does not count them). Anything
// outside -100 to 100, or not a finite number, is refused wherever a score enters the database:
// a web submission as well as a package from another room.
inline constexpr double kScoreLimit = 100.0;

inline bool IsAcceptableScore(double value) {
    return std::isfinite(value) && value >= -kScoreLimit && value <= kScoreLimit;
}

}  // namespace corvane::tally
