// The text formats of an export (web page, text, CSV, rich text), written cell by cell straight
// from the records into the output: no cell's text is copied except where it must be made.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "gridkit/ExportWriters.h"
#include "store/Utility.h"
#include "store/Value.h"

namespace corvane::gridkit {

std::string_view TwoDecimalText(double value, std::string &scratch) {
    if (!(std::fabs(value) < 1e9)) {
        scratch = store::FormatScore(value);
        return scratch;
    }
    // |value| = mantissa * 2^exponent exactly; hundredths = |value| * 100 rounded, a half away
    // from zero, as FormatScore rounds below 1e9 (beyond, its step to the next representable
    // value past a half can be larger than a hundredth). mantissa * 100 stays below 2^60.
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const bool negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    int exponent = -1074;
    if (biased != 0) {
        mantissa |= std::uint64_t{1} << 52;
        exponent = biased - 1075;
    }
    const std::uint64_t scaled = mantissa * 100;
    std::uint64_t hundredths = 0;
    if (exponent >= 0) {
        hundredths = scaled << exponent;  // not reached: the value is under 1e9
    } else if (exponent > -61) {
        const int shift = -exponent;
        hundredths = scaled >> shift;
        if ((scaled & ((std::uint64_t{1} << shift) - 1)) >= (std::uint64_t{1} << (shift - 1)))
            ++hundredths;
    }  // else below 2^-8 times a half: rounds to 0
    char text[24];
    char *end = text + sizeof text;
    char *p = end;
    std::uint64_t whole = hundredths / 100;
    const auto cents = static_cast<unsigned>(hundredths % 100);
    *--p = static_cast<char>('0' + cents % 10);
    *--p = static_cast<char>('0' + cents / 10);
    *--p = '.';
    do {
        *--p = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (negative && hundredths != 0)
        *--p = '-';
    scratch.assign(p, end);
    return scratch;
}

namespace {

using Columns = std::vector<ExportTable::Column>;

// A text cell that a spreadsheet program would take for a formula is written with a leading
// apostrophe, so that opening the file never runs what someone typed into a name.
bool looksLikeFormula(std::string_view text) {
    if (text.empty())
        return false;
    const char c = text.front();
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

// A tab or line break inside a cell would split the row of a tab-separated file: it becomes a
// blank. A text that looks like a formula gets the apostrophe as in a CSV file, since spreadsheet
// programs open text files too.
void appendTextCell(std::string &out, std::string_view text, bool numeric) {
    if (!numeric && looksLikeFormula(text))
        out += '\'';
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\t' || c == '\n' || c == '\r') {
            out.append(text.data() + plain, i - plain);
            out += ' ';
            plain = i + 1;
        }
    }
    out.append(text.data() + plain, text.size() - plain);
}

// One pass over the bytes: find_first_of would search the four characters for each byte.
bool hasCsvSpecial(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; });
}

// Quoted when it holds a separator, a quote or a line break, or begins or ends with a blank;
// a quote inside is doubled.
void appendCsvCell(std::string &out, std::string_view text, bool numeric) {
    const bool apostrophe = !numeric && looksLikeFormula(text);
    const bool quote =
        hasCsvSpecial(text) ||
        (!text.empty() && ((!apostrophe && text.front() == ' ') || text.back() == ' '));
    if (quote)
        out += '"';
    if (apostrophe)
        out += '\'';
    if (!quote) {
        out.append(text);
        return;
    }
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            out.append(text.data() + plain, i + 1 - plain);
            plain = i;  // the quote is written again, doubled
        }
    }
    out.append(text.data() + plain, text.size() - plain);
    out += '"';
}

// \uN takes a signed 16-bit number. The "?" is what a reader without Unicode shows.
char *putRtfUnit(char *p, unsigned value) {
    *p++ = '\\';
    *p++ = 'u';
    return std::to_chars(p, p + 6, static_cast<int>(static_cast<std::int16_t>(value))).ptr;
}

char *putRtfCodePoint(char *p, char32_t cp) {
    if (cp == '\\' || cp == '{' || cp == '}') {
        *p++ = '\\';
        *p++ = static_cast<char>(cp);
    } else if (cp == '\n') {
        p = std::copy_n("\\line ", 6, p);
    } else if (cp == '\t') {
        p = std::copy_n("\\tab ", 5, p);
    } else if (cp < 0x20) {
        // other control characters (a carriage return among them) are left out
    } else if (cp < 0x80) {
        *p++ = static_cast<char>(cp);
    } else if (cp > 0xFFFF) {
        // Characters beyond the basic plane go as a surrogate pair.
        const char32_t v = cp - 0x10000;
        p = putRtfUnit(p, 0xD800 + (v >> 10));
        *p++ = '?';
        p = putRtfUnit(p, 0xDC00 + (v & 0x3FF));
        *p++ = '?';
    } else {
        p = putRtfUnit(p, cp);
        *p++ = '?';
    }
    return p;
}

// A byte that stands for itself in rich text: printable ASCII other than \\, { and }.
bool plainRtfByte(char c) {
    return c >= 0x20 && c < 0x7F && c != '\\' && c != '{' && c != '}';
}

void appendRtfText(std::string &out, std::string_view text) {
    // Runs of plain bytes (numbers, most of a Latin text) are appended whole.
    std::size_t plain = 0;
    while (plain < text.size() && plainRtfByte(text[plain]))
        ++plain;
    out.append(text.data(), plain);
    if (plain == text.size())
        return;
    // The rest is escaped through a small buffer: one code point takes at most 18 bytes.
    char chunk[256];
    char *p = chunk;
    ForEachCodePoint(text.substr(plain), [&](char32_t cp) {
        if (p > chunk + sizeof chunk - 18) {
            out.append(chunk, p);
            p = chunk;
        }
        p = putRtfCodePoint(p, cp);
    });
    out.append(chunk, p);
}

// How a rich-text table lies on A4: the grid's column widths (15 twips a pixel), the page turned
// to landscape when they are wider than a portrait page, and widths, font and cell padding scaled
// down together when they are wider still, so that every cell keeps the room it has in the grid.
struct RtfLayout {
    bool landscape = false;
    std::vector<int> edges;  // right edge of each column, in twips from the left margin
    int halfPoints = 20;     // font size
    int gap = 60;            // half the space between two cells' texts
};

RtfLayout rtfLayoutOf(const Columns &columns) {
    constexpr int kTwipsPerPixel = 15;
    constexpr int kUnknownWidth = 64;     // pixels, for a column of no known width
    constexpr int kPortraitWidth = 9638;  // A4 less two margins of 2 cm
    constexpr int kLandscapeWidth = 14570;
    RtfLayout layout;
    std::vector<double> widths;
    double natural = 0;
    for (const auto &column : columns) {
        const int pixels = column.width > 0 ? column.width : kUnknownWidth;
        widths.push_back(static_cast<double>(pixels) * kTwipsPerPixel);
        natural += widths.back();
    }
    layout.landscape = natural > kPortraitWidth;
    const int available = layout.landscape ? kLandscapeWidth : kPortraitWidth;
    const double scale = natural > available ? available / natural : 1.0;
    layout.halfPoints = std::max(10, static_cast<int>(std::lround(20 * scale)));
    layout.gap = std::max(15, static_cast<int>(std::lround(60 * scale)));
    double edge = 0;
    for (const double width : widths) {
        edge += width * scale;
        layout.edges.push_back(std::max(static_cast<int>(std::lround(edge)),
                                        layout.edges.empty() ? 1 : layout.edges.back() + 1));
    }
    return layout;
}

// The control words that open each row of the rich-text table: the cells' borders and right
// edges, then the paragraph and font that every cell of the row keeps (a cell's paragraph takes
// them from the one before it, so they are not repeated for each cell). Neighbouring cells share
// their edge, so each cell draws its top and left border only; the last cell of a row adds the
// right border and the table's last row the bottom one, which draws the same grid in fewer bytes.
std::string rtfRowStart(const RtfLayout &layout, bool closesTable) {
    constexpr std::string_view kTopLeft = "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10";
    constexpr std::string_view kRight = "\\clbrdrr\\brdrs\\brdrw10";
    constexpr std::string_view kBottom = "\\clbrdrb\\brdrs\\brdrw10";
    std::string start = "\\trowd\\trgaph" + std::to_string(layout.gap) + "\\trleft0";
    for (std::size_t c = 0; c < layout.edges.size(); ++c) {
        start += kTopLeft;
        if (closesTable)
            start += kBottom;
        if (c + 1 == layout.edges.size())
            start += kRight;
        start += "\\cellx" + std::to_string(layout.edges[c]);
    }
    start += "\n\\pard\\intbl\\qc\\f0\\fs" + std::to_string(layout.halfPoints) + " ";
    return start;
}

}  // namespace

void WriteHtml(const ExportRecords &records, ExportOutput &output) {
    std::string &out = output.buffer();
    const Columns &columns = records.columns();
    out +=
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title></title>\n"
        "</head>\n<body>\n<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\n"
        "<thead>\n<tr>";
    for (const auto &column : columns) {
        out += "<th>";
        store::AppendEscapedHtml(out, column.caption, store::HtmlLineBreaks::AsBreaks);
        out += "</th>";
    }
    out += "</tr>\n</thead>\n<tbody>\n";
    std::string scratch;
    for (std::size_t r = 0; r < records.rowCount(); ++r) {
        out += "<tr>";
        for (std::size_t c = 0; c < columns.size(); ++c) {
            out += columns[c].numeric ? std::string_view("<td align=\"right\">")
                                      : std::string_view("<td>");
            store::AppendEscapedHtml(out, records.cell(r, c, scratch),
                                     store::HtmlLineBreaks::AsBreaks);
            out += "</td>";
        }
        out += "</tr>\n";
        output.rowDone();
    }
    out += "</tbody>\n</table>\n</body>\n</html>\n";
}

void WriteText(const ExportRecords &records, ExportOutput &output) {
    std::string &out = output.buffer();
    const Columns &columns = records.columns();
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (c > 0)
            out += '\t';
        appendTextCell(out, columns[c].caption, false);
    }
    out += '\n';
    std::string scratch;
    for (std::size_t r = 0; r < records.rowCount(); ++r) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (c > 0)
                out += '\t';
            appendTextCell(out, records.cell(r, c, scratch), columns[c].numeric);
        }
        out += '\n';
        output.rowDone();
    }
}

void WriteCsv(const ExportRecords &records, ExportOutput &output) {
    std::string &out = output.buffer();
    const Columns &columns = records.columns();
    // A byte-order mark tells spreadsheet programs that the file is UTF-8.
    out += "\xEF\xBB\xBF";
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (c > 0)
            out += ',';
        appendCsvCell(out, columns[c].caption, false);
    }
    out += "\r\n";
    std::string scratch;
    for (std::size_t r = 0; r < records.rowCount(); ++r) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (c > 0)
                out += ',';
            appendCsvCell(out, records.cell(r, c, scratch), columns[c].numeric);
        }
        out += "\r\n";
        output.rowDone();
    }
}

void WriteRtf(const ExportRecords &records, ExportOutput &output) {
    std::string &out = output.buffer();
    const Columns &columns = records.columns();
    const RtfLayout layout = rtfLayoutOf(columns);
    out +=
        "{\\rtf1\\ansi\\ansicpg936\\deff0\\uc1\n"
        "{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}}\n";
    out +=
        layout.landscape ? "\\paperw16838\\paperh11906\\landscape" : "\\paperw11906\\paperh16838";
    out += "\\margl1134\\margr1134\\margt1134\\margb1134\n";
    const std::string rowStart = rtfRowStart(layout, false);
    const std::string lastRowStart = rtfRowStart(layout, true);
    const std::size_t rowCount = records.rowCount();
    // The titles in bold, then the records; each cell's text ends with \cell.
    out += rowCount == 0 ? lastRowStart : rowStart;
    for (const auto &column : columns) {
        out += "\\b ";
        appendRtfText(out, column.caption);
        out += "\\b0\\cell ";
    }
    out += "\\row\n";
    std::string scratch;
    for (std::size_t r = 0; r < rowCount; ++r) {
        out += r + 1 == rowCount ? lastRowStart : rowStart;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            appendRtfText(out, records.cell(r, c, scratch));
            out += "\\cell ";
        }
        out += "\\row\n";
        output.rowDone();
    }
    out += "\\pard\\par\n}\n";
}

}  // namespace corvane::gridkit
