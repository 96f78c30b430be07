#pragma once

#include <string>
#include <string_view>

namespace corvane::webserver {

// Text made safe for HTML content and attribute values.
std::string EscapeHtml(std::string_view text);

// Text made safe as one query-string value.
std::string EncodeQuery(std::string_view text);

// True when the bytes are well-formed UTF-8 without control characters other than tab and line
// breaks.
bool ValidText(std::string_view text);
// True when the text holds a control character (tab and line breaks included): fields of one line
// (codes, numbers, passwords) never do.
bool HasControl(std::string_view text);

// `bytes` random bytes from the operating system's secure source, as lower-case hex.
std::string RandomHex(std::size_t bytes);

// Equal strings, compared in time that does not depend on where they differ.
bool SameSecret(std::string_view a, std::string_view b);

}  // namespace corvane::webserver
