#include "store/Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace corvane::store {

std::string Value::toText() const {
    switch (m_data.index()) {
        case 1:
            return std::to_string(std::get<1>(m_data));
        case 2:
            // Doubles go through NumberText, which throws for infinities and NaN.
            return NumberText(std::get<2>(m_data));
        case 3:
            return std::get<3>(m_data);
        default:
            return {};
    }
}

double Value::toDouble() const {
    switch (m_data.index()) {
        case 1:
            return static_cast<double>(std::get<1>(m_data));
        case 2:
            return std::get<2>(m_data);
        case 3:
            return ParseNumber(std::get<3>(m_data)).value_or(0.0);
        default:
            return 0.0;
    }
}

std::int64_t Value::toInt() const {
    if (isInteger()) {
        return std::get<1>(m_data);
    }
    const double d = toDouble();
    // Non-finite values and magnitudes above 9e18 read 0, which keeps llround within int64. Other
    // values round halves away from zero, so text "2.5" gives 3.
    if (!std::isfinite(d) || std::fabs(d) > 9.0e18) {
        return 0;
    }
    return static_cast<std::int64_t>(std::llround(d));
}

std::string NumberText(double value) {
    if (!std::isfinite(value)) {
        throw std::domain_error(kNotFiniteReason);
    }
    if (value == 0.0) {
        return "0";  // also for -0
    }
    char buf[400];
    // Prints in fixed notation with the shortest digits that read back as the same value: 0.1
    // gives "0.1" and 1e20 gives "100000000000000000000".
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return std::string(buf, res.ptr);
}

Result<std::string> CheckedScore(double value) {
    if (!std::isfinite(value)) {
        return Error{kNotFiniteReason};
    }
    return FormatScore(value);
}

std::string FormatScore(double value) {
    if (!std::isfinite(value)) {
        throw std::domain_error(kNotFiniteReason);
    }
    // Correctly rounded printing breaks exact ties to even; the stored scores round them away
    // from zero. A binary value is an exact tie at two decimals only when 8 times it is odd.
    const double eighths = value * 8.0;
    // For example, 0.125 times 8 is 1, which is odd, so 0.125 is an exact tie between 0.12 and
    // 0.13. Nudging it one step away from zero makes it print as 0.13, and -0.125 as -0.13. Values
    // of 1e15 and above are never nudged.
    if (std::fabs(value) < 1e15 && eighths == std::trunc(eighths) &&
        std::fmod(std::fabs(eighths), 2.0) == 1.0) {
        value = std::nextafter(value, value > 0 ? std::numeric_limits<double>::infinity()
                                                : -std::numeric_limits<double>::infinity());
    }
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    std::string text(buf, res.ptr);
    // A small negative value such as -0.001 prints as "-0.00" and is written without the sign.
    if (text == "-0.00") {
        text = "0.00";
    }
    return text;
}

std::string_view TrimBlanks(std::string_view text) {
    // Only space, tab, CR and LF count as blanks.
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool IsWellFormedUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        unsigned cp = 0;
        if ((b & 0xE0) == 0xC0) {
            len = 2, cp = b & 0x1Fu;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3, cp = b & 0x0Fu;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4, cp = b & 0x07u;
        } else {
            return false;
        }
        if (i + len > s.size()) {
            return false;
        }
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (c & 0x3Fu);
        }
        // Rejects overlong forms, such as C0 80 decoding to 0, which is below 0x80. Also rejects
        // surrogates and code points above 0x10FFFF.
        const unsigned minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        if (cp < minimum || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            return false;
        }
        i += len;
    }
    return true;
}

std::optional<double> ParseNumber(std::string_view text) {
    text = TrimBlanks(text);
    // from_chars takes no leading plus, so one is removed here, and "+-1" is refused.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // Only digits, one sign, a point and an exponent: no "inf", "nan" or hexadecimal forms.
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) {
            return std::nullopt;
        }
    }
    double value = 0.0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed and the value must be finite: " 2.5 " gives 2.5, "1e400" is
    // out of range, and "1,5" already fails the character check.
    if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace corvane::store
