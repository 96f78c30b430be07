// The request and answer as the pages see them, and the decoding of URLs and form fields.
#include <algorithm>
#include <cctype>

#include "web/server/HttpServer.h"

namespace corvane::webserver {

// Lengths are compared first, so names of different size never reach the loop. Each byte goes
// through unsigned char because std::tolower on a negative char is undefined. "Content-Type" and
// "content-TYPE" match.
bool SameHeaderName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

namespace {

// Gives the value of one hex digit in either case, or -1 for any other character; DecodeUrl treats
// -1 as a malformed escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

// Scans in header order, so the first matching header wins. A missing header gives an empty
// string, the same as a header sent empty.
std::string Request::get_header_value(const std::string &name) const {
    for (const auto &[n, v] : headers) {
        if (SameHeaderName(n, name)) {
            return v;
        }
    }
    return {};
}

// Repeated fields are each counted: "a=1&a=2" parsed by ParseFields gives 2 for "a".
std::size_t Request::get_param_value_count(const std::string &name) const {
    return params.count(name);
}

// Gives one of the values of a repeated field, or an empty string when the name is absent.
std::string Request::get_param_value(const std::string &name) const {
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

// Appends without replacing, so setting a name twice sends it twice.
void Response::set_header(const std::string &name, const std::string &value) {
    // Header values never carry line breaks, whatever a caller passes.
    if (name.find_first_of("\r\n") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos) {
        // The header is dropped silently; the caller gets no sign of it.
        return;
    }
    headers.emplace_back(name, value);
}

void Response::set_content(std::string content, const std::string &type) {
    body = std::move(content);
    // Every earlier Content-Type, matched in any case, is removed first, so repeated calls leave
    // only this call's type.
    std::erase_if(headers, [](const auto &h) { return SameHeaderName(h.first, "Content-Type"); });
    headers.emplace_back("Content-Type", type);
}

// A '%' is decoded only with two hex digits after it. "a%2Bb+c" with `plus` gives "a+b c", because
// a decoded '+' is appended directly and never turned into a blank. A trailing "%4" or a "%zz" is
// copied unchanged.
std::string DecodeUrl(std::string_view text, bool plus) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += plus && c == '+' ? ' ' : c;
    }
    return out;
}

// Splits on '&' and then on the first '=', so "a=b=c" yields key "a" with value "b=c", and a bare
// "a" yields an empty value. Empty pieces from "&&" or an empty text add nothing. Fields are added
// to whatever `into` already holds.
void ParseFields(std::string_view text, std::multimap<std::string, std::string> &into) {
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('&', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view part = text.substr(pos, end - pos);
        if (!part.empty()) {
            const auto eq = part.find('=');
            into.emplace(DecodeUrl(part.substr(0, eq), true),
                         eq == std::string_view::npos ? std::string()
                                                      : DecodeUrl(part.substr(eq + 1), true));
        }
        // After the last piece, which ends at the text's end, pos becomes size + 1 and the loop
        // stops.
        pos = end + 1;
    }
}

}  // namespace corvane::webserver
