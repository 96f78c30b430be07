#include "gridkit/GridExport.h"

#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace corvane::gridkit {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string fileFailure(const std::string &path, const std::string &reason) {
    return "无法写入文件“" + path + "”：" + reason;
}

std::string systemReason(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return "没有写入权限";
        case ENOENT:
        case ENOTDIR:
            return "文件夹不存在";
        case ENOSPC:
        case EDQUOT:
            return "磁盘空间不足";
        case ENAMETOOLONG:
            return "文件名太长";
        case EISDIR:
            return "该名称是一个文件夹";
        default:
            return std::strerror(error);
    }
}

// A free temporary name beside the target, reserved by creating the file.
Result<std::string> reserveTemporary(const std::string &path) {
    std::string pattern = path + ".part-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0)
        return Error{fileFailure(path, systemReason(errno))};
    ::close(fd);
    return std::string(buffer.data());
}

// Gives the finished file the permissions an ordinary new file gets, then renames it into place.
Status publish(const std::string &temporary, const std::string &path) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(temporary.c_str(), 0666 & ~mask);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        std::remove(temporary.c_str());
        return Error{fileFailure(path, systemReason(error))};
    }
    return {};
}

Status writeWhole(const std::string &content, const std::string &path) {
    auto temporary = reserveTemporary(path);
    if (!temporary)
        return Error{temporary.error()};
    {
        std::ofstream out(*temporary, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.flush();
        if (!out) {
            const int error = errno;
            out.close();
            std::remove(temporary->c_str());
            return Error{fileFailure(path, systemReason(error ? error : EIO))};
        }
    }
    return publish(*temporary, path);
}

// Decodes UTF-8; a byte that starts no valid sequence becomes U+FFFD.
std::vector<char32_t> codePoints(const std::string &text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        int length = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            length = 1;
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            cp = c & 0x07;
        }
        bool valid = length > 0 && i + length <= n;
        for (int k = 1; valid && k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (!valid) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += length;
    }
    return out;
}

std::string htmlEscaped(const std::string &text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            case '\n':
                out += "<br>";
                break;
            case '\r':
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A text cell that a spreadsheet program would take for a formula is written with a leading
// apostrophe, so that opening the file never runs what someone typed into a name.
bool looksLikeFormula(const std::string &text) {
    if (text.empty())
        return false;
    const char c = text.front();
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

// A tab or line break inside a cell would split the row of a tab-separated file: it becomes a
// blank. A text that looks like a formula gets the apostrophe as in a CSV file, since spreadsheet
// programs open text files too.
std::string textCell(const std::string &text, bool numeric) {
    std::string out = (!numeric && looksLikeFormula(text)) ? "'" + text : text;
    for (char &c : out) {
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    }
    return out;
}

std::string csvCell(const std::string &text, bool numeric) {
    std::string value = (!numeric && looksLikeFormula(text)) ? "'" + text : text;
    const bool quote = value.find_first_of(",\"\r\n") != std::string::npos ||
                       (!value.empty() && (value.front() == ' ' || value.back() == ' '));
    if (!quote)
        return value;
    std::string out = "\"";
    for (const char c : value) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string rtfText(const std::string &text) {
    std::string out;
    for (const char32_t cp : codePoints(text)) {
        if (cp == '\\' || cp == '{' || cp == '}') {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp == '\n') {
            out += "\\line ";
        } else if (cp == '\r') {
            continue;
        } else if (cp == '\t') {
            out += "\\tab ";
        } else if (cp < 0x20) {
            continue;
        } else if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else {
            // \uN takes a signed 16-bit number; characters beyond the basic plane go as a
            // surrogate pair. The "?" is what a reader without Unicode shows.
            auto unit = [&out](unsigned value) {
                out += "\\u" + std::to_string(static_cast<int>(static_cast<std::int16_t>(value))) +
                       "?";
            };
            if (cp > 0xFFFF) {
                const char32_t v = cp - 0x10000;
                unit(0xD800 + (v >> 10));
                unit(0xDC00 + (v & 0x3FF));
            } else {
                unit(cp);
            }
        }
    }
    return out;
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

RtfLayout rtfLayoutOf(const ExportTable &table) {
    constexpr int kTwipsPerPixel = 15;
    constexpr int kUnknownWidth = 64;     // pixels, for a column of no known width
    constexpr int kPortraitWidth = 9638;  // A4 less two margins of 2 cm
    constexpr int kLandscapeWidth = 14570;
    RtfLayout layout;
    std::vector<double> widths;
    double natural = 0;
    for (const auto &column : table.columns) {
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

Status writeSpreadsheet(const ExportTable &table, const std::string &path) {
    auto temporary = reserveTemporary(path);
    if (!temporary)
        return Error{temporary.error()};
    auto fail = [&](const std::string &reason) -> Status {
        std::remove(temporary->c_str());
        return Error{fileFailure(path, reason)};
    };

    lxw_workbook *book = workbook_new(temporary->c_str());
    if (book == nullptr)
        return fail("无法创建电子表格");
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    lxw_format *title = workbook_add_format(book);
    format_set_font_name(title, "宋体");
    format_set_font_color(title, LXW_COLOR_BLUE);
    format_set_bold(title);
    worksheet_gridlines(sheet, LXW_SHOW_PRINT_GRIDLINES);
    worksheet_set_footer(sheet, "&C第&P页");

    std::vector<lxw_format *> numberFormats(table.columns.size(), nullptr);
    std::vector<std::size_t> widths(table.columns.size(), 4);
    auto widthOf = [](const std::string &text) {
        // East Asian characters take two columns of a spreadsheet cell.
        std::size_t width = 0;
        for (const char32_t cp : codePoints(text))
            width += cp >= 0x1100 ? 2 : 1;
        return width;
    };
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        const auto &column = table.columns[c];
        if (column.numeric && !column.numberFormat.empty()) {
            numberFormats[c] = workbook_add_format(book);
            format_set_num_format(numberFormats[c], column.numberFormat.c_str());
        }
        worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), column.caption.c_str(), title);
        widths[c] = std::max(widths[c], widthOf(column.caption));
    }
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const auto &row = table.rows[r];
        const auto sheetRow = static_cast<lxw_row_t>(r + 1);
        for (std::size_t c = 0; c < table.columns.size() && c < row.size(); ++c) {
            const std::string &text = row[c];
            const auto sheetCol = static_cast<lxw_col_t>(c);
            if (table.columns[c].numeric && !text.empty()) {
                // A sum shown with thousands separators ("1,375.60") is still a number.
                std::string digits;
                const std::string *number = &text;
                if (text.find(',') != std::string::npos) {
                    digits.reserve(text.size());
                    for (const char ch : text) {
                        if (ch != ',')
                            digits += ch;
                    }
                    number = &digits;
                }
                char *end = nullptr;
                const double value = std::strtod(number->c_str(), &end);
                if (end != nullptr && *end == '\0' && std::isfinite(value)) {
                    worksheet_write_number(sheet, sheetRow, sheetCol, value, numberFormats[c]);
                    widths[c] = std::max(widths[c], text.size());
                    continue;
                }
            }
            // Texts are written as texts, never as formulas.
            if (!text.empty())
                worksheet_write_string(sheet, sheetRow, sheetCol, text.c_str(), nullptr);
            widths[c] = std::max(widths[c], std::min<std::size_t>(widthOf(text), 60));
        }
    }
    for (std::size_t c = 0; c < widths.size(); ++c) {
        worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                             static_cast<double>(widths[c]) + 2, nullptr);
    }
    const lxw_error result = workbook_close(book);
    if (result != LXW_NO_ERROR)
        return fail(result == LXW_ERROR_CREATING_XLSX_FILE ? systemReason(errno)
                                                           : lxw_strerror(result));
    return publish(*temporary, path);
}

}  // namespace

std::string ExportExtension(ExportFormat format) {
    switch (format) {
        case ExportFormat::Spreadsheet:
            return "xlsx";
        case ExportFormat::WebPage:
            return "htm";
        case ExportFormat::Text:
            return "txt";
        case ExportFormat::Csv:
            return "csv";
        case ExportFormat::RichText:
            return "rtf";
    }
    return "txt";
}

std::string CompleteExportName(const std::string &chosen, ExportFormat format) {
    const std::string extension = ExportExtension(format);
    const std::size_t slash = chosen.find_last_of('/');
    const std::string fileName = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
    const std::size_t dot = fileName.find_last_of('.');
    if (dot != std::string::npos && lower(fileName.substr(dot + 1)) == extension)
        return chosen;
    return chosen + "." + extension;
}

std::string HtmlExport(const ExportTable &table) {
    std::string out;
    out.reserve(64 + table.rows.size() * table.columns.size() * 24);
    out +=
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title></title>\n"
        "</head>\n<body>\n<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\n"
        "<thead>\n<tr>";
    for (const auto &column : table.columns)
        out += "<th>" + htmlEscaped(column.caption) + "</th>";
    out += "</tr>\n</thead>\n<tbody>\n";
    for (const auto &row : table.rows) {
        out += "<tr>";
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            out += table.columns[c].numeric ? "<td align=\"right\">" : "<td>";
            if (c < row.size())
                out += htmlEscaped(row[c]);
            out += "</td>";
        }
        out += "</tr>\n";
    }
    out += "</tbody>\n</table>\n</body>\n</html>\n";
    return out;
}

std::string TextExport(const ExportTable &table) {
    std::string out;
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        if (c > 0)
            out += '\t';
        out += textCell(table.columns[c].caption, false);
    }
    out += '\n';
    for (const auto &row : table.rows) {
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            if (c > 0)
                out += '\t';
            if (c < row.size())
                out += textCell(row[c], table.columns[c].numeric);
        }
        out += '\n';
    }
    return out;
}

std::string CsvExport(const ExportTable &table) {
    // A byte-order mark tells spreadsheet programs that the file is UTF-8.
    std::string out = "\xEF\xBB\xBF";
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        if (c > 0)
            out += ',';
        out += csvCell(table.columns[c].caption, false);
    }
    out += "\r\n";
    for (const auto &row : table.rows) {
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            if (c > 0)
                out += ',';
            if (c < row.size())
                out += csvCell(row[c], table.columns[c].numeric);
        }
        out += "\r\n";
    }
    return out;
}

std::string RtfExport(const ExportTable &table) {
    const RtfLayout layout = rtfLayoutOf(table);
    std::string out =
        "{\\rtf1\\ansi\\ansicpg936\\deff0\\uc1\n"
        "{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}}\n";
    out +=
        layout.landscape ? "\\paperw16838\\paperh11906\\landscape" : "\\paperw11906\\paperh16838";
    out += "\\margl1134\\margr1134\\margt1134\\margb1134\n";
    std::string rowStart = "\\trowd\\trgaph" + std::to_string(layout.gap) + "\\trleft0";
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        rowStart +=
            "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10"
            "\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10\\cellx" +
            std::to_string(layout.edges[c]);
    }
    rowStart += "\n";
    const std::string cellStart = "\\pard\\intbl\\qc\\f0\\fs" + std::to_string(layout.halfPoints);
    auto writeRow = [&](auto textOf, bool bold) {
        out += rowStart;
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            out += cellStart;
            out += bold ? "\\b " : " ";
            out += rtfText(textOf(c));
            out += bold ? "\\b0\\cell\n" : "\\cell\n";
        }
        out += "\\row\n";
    };
    writeRow([&](std::size_t c) -> const std::string & { return table.columns[c].caption; }, true);
    static const std::string none;
    for (const auto &row : table.rows) {
        writeRow(
            [&](std::size_t c) -> const std::string & { return c < row.size() ? row[c] : none; },
            false);
    }
    out += "\\pard\\par\n}\n";
    return out;
}

Status WriteExport(const ExportTable &table, ExportFormat format, const std::string &path) {
    switch (format) {
        case ExportFormat::Spreadsheet:
            return writeSpreadsheet(table, path);
        case ExportFormat::WebPage:
            return writeWhole(HtmlExport(table), path);
        case ExportFormat::Text:
            return writeWhole(TextExport(table), path);
        case ExportFormat::Csv:
            return writeWhole(CsvExport(table), path);
        case ExportFormat::RichText:
            return writeWhole(RtfExport(table), path);
    }
    return Error{fileFailure(path, "未知的导出格式")};
}

}  // namespace corvane::gridkit
