#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "store/Result.h"

namespace corvane::gridkit {

// The five export formats, in the order of the save dialog's filter list.
enum class ExportFormat { Spreadsheet = 1, WebPage, Text, Csv, RichText };

// What an export writes: the grid's columns the operator sees, in order, with their titles and
// widths, and every record
// under the grid's filter and order as the grid shows it (display formats applied). Texts are
// UTF-8.
struct ExportTable {
    struct Column {
        std::string caption;
        bool numeric = false;      // a spreadsheet cell of this column is written as a number
        std::string numberFormat;  // spreadsheet number format ("0.00"); empty for general
        int width = 0;             // the grid's width in pixels; 0 when not known
    };
    std::vector<Column> columns;
    std::vector<std::vector<std::string>> rows;  // one text per column
};

// Where an export takes its records from: the columns, and each cell's text as the grid shows it,
// read one at a time so that no table of every cell's text is built first. Rows are counted from
// 0 in the order they are written.
class ExportRecords {
public:
    virtual ~ExportRecords() = default;
    virtual const std::vector<ExportTable::Column> &columns() const = 0;
    virtual std::size_t rowCount() const = 0;
    // The text of one cell: a view into the source's own data, or into `scratch` when the text had
    // to be made. It stays valid until the next call with the same scratch.
    virtual std::string_view cell(std::size_t row, std::size_t column,
                                  std::string &scratch) const = 0;
};

// A table's records as an export reads them; a row shorter than the columns has empty cells.
class ExportTableRecords final : public ExportRecords {
public:
    explicit ExportTableRecords(const ExportTable &table) : m_table(table) {}
    const std::vector<ExportTable::Column> &columns() const override { return m_table.columns; }
    std::size_t rowCount() const override { return m_table.rows.size(); }
    std::string_view cell(std::size_t row, std::size_t column, std::string &) const override {
        const auto &cells = m_table.rows[row];
        return column < cells.size() ? std::string_view(cells[column]) : std::string_view();
    }

private:
    const ExportTable &m_table;
};

// The extension of a format, without the dot ("xlsx", "htm", "txt", "csv", "rtf").
std::string ExportExtension(ExportFormat format);

// The file name an export writes to: the chosen name, with "." and the format's extension added
// when the name's own extension (after the last dot of the file name) differs from it, compared
// without regard to case.
std::string CompleteExportName(const std::string &chosen, ExportFormat format);

// Writes the table to the file in the format. The file is written under a temporary name in the
// same folder and renamed when complete, so a failure leaves the earlier file or none. The error
// is a Chinese reason naming the file.
Status WriteExport(const ExportRecords &records, ExportFormat format, const std::string &path);
Status WriteExport(const ExportTable &table, ExportFormat format, const std::string &path);

// The file's content in one format, for the text formats (web page, text, CSV, rich text).
std::string HtmlExport(const ExportTable &table);
std::string TextExport(const ExportTable &table);
std::string CsvExport(const ExportTable &table);
std::string RtfExport(const ExportTable &table);

}  // namespace corvane::gridkit
