/*
 * Turns typed score fields into numbers and into the stored score string. A field is normalised by
 * HalfWidthDigits, then CheckScore accepts it only as a plain decimal from 0 to max. ItemTotal
 * weights item scores by share and scales ten-point scores up, and ScoreString joins a total with
 * item texts.
 */
#include "web/server/ScoreForm.h"

#include <cstdlib>

#include "store/Value.h"

namespace corvane::webserver {

namespace {

// Digits with at most one decimal point inside: no sign, no exponent, no blanks.
bool plainNumber(std::string_view t) {
    // At most twelve characters, and a point may not open or close: "8.5" passes, while ".5", "5."
    // and "1.2.3" fail.
    if (t.empty() || t.size() > 12 || t.front() == '.' || t.back() == '.') {
        return false;
    }
    bool point = false;
    for (char c : t) {
        if (c == '.') {
            if (point) {
                return false;
            }
            point = true;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string HalfWidthDigits(std::string_view text) {
    // U+FF10 to U+FF19 (full-width 0 to 9) are EF BC 90 to EF BC 99, U+FF0E (full-width point)
    // is EF BC 8E.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto next = [&](std::size_t k) {
            // Reading past the end gives 0, so a truncated sequence at the end is copied byte by
            // byte.
            return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
        };
        if (next(0) == 0xEF && next(1) == 0xBC && next(2) >= 0x90 && next(2) <= 0x99) {
            out += static_cast<char>('0' + (next(2) - 0x90));
            // Skips the sequence's other two bytes: "８" (EF BC 98) becomes '8'.
            i += 2;
        } else if (next(0) == 0xEF && next(1) == 0xBC && next(2) == 0x8E) {
            out += '.';
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

Result<double> CheckScore(std::string_view text, const std::string &label, double max) {
    const std::string_view t = store::TrimBlanks(text);
    const std::string range = label + "须填写 0 到 " + store::NumberText(max) + " 之间的数字";
    if (t.empty()) {
        return Error{label + "未填写"};
    }
    if (!plainNumber(t)) {
        return Error{range};
    }
    const double v = std::strtod(std::string(t).c_str(), nullptr);
    // "100.5" is refused with the range message, while "100" is accepted.
    if (v < 0 || v > max) {
        return Error{range};
    }
    return v;
}

int ScaleFactor(const std::vector<double> &itemScores) {
    for (double s : itemScores) {
        if (s > 10) {
            return 1;
        }
    }
    return 10;
}

double ItemTotal(const std::vector<FormItem> &items, const std::vector<double> &itemScores) {
    float w = 0;
    for (std::size_t k = 0; k < items.size() && k < itemScores.size(); ++k) {
        w += static_cast<float>(items[k].share) * static_cast<float>(itemScores[k]) / 100.0F;
    }
    // For example, shares 60 and 40 with scores 8 and 9 give w = 4.8 + 3.6 = 8.4, times 10, about
    // 84. Scores 80 and 90 give 84 times 1.
    return static_cast<double>(static_cast<float>(ScaleFactor(itemScores)) * w);
}

std::string ScoreString(const std::string &total, const std::vector<std::string> &itemScores) {
    std::string out = total;
    for (const std::string &s : itemScores) {
        out += "/" + s;
    }
    return out;
}

}  // namespace corvane::webserver
