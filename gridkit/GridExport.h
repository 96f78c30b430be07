#pragma once

#include <string>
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

// The extension of a format, without the dot ("xlsx", "htm", "txt", "csv", "rtf").
std::string ExportExtension(ExportFormat format);

// The file name an export writes to: the chosen name, with "." and the format's extension added
// when the name's own extension (after the last dot of the file name) differs from it, compared
// without regard to case.
std::string CompleteExportName(const std::string &chosen, ExportFormat format);

// Writes the table to the file in the format. The file is written under a temporary name in the
// same folder and renamed when complete, so a failure leaves the earlier file or none. The error
// is a Chinese reason naming the file.
Status WriteExport(const ExportTable &table, ExportFormat format, const std::string &path);

// The file's content in one format, for the text formats (web page, text, CSV, rich text).
std::string HtmlExport(const ExportTable &table);
std::string TextExport(const ExportTable &table);
std::string CsvExport(const ExportTable &table);
std::string RtfExport(const ExportTable &table);

}  // namespace corvane::gridkit
