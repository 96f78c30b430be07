#pragma once

#include <string>
#include <vector>

namespace corvane::test {

// Writes a minimal legacy Excel workbook (BIFF8 in an OLE compound file) with one worksheet of
// text and number cells, so that the .xls reader can be tested without a spreadsheet program.
struct XlsCell {
    std::string text;  // used when isNumber is false
    double number = 0;
    bool isNumber = false;
};
void WriteXls(const std::string &path, const std::vector<std::vector<XlsCell>> &rows);

}  // namespace corvane::test
