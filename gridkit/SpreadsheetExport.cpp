// The spreadsheet format of an export, written with libxlsxwriter.
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "gridkit/ExportWriters.h"

namespace corvane::gridkit {

namespace {

// East Asian characters take two columns of a spreadsheet cell.
std::size_t widthOf(std::string_view text) {
    std::size_t width = 0;
    ForEachCodePoint(text, [&width](char32_t cp) { width += cp >= 0x1100 ? 2 : 1; });
    return width;
}

// The number a cell of a numeric column shows, when it is one. A sum shown with thousands
// separators ("1,375.60") is still a number.
bool cellNumber(std::string_view text, std::string &digits, double &value) {
    digits.clear();
    for (const char ch : text) {
        if (ch != ',')
            digits += ch;
    }
    char *end = nullptr;
    value = std::strtod(digits.c_str(), &end);
    return end != nullptr && *end == '\0' && std::isfinite(value);
}

struct Sheet {
    lxw_workbook *book = nullptr;
    lxw_worksheet *sheet = nullptr;
    std::vector<lxw_format *> numberFormats;
    std::vector<std::size_t> widths;
};

// The workbook with its one sheet, the titles in the first row and a number format per column.
void startSheet(Sheet &s, const std::vector<ExportTable::Column> &columns) {
    s.sheet = workbook_add_worksheet(s.book, nullptr);
    lxw_format *title = workbook_add_format(s.book);
    format_set_font_name(title, "宋体");
    format_set_font_color(title, LXW_COLOR_BLUE);
    format_set_bold(title);
    worksheet_gridlines(s.sheet, LXW_SHOW_PRINT_GRIDLINES);
    worksheet_set_footer(s.sheet, "&C第&P页");
    s.numberFormats.assign(columns.size(), nullptr);
    s.widths.assign(columns.size(), 4);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const auto &column = columns[c];
        if (column.numeric && !column.numberFormat.empty()) {
            s.numberFormats[c] = workbook_add_format(s.book);
            format_set_num_format(s.numberFormats[c], column.numberFormat.c_str());
        }
        worksheet_write_string(s.sheet, 0, static_cast<lxw_col_t>(c), column.caption.c_str(),
                               title);
        s.widths[c] = std::max(s.widths[c], widthOf(column.caption));
    }
}

void writeRecords(Sheet &s, const ExportRecords &records) {
    const auto &columns = records.columns();
    std::string scratch;
    std::string text;  // the cell with its closing zero, as the library takes it
    double value = 0;
    for (std::size_t r = 0; r < records.rowCount(); ++r) {
        const auto sheetRow = static_cast<lxw_row_t>(r + 1);
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const std::string_view cell = records.cell(r, c, scratch);
            const auto sheetCol = static_cast<lxw_col_t>(c);
            if (columns[c].numeric && !cell.empty() && cellNumber(cell, text, value)) {
                worksheet_write_number(s.sheet, sheetRow, sheetCol, value, s.numberFormats[c]);
                s.widths[c] = std::max(s.widths[c], cell.size());
                continue;
            }
            // Texts are written as texts, never as formulas.
            if (!cell.empty()) {
                text.assign(cell);
                worksheet_write_string(s.sheet, sheetRow, sheetCol, text.c_str(), nullptr);
            }
            s.widths[c] = std::max(s.widths[c], std::min<std::size_t>(widthOf(cell), 60));
        }
    }
    for (std::size_t c = 0; c < s.widths.size(); ++c) {
        worksheet_set_column(s.sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                             static_cast<double>(s.widths[c]) + 2, nullptr);
    }
}

}  // namespace

Status WriteSpreadsheet(const ExportRecords &records, const std::string &temporary) {
    Sheet s;
    s.book = workbook_new(temporary.c_str());
    if (s.book == nullptr)
        return Error{"无法创建电子表格"};
    startSheet(s, records.columns());
    writeRecords(s, records);
    const lxw_error result = workbook_close(s.book);
    if (result != LXW_NO_ERROR) {
        return Error{result == LXW_ERROR_CREATING_XLSX_FILE ? SystemReason(errno)
                                                            : std::string(lxw_strerror(result))};
    }
    return {};
}

}  // namespace corvane::gridkit
