/*
 * Checks that every finite number ParseNumber reads, below 1e15 in magnitude, prints through
 * FormatScore as a two-decimal score, reads back within rounding error and prints again to the
 * same text. Inputs that ParseNumber refuses pass.
 */
#include <cmath>
#include <string>

#include "store/Value.h"
#include "tests/fuzz/FuzzChecks.h"

namespace corvane::fuzz {

namespace {

// "-?digits.dd", the only shape a stored score has.
bool scoreShape(const std::string &s) {
    // Digits start after an optional sign. point == i rejects "-.50", and point + 3 == size
    // demands exactly two decimals, so "-12.34" passes (i 1, point 3, size 6) while "1.2" fails.
    std::size_t i = s.starts_with('-') ? 1 : 0;
    const std::size_t point = s.find('.');
    if (point == std::string::npos || point == i || point + 3 != s.size()) {
        return false;
    }
    for (; i < s.size(); ++i) {
        if (i != point && (s[i] < '0' || s[i] > '9')) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string CheckNumber(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const auto value = store::ParseNumber(text);
    if (!value) {
        return {};
    }
    if (!std::isfinite(*value)) {
        return "ParseNumber gave a non-finite number";
    }
    if (std::fabs(*value) >= 1e15) {
        return {};  // beyond any score; two decimals no longer mean anything
    }
    const std::string shown = store::FormatScore(*value);
    // Negative values that round to zero must print "0.00", not "-0.00".
    if (!scoreShape(shown) || shown == "-0.00") {
        return "FormatScore gave \"" + shown + "\"";
    }
    const auto back = store::ParseNumber(shown);
    // One unit in the last place at the value's magnitude: near 1e14 it is 0.015625, so the
    // allowance there is about 0.036 rather than half a cent.
    const double ulp = std::nextafter(std::fabs(*value), INFINITY) - std::fabs(*value);
    if (!back || std::fabs(*back - *value) > 0.005 + 2 * ulp) {
        return "FormatScore gave \"" + shown + "\", too far from the number read";
    }
    if (store::FormatScore(*back) != shown) {
        return "printing \"" + shown + "\" again gave \"" + store::FormatScore(*back) + "\"";
    }
    return {};
}

}  // namespace corvane::fuzz
