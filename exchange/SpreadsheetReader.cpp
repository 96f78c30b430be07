/*
 * Reads the used rows of a workbook into SheetRows, choosing the reader by the file's first bytes.
 * For .xlsx, minizip pulls parts out of the zip: the workbook and its relationships name the
 * active sheet's part, and the shared-string table is loaded next. pugixml then turns each cell
 * into text plus an optional number, placed by its reference. For .xls, freexl reads the first
 * worksheet cell by cell. Part sizes, row counts and column counts are capped.
 */
#include <freexl.h>
#include <minizip/unzip.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <pugixml.hpp>

#include "exchange/RosterSheets.h"
#include "store/Value.h"

namespace corvane::exchange {

namespace {

// Limits on one decompressed zip part and on the cell references accepted.
constexpr std::size_t kMaxPartSize = 256u * 1024 * 1024;
constexpr std::size_t kMaxRows = 1'000'000;
constexpr std::size_t kMaxColumns = 16'384;

Result<std::string> zipPart(unzFile zip, const std::string &name) {
    if (unzLocateFile(zip, name.c_str(), 0) != UNZ_OK) {
        return Error{"缺少" + name};
    }
    unz_file_info info{};
    // The declared size is checked first. The loop below also counts the bytes actually read, so a
    // part that holds more than it declares is still stopped at the cap.
    if (unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        info.uncompressed_size > kMaxPartSize || unzOpenCurrentFile(zip) != UNZ_OK) {
        return Error{"无法读取" + name};
    }
    std::string data;
    char buf[65536];
    int n = 0;
    while ((n = unzReadCurrentFile(zip, buf, sizeof buf)) > 0) {
        data.append(buf, static_cast<std::size_t>(n));
        if (data.size() > kMaxPartSize) {
            // Forces the error path below, just as a read failure does.
            n = -1;
            break;
        }
    }
    unzCloseCurrentFile(zip);
    if (n < 0) {
        return Error{"无法读取" + name};
    }
    return data;
}

// "BC12" -> column 54 (0-based), row 12.
bool cellRef(const char *ref, std::size_t &col, std::size_t &row) {
    // For "BC12": B gives 2, then C gives 2 × 26 + 3 = 55, which becomes 54 once the 1-based
    // column is made 0-based; the row stays 12. Lowercase letters, a missing part or trailing
    // characters are refused.
    col = 0;
    row = 0;
    const char *p = ref;
    for (; *p >= 'A' && *p <= 'Z'; ++p) {
        col = col * 26 + static_cast<std::size_t>(*p - 'A' + 1);
    }
    for (; *p >= '0' && *p <= '9'; ++p) {
        row = row * 10 + static_cast<std::size_t>(*p - '0');
    }
    if (col == 0 || row == 0 || *p != 0 || col > kMaxColumns || row > kMaxRows) {
        return false;
    }
    --col;
    return true;
}

std::string allText(const pugi::xml_node &node) {
    std::string s;
    // Joins every descendant text element under any namespace prefix, so rich text split into runs
    // reads as one string.
    for (auto t : node.select_nodes(".//*[local-name()='t']")) {
        s += t.node().text().get();
    }
    return s;
}

std::string resolveTarget(const std::string &target) {
    // A leading slash means a path from the zip root; anything else is relative to the xl folder,
    // so "worksheets/sheet2.xml" becomes "xl/worksheets/sheet2.xml".
    if (!target.empty() && target[0] == '/') {
        return target.substr(1);
    }
    return "xl/" + target;
}

// The worksheet the workbook shows first (its active tab), as the name of its part in the zip.
Result<std::string> activeSheetPart(unzFile zip) {
    auto workbook = zipPart(zip, "xl/workbook.xml");
    auto rels = zipPart(zip, "xl/_rels/workbook.xml.rels");
    // Both parts are read before checking; the message names the workbook's error if it failed,
    // otherwise the relationships' error.
    if (!workbook || !rels) {
        return Error{"不是有效的 .xlsx 文件（" + (workbook ? rels.error() : workbook.error()) +
                     "）"};
    }
    pugi::xml_document wb, rl;
    if (!wb.load_string(workbook->c_str()) || !rl.load_string(rels->c_str())) {
        return Error{"工作簿内容已损坏"};
    }
    const auto root = wb.document_element();
    // With no workbookView or no activeTab attribute, the first sheet is taken. An out-of-range
    // tab also falls back to sheet 0.
    const int active = root.select_node(".//*[local-name()='workbookView']")
                           .node()
                           .attribute("activeTab")
                           .as_int(0);
    auto sheets = root.select_nodes(".//*[local-name()='sheets']/*[local-name()='sheet']");
    if (sheets.empty()) {
        return Error{"工作簿中没有工作表"};
    }
    const auto sheet =
        sheets[static_cast<std::size_t>(active) < sheets.size() ? static_cast<std::size_t>(active)
                                                                : 0]
            .node();
    std::string rid;
    for (auto a : sheet.attributes()) {
        const std::string n = a.name();
        // The relationship id attribute is found by its ":id" suffix, whatever prefix the file
        // uses for it.
        if (n.size() >= 3 && n.compare(n.size() - 3, 3, ":id") == 0) {
            rid = a.value();
        }
    }
    std::string target;
    for (auto r : rl.document_element().children()) {
        if (rid == r.attribute("Id").value()) {
            target = resolveTarget(r.attribute("Target").value());
        }
    }
    // With no matching relationship, the usual first-sheet path is tried.
    return target.empty() ? std::string("xl/worksheets/sheet1.xml") : target;
}

// The workbook's shared texts, which text cells refer to by number; none when it has none.
std::vector<std::string> sharedStrings(unzFile zip) {
    std::vector<std::string> shared;
    // A missing or unparsable part yields an empty list, so any shared-string index then reads as
    // empty text.
    if (auto sst = zipPart(zip, "xl/sharedStrings.xml")) {
        pugi::xml_document doc;
        if (doc.load_string(sst->c_str())) {
            for (auto si : doc.document_element().children()) {
                shared.push_back(allText(si));
            }
        }
    }
    return shared;
}

// One cell of the worksheet by its type: a shared or inline text, a formula's text, a truth value
// or a number.
SheetCell xlsxCell(const pugi::xml_node &node, const std::vector<std::string> &shared) {
    const std::string type = node.attribute("t").value();
    // The value element is looked up unprefixed first, then under any prefix.
    const std::string v = node.child("v")
                              ? node.child("v").text().get()
                              : node.select_node("*[local-name()='v']").node().text().get();
    SheetCell cell;
    if (type == "s") {
        const auto i = static_cast<std::size_t>(std::atoll(v.c_str()));
        // An index beyond the table gives empty text instead of failing.
        cell.text = i < shared.size() ? shared[i] : std::string();
    } else if (type == "inlineStr") {
        cell.text = allText(node);
    } else if (type == "str" || type == "e") {
        cell.text = v;
    } else if (type == "b") {
        cell.text = v == "1" ? "TRUE" : "FALSE";
    } else if (!v.empty()) {
        cell.number = store::ParseNumber(v);
        // Numbers are re-rendered by NumberText, so their text matches what the .xls reader
        // produces. A value that does not parse keeps its raw text and has no number.
        cell.text = cell.number ? store::NumberText(*cell.number) : v;
    }
    return cell;
}

Result<SheetRows> readXlsx(const std::string &path) {
    unzFile zip = unzOpen64(path.c_str());
    if (zip == nullptr) {
        return Error{"不是有效的 .xlsx 文件"};
    }
    // Closes the zip on every return path, including the error returns.
    struct Closer {
        unzFile z;
        ~Closer() { unzClose(z); }
    } closer{zip};

    auto part = activeSheetPart(zip);
    if (!part) {
        return Error{part.error()};
    }
    auto sheetXml = zipPart(zip, *part);
    if (!sheetXml) {
        return Error{"无法读取工作表（" + sheetXml.error() + "）"};
    }
    const std::vector<std::string> shared = sharedStrings(zip);
    pugi::xml_document ws;
    if (!ws.load_string(sheetXml->c_str())) {
        return Error{"工作表内容已损坏"};
    }
    SheetRows rows;
    for (auto c : ws.document_element().select_nodes(
             ".//*[local-name()='sheetData']/*/*[local-name()='c']")) {
        const auto node = c.node();
        std::size_t col = 0, row = 0;
        if (!cellRef(node.attribute("r").value(), col, row)) {
            return Error{std::string("单元格位置无效：") + node.attribute("r").value()};
        }
        SheetCell cell = xlsxCell(node, shared);
        if (cell.text.empty() && !cell.number) {
            continue;  // formatted but empty: not part of the used rows
        }
        // Missing rows and columns before a cell are padded with empty entries, so indexes stay
        // positional: rows[0] is sheet row 1, and cells[0] is column A.
        if (rows.size() < row) {
            rows.resize(row);
        }
        auto &cells = rows[row - 1];
        if (cells.size() <= col) {
            cells.resize(col + 1);
        }
        cells[col] = std::move(cell);
    }
    return rows;
}

Result<SheetRows> readXls(const std::string &path) {
    const void *handle = nullptr;
    if (freexl_open(path.c_str(), &handle) != FREEXL_OK) {
        // freexl_open can hand back a handle even when it fails, so it is closed here.
        if (handle) {
            freexl_close(handle);
        }
        return Error{"不是有效的 .xls 文件"};
    }
    struct Closer {
        const void *h;
        ~Closer() { freexl_close(h); }
    } closer{handle};
    unsigned int rowsCount = 0;
    unsigned short cols = 0;
    // Worksheet 0 is read, with its dimensions giving the row count.
    if (freexl_select_active_worksheet(handle, 0) != FREEXL_OK ||
        freexl_worksheet_dimensions(handle, &rowsCount, &cols) != FREEXL_OK) {
        return Error{"无法读取工作表"};
    }
    if (rowsCount > kMaxRows) {
        return Error{"行数太多"};
    }
    SheetRows rows(rowsCount);
    for (unsigned int r = 0; r < rowsCount; ++r) {
        // At most 8 columns are read from each row.
        for (unsigned short c = 0; c < cols && c < 8; ++c) {
            FreeXL_CellValue value{};
            if (freexl_get_cell_value(handle, r, c, &value) != FREEXL_OK) {
                return Error{"单元格无法读取"};
            }
            SheetCell cell;
            switch (value.type) {
                case FREEXL_CELL_INT:
                    cell.number = value.value.int_value;
                    cell.text = store::NumberText(*cell.number);
                    break;
                case FREEXL_CELL_DOUBLE:
                    cell.number = value.value.double_value;
                    cell.text = store::NumberText(*cell.number);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    // Dates and times arrive as text and carry no number.
                    cell.text = value.value.text_value ? value.value.text_value : "";
                    break;
                default:
                    break;
            }
            rows[r].push_back(std::move(cell));
        }
    }
    // Trailing rows without any value are not used rows.
    while (!rows.empty() && std::all_of(rows.back().begin(), rows.back().end(), [](const auto &c) {
        return c.text.empty() && !c.number;
    })) {
        rows.pop_back();
    }
    return rows;
}

}  // namespace

Result<SheetRows> ReadSpreadsheet(const std::string &path) {
    // Only the first four bytes are read; a shorter file leaves the rest zero and falls through to
    // "not a spreadsheet".
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return Error{"无法打开文件" + path};
    }
    char magic[4] = {};
    in.read(magic, 4);
    in.close();
    Result<SheetRows> rows = Error{"不是电子表格文件"};
    // "PK" starts a zip archive (.xlsx); D0 CF starts the compound-file container of legacy .xls.
    if (magic[0] == 'P' && magic[1] == 'K') {
        rows = readXlsx(path);
    } else if (static_cast<unsigned char>(magic[0]) == 0xD0 &&
               static_cast<unsigned char>(magic[1]) == 0xCF) {
        rows = readXls(path);
    }
    if (!rows) {
        // Every reader error is prefixed with the file's path.
        return Error{"无法读取文件" + path + "：" + rows.error()};
    }
    return rows;
}

}  // namespace corvane::exchange
