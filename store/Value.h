#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "store/Result.h"

namespace corvane::store {

// One database value: empty (NULL), integer, floating-point number or text.
class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}                                // NOLINT
    Value(int v) : m_data(static_cast<std::int64_t>(v)) {}  // NOLINT
    Value(std::int64_t v) : m_data(v) {}                    // NOLINT
    Value(double v) : m_data(v) {}                          // NOLINT
    Value(float v) : m_data(static_cast<double>(v)) {}      // NOLINT
    Value(std::string v) : m_data(std::move(v)) {}          // NOLINT
    Value(std::string_view v) : m_data(std::string(v)) {}   // NOLINT
    Value(const char *v) : m_data(std::string(v)) {}        // NOLINT

    bool isNull() const { return m_data.index() == 0; }
    bool isInteger() const { return m_data.index() == 1; }
    bool isReal() const { return m_data.index() == 2; }
    bool isText() const { return m_data.index() == 3; }
    bool isNumber() const { return isInteger() || isReal(); }

    // The value as text: numbers in their shortest round-trip form ("85.5", "86"), NULL as "".
    std::string toText() const;
    // The text of a text value without copying it; empty for every other value.
    std::string_view textView() const {
        return isText() ? std::string_view(std::get<3>(m_data)) : std::string_view();
    }
    // The value as a number; NULL and text that is not a number give 0.
    double toDouble() const;
    // The value as an integer (rounded half away from zero from a number); NULL and non-numbers
    // give 0.
    std::int64_t toInt() const;

    bool operator==(const Value &other) const = default;

private:
    std::variant<std::monostate, std::int64_t, double, std::string> m_data;
};

// Shortest decimal text that reads back as the same double, without exponent or trailing zeros.
// Infinity and NaN are no number a score can be: they throw std::domain_error.
std::string NumberText(double value);

// "%.2f" with exact halves of the binary value rounded away from zero (85.125 -> "85.13").
// Infinity and NaN throw std::domain_error, never print as "0.00".
std::string FormatScore(double value);

// Why a value that is not a finite number cannot be formatted.
inline constexpr const char *kNotFiniteReason = "计算结果超出数值范围（不是有限的数）";

// FormatScore with infinity and NaN as an error value.
Result<std::string> CheckedScore(double value);

// The number written in text (blanks around it allowed), or nothing when the text is not a
// finite number in plain decimal notation.
std::optional<double> ParseNumber(std::string_view text);

// Trims ASCII blanks (space, tab, CR, LF) from both ends.
std::string_view TrimBlanks(std::string_view text);

// True when the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing beyond
// U+10FFFF. The one check of text from outside, for the web library and the judges' server alike.
bool IsWellFormedUtf8(std::string_view text);

}  // namespace corvane::store
