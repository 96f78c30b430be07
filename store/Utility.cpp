/*
 * Helpers for the store: local-time text, dated person keys, uniformly drawn secure random
 * integers, case-folded text search, HTML escaping and SQL identifier quoting. Text search decodes
 * UTF-8 into code points first, so its positions count characters rather than bytes.
 */
#include "store/Utility.h"

#include <chrono>
#include <ctime>
#include <string>

#include "store/Clock.h"
#include "store/Connection.h"
#include "store/Security.h"

namespace corvane::store {

namespace {

// Decodes UTF-8 into code points; a byte that does not start a valid sequence stands for itself.
std::u32string toCodePoints(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // Takes the sequence length from the lead byte: 0xxxxxxx gives 1, 110xxxxx gives 2,
        // 1110xxxx gives 3 and 11110xxx gives 4; any other byte gives 0.
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // Byte 0xFF, for example, becomes U+DCFF; a sequence cut off by the end of the text is
        // treated the same way.
        if (len == 0 || i + static_cast<std::size_t>(len) > text.size()) {
            out += static_cast<char32_t>(0xDC00 + b);  // stray byte: kept distinct
            ++i;
            continue;
        }
        // Keeps the lead byte's payload bits with a mask of 0x1F for 2 bytes, 0x0F for 3 and 0x07
        // for 4.
        char32_t cp = len == 1 ? b : (b & (0x7F >> len));
        bool valid = true;
        for (int k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            valid = valid && (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Only the lead byte is replaced and decoding restarts at the next byte, so a bad
        // continuation byte is then read as a stray byte itself.
        if (!valid) {
            out += static_cast<char32_t>(0xDC00 + b);
            ++i;
            continue;
        }
        out += cp;
        i += static_cast<std::size_t>(len);
    }
    return out;
}

char32_t foldLatin(char32_t c) {
    // Only a to z are folded; accented letters and other scripts compare exactly.
    return (c >= U'a' && c <= U'z') ? c - 32 : c;
}

bool equalNoCase(std::u32string_view a, std::u32string_view b) {
    // Reads b at each index of a, so b must be at least as long as a.
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldLatin(a[i]) != foldLatin(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string LocalTimeText(const char *pattern) {
    const auto now = Now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&t, &local);
    std::string fmt;
    // Replaces %L with the three-digit milliseconds before strftime sees the pattern: at 45 ms,
    // "%S.%L" becomes "%S.045".
    for (const char *p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 'L') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%03d", static_cast<int>(ms));
            fmt += buf;
            ++p;
        } else {
            fmt += *p;
        }
    }
    char out[128];
    // strftime returns 0 when the result would not fit in 128 bytes, which gives an empty string.
    const std::size_t n = std::strftime(out, sizeof out, fmt.c_str(), &local);
    return std::string(out, n);
}

std::string TodayKeyDate() {
    return LocalTimeText("%Y%m%d");
}

std::string ZeroPad4(std::int64_t n) {
    std::string digits = std::to_string(n);
    // 7 becomes "0007"; negative numbers and numbers of four or more digits are left unpadded.
    if (n >= 0 && digits.size() < 4) {
        digits.insert(0, 4 - digits.size(), '0');
    }
    return digits;
}

Result<std::string> NewPersonKey(Connection &conn, const std::string &today) {
    auto last = conn.scalar("SELECT 自动编号 FROM 评委考生 ORDER BY 自动编号 DESC LIMIT 1");
    if (!last) {
        return Error{last.error()};
    }
    const std::string key = last->toText();
    // An empty table, or a key too short to hold a date and a sequence, starts today's sequence at
    // 0001.
    if (last->isNull() || key.size() < 12) {
        return today + "0001";
    }
    const std::string prefix = key.substr(0, 8);
    // Fixed-width digit strings compare like dates, so a later today starts a new sequence.
    if (today > prefix) {
        return today + "0001";
    }
    // The clock may show an earlier date than the last key: continue that key's sequence.
    std::int64_t seq = 0;
    // Continues the stored date: a key ending in 0042 gives the same prefix with 0043. Non-digits
    // are an error, and 9999 ends the day's keys.
    for (char c : key.substr(8, 4)) {
        if (c < '0' || c > '9') {
            return Error{"人员编号格式错误：" + key};
        }
        seq = seq * 10 + (c - '0');
    }
    if (seq >= 9999) {
        return Error{"当日人员编号已用完：" + prefix};
    }
    return prefix + ZeroPad4(seq + 1);
}

std::int64_t RandomInRange(std::int64_t low, std::int64_t high) {
    // An empty or single-value range returns low without drawing.
    if (high <= low) {
        return low;
    }
    const auto span = static_cast<std::uint64_t>(high - low) + 1;
    // Rejection sampling keeps every value equally likely.
    const std::uint64_t limit = UINT64_MAX - (UINT64_MAX % span);
    std::uint64_t r = 0;
    do {
        SecureRandomBytes(reinterpret_cast<unsigned char *>(&r), sizeof r);
    } while (r >= limit);
    return low + static_cast<std::int64_t>(r % span);
}

int FindTextNoCase(std::string_view find, std::string_view text, int start) {
    const std::u32string f = toCodePoints(find), t = toCodePoints(text);
    // An empty search or text, or a search longer than the text, finds nothing.
    if (f.empty() || t.empty() || f.size() > t.size()) {
        return 0;
    }
    if (f.size() == t.size()) {
        // With equal lengths, only a whole match from position 1 counts.
        return (start == 1 && equalNoCase(f, t)) ? 1 : 0;
    }
    if (start < 1) {
        start = 1;
    }
    // lastStart is the last 1-based position where find still fits: for "b" in "abc" it is 3, and
    // the loop returns 2.
    const std::size_t lastStart = t.size() - f.size() + 1;
    for (std::size_t pos = static_cast<std::size_t>(start); pos <= lastStart; ++pos) {
        if (equalNoCase(f, std::u32string_view(t).substr(pos - 1, f.size()))) {
            return static_cast<int>(pos);
        }
    }
    return 0;
}

void AppendEscapedHtml(std::string &out, std::string_view text, HtmlLineBreaks breaks) {
    const bool asBreaks = breaks == HtmlLineBreaks::AsBreaks;
    // Runs of plain characters are appended whole; a cell or a name rarely holds anything else.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view replacement;
        switch (text[i]) {
            case '&':
                replacement = "&amp;";
                break;
            case '<':
                replacement = "&lt;";
                break;
            case '>':
                replacement = "&gt;";
                break;
            case '"':
                replacement = "&quot;";
                break;
            case '\'':
                replacement = "&#39;";
                break;
            case '\n':
                // With Kept, line breaks stay in the plain run.
                if (!asBreaks)
                    continue;
                replacement = "<br>";
                break;
            case '\r':
                if (!asBreaks)
                    continue;
                break;  // left out: the empty replacement
            default:
                continue;
        }
        // Flushes the run of plain bytes before the special one, then appends its replacement. A
        // carriage return under AsBreaks has an empty replacement and is dropped. For example,
        // "a<b" gives "a&lt;b".
        out.append(text.data() + plain, i - plain);
        out.append(replacement);
        plain = i + 1;
    }
    // Appends the plain bytes after the last special one.
    out.append(text.data() + plain, text.size() - plain);
}

std::string EscapedHtml(std::string_view text, HtmlLineBreaks breaks) {
    std::string out;
    out.reserve(text.size() + 16);
    AppendEscapedHtml(out, text, breaks);
    return out;
}

std::string QuotedIdentifier(const std::string &name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        // Doubling a quote keeps it inside the identifier: a"b becomes "a""b".
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

}  // namespace corvane::store
