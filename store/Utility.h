#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/Result.h"

namespace corvane::store {

class Connection;

// Today's local date as "yyyymmdd".
std::string TodayKeyDate();

// The next person key: a date "yyyymmdd" and a four-digit sequence, following the greatest key
// stored in the whole roster. `today` is "yyyymmdd".
Result<std::string> NewPersonKey(Connection &conn, const std::string &today = TodayKeyDate());

// A uniformly drawn integer from low to high inclusive, from the operating system's secure
// random source (judges' login passwords are drawn from it).
std::int64_t RandomInRange(std::int64_t low, std::int64_t high);

// Decimal text padded with leading zeros to four digits; 1000 and above as they are.
std::string ZeroPad4(std::int64_t n);

// 1-based position of the first match of `find` in `text` at or after `start`, with the letters
// a to z folded to capitals; 0 when there is none. Positions count characters.
int FindTextNoCase(std::string_view find, std::string_view text, int start);

// What becomes of line breaks in HTML-escaped text: kept as they are (attribute values, text in
// <pre>), or a line feed written as "<br>" and a carriage return left out (table cells).
enum class HtmlLineBreaks { Kept, AsBreaks };

// Appends the text made safe for HTML content and attribute values: & < > " and ' as entities.
void AppendEscapedHtml(std::string &out, std::string_view text,
                       HtmlLineBreaks breaks = HtmlLineBreaks::Kept);
std::string EscapedHtml(std::string_view text, HtmlLineBreaks breaks = HtmlLineBreaks::Kept);

// Local time formatted with a pattern of strftime plus "%L" for milliseconds.
std::string LocalTimeText(const char *pattern);

// A table or column name as an SQL identifier: in double quotes, a quote inside doubled. Both
// engines read it the same way, and a name with capitals keeps them on a server.
std::string QuotedIdentifier(const std::string &name);

}  // namespace corvane::store
