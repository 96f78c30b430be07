// bench_gridexport: the grid's export of 5,000 records × 16 columns in each of the five formats,
// and the group statistics over 5,000 records, each against its floor measured in the same run:
// The export is measured as the menu runs it: each cell's text taken from a results grid of the
// records as the file is written.
//   - spreadsheet: libxlsxwriter alone writing the same cell texts;
//   - web page, text, CSV, rich text: the same cell texts written straight to a file of that
//     format with a plain buffered write: the format's own markup and escaping, none of the
//     grid's work. For reference the table also gives each export against a plain
//     tab-separated write of the cell texts, which holds none of the markup of the other formats;
//   - group statistics: one transaction inserting the same rows into an SQLite table and the same
//     GROUP BY over it.
//
//   bench_gridexport [--rounds N] [--dir FOLDER] [--only CASE]
#include <sqlite3.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>

#include "gridkit/GridExport.h"
#include "gridkit/GridExportCommand.h"
#include "gridkit/GroupStatistics.h"
#include "gridkit/ResultsGrid.h"
#include "store/Recordset.h"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Five thousand rows of sixteen cells each. The first four columns hold text and columns 4 to 15
// hold two-decimal numbers; every builder below splits on c >= 4.
constexpr int kRows = 5000;
constexpr int kColumns = 16;

// Runs work rounds times and returns the middle of the sorted times, so one slow or fast round
// does not move the result. With the default 9 rounds that is index 4, the 5th fastest; with an
// even count it is the upper of the two middle times.
double medianMs(int rounds, const std::function<void()> &work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Builds the cell texts every case shares. The grid's recordset, the text floors and the
// spreadsheet floor all start from this one table, so each pair writes identical text.
gridkit::ExportTable makeTable() {
    gridkit::ExportTable table;
    for (int c = 0; c < kColumns; ++c) {
        // Columns from 4 on are marked numeric with the 0.00 pattern; the floors right-align them
        // or write them as numbers on this flag.
        const bool numeric = c >= 4;
        table.columns.push_back({"列" + std::to_string(c), numeric, numeric ? "0.00" : ""});
    }
    // Two of the four subjects hold a comma or double quotes, so the CSV floor quotes the cells of
    // half the rows. Because r % 4 picks the subject, the grouping later finds exactly four
    // groups.
    const char *subjects[] = {"综合管理", "会计", "法律, 一", "计算机 \"甲\""};
    for (int r = 0; r < kRows; ++r) {
        std::vector<std::string> row;
        row.push_back(std::to_string(r + 1));
        row.push_back("考生" + std::to_string(r) + "张三");
        row.push_back(subjects[r % 4]);
        // The angle brackets in this column make the web page floor escape a cell on every row.
        row.push_back("备注<" + std::to_string(r % 7) + ">");
        for (int c = 4; c < kColumns; ++c) {
            char buffer[32];
            // The modulo is taken on integers before the division, so values run from 60.00 to
            // 99.99. For r = 0 and c = 4 the sum is 52, giving 60.52.
            std::snprintf(buffer, sizeof buffer, "%.2f", 60.0 + (r * 7 + c * 13) % 4000 / 100.0);
            row.push_back(buffer);
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

// Spreadsheet floor. Captions go in sheet row 0 and records from row 1; numeric columns are parsed
// back with strtod and stored as numbers, the others as strings, all without cell formats. The
// file is written when workbook_close runs.
void floorXlsx(const gridkit::ExportTable &table, const std::string &path) {
    lxw_workbook *book = workbook_new(path.c_str());
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    for (std::size_t c = 0; c < table.columns.size(); ++c)
        worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c),
                               table.columns[c].caption.c_str(), nullptr);
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            const auto row = static_cast<lxw_row_t>(r + 1);
            const auto col = static_cast<lxw_col_t>(c);
            if (table.columns[c].numeric)
                worksheet_write_number(sheet, row, col,
                                       std::strtod(table.rows[r][c].c_str(), nullptr), nullptr);
            else
                worksheet_write_string(sheet, row, col, table.rows[r][c].c_str(), nullptr);
        }
    }
    workbook_close(book);
}

// The floors of the text formats write the same cell texts straight to a file of that format
// with stdio: the same markup and escaping as the export, none of the grid's work around it.
// The text floor writes cell by cell; the others build each row's line, then write it whole.
using Cells = std::vector<std::string>;

// Driver for the floors that build a whole line per row. The captions go first as one more row,
// then every record; each is passed to row, which appends its markup to line, and the line is
// written with one fwrite.
void floorRows(const gridkit::ExportTable &table, std::FILE *out,
               const std::function<void(const Cells &, std::string &)> &row) {
    Cells titles;
    for (const auto &column : table.columns)
        titles.push_back(column.caption);
    // One string is reused for every row; clear keeps its capacity between rows.
    std::string line;
    const auto write = [&](const Cells &cells) {
        line.clear();
        row(cells, line);
        std::fwrite(line.data(), 1, line.size(), out);
    };
    write(titles);
    for (const auto &cells : table.rows)
        write(cells);
}

// The plain floor: the cell texts tab-separated, a line per row.
void floorTsv(const gridkit::ExportTable &table, std::FILE *out) {
    // Every cell, the last included, is followed by a tab, and the row ends with a newline. There
    // is no escaping, so this write holds no format's work.
    const auto cellByCell = [out](const Cells &cells) {
        for (const auto &cell : cells) {
            std::fwrite(cell.data(), 1, cell.size(), out);
            std::fputc('\t', out);
        }
        std::fputc('\n', out);
    };
    Cells titles;
    for (const auto &column : table.columns)
        titles.push_back(column.caption);
    cellByCell(titles);
    for (const auto &cells : table.rows)
        cellByCell(cells);
}

void floorCsv(const gridkit::ExportTable &table, std::FILE *out) {
    std::fputs("\xEF\xBB\xBF", out);
    floorRows(table, out, [](const Cells &cells, std::string &line) {
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c > 0)
                line += ',';
            const std::string &cell = cells[c];
            // A cell without a comma, quote, CR or LF is copied bare. Any of them makes the cell
            // quoted with each inner quote doubled, so x"y becomes "x""y".
            if (cell.find_first_of(",\"\r\n") == std::string::npos) {
                line += cell;
                continue;
            }
            line += '"';
            for (const char ch : cell) {
                if (ch == '"')
                    line += '"';
                line += ch;
            }
            line += '"';
        }
        // Every line ends in CR LF, the caption line included, since it passes through the same
        // lambda.
        line += "\r\n";
    });
}

void floorHtml(const gridkit::ExportTable &table, std::FILE *out) {
    std::fputs(
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title></title>\n"
        "</head>\n<body>\n<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\n",
        out);
    // Numeric columns get right-aligned cells, and so does the caption row, since it reads the
    // same columns. Each of & < > " ' becomes its entity; every other byte is copied, so multibyte
    // text passes unchanged.
    floorRows(table, out, [&table](const Cells &cells, std::string &line) {
        line += "<tr>";
        for (std::size_t c = 0; c < cells.size(); ++c) {
            line += table.columns[c].numeric ? "<td align=\"right\">" : "<td>";
            for (const char ch : cells[c]) {
                switch (ch) {
                    case '&':
                        line += "&amp;";
                        break;
                    case '<':
                        line += "&lt;";
                        break;
                    case '>':
                        line += "&gt;";
                        break;
                    case '"':
                        line += "&quot;";
                        break;
                    case '\'':
                        line += "&#39;";
                        break;
                    default:
                        line += ch;
                }
            }
            line += "</td>";
        }
        line += "</tr>\n";
    });
    std::fputs("</table>\n</body>\n</html>\n", out);
}

void escapeRtf(std::string &text, const std::string &from) {
    const auto *s = reinterpret_cast<const unsigned char *>(from.data());
    for (std::size_t i = 0; i < from.size();) {
        char32_t cp = s[i];
        const std::size_t length = cp < 0x80 ? 1 : cp < 0xE0 ? 2 : cp < 0xF0 ? 3 : 4;
        if (length > 1) {
            cp &= 0x3F >> (length - 1);
            for (std::size_t k = 1; k < length; ++k)
                cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        i += length;
        if (cp == '\\' || cp == '{' || cp == '}') {
            text += '\\';
            text += static_cast<char>(cp);
        } else if (cp < 0x80) {
            text += static_cast<char>(cp);
        } else {
            char number[16];
            const auto end = std::to_chars(number, number + sizeof number,
                                           static_cast<int>(static_cast<std::int16_t>(cp)))
                                 .ptr;
            text += "\\u";
            text.append(number, end);
            text += '?';
        }
    }
}

// A bordered table as the export draws it: each cell its top and left edge, the row's last cell
// its right edge, the last row its bottom edge; text outside ASCII as \uN? escapes.
void floorRtf(const gridkit::ExportTable &table, std::FILE *out) {
    // A landscape page 16838 twips wide with 1134-twip margins on each side leaves 14570 twips,
    // the width the cell edges below divide.
    std::fputs(
        "{\\rtf1\\ansi\\ansicpg936\\deff0\\uc1\n{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}}\n"
        "\\paperw16838\\paperh11906\\landscape\\margl1134\\margr1134\\margt1134\\margb1134\n",
        out);
    // Builds a row definition. Every cell gets top and left borders, the last cell a right border,
    // and the last row bottom borders as well. Cell c ends at 14570·(c+1)/columns twips: 910 for
    // the first of 16 columns, 14570 for the last.
    const auto definition = [&table](bool last) {
        std::string row = "\\trowd\\trgaph36\\trleft0";
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            row += "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10";
            if (last)
                row += "\\clbrdrb\\brdrs\\brdrw10";
            if (c + 1 == table.columns.size())
                row += "\\clbrdrr\\brdrs\\brdrw10";
            row += "\\cellx" + std::to_string(14570 * (c + 1) / table.columns.size());
        }
        return row + "\n\\pard\\intbl\\qc\\f0\\fs12 ";
    };
    // Both definitions are built once before the loop, so each row only appends a ready string.
    const std::string middle = definition(false), last = definition(true);
    std::size_t written = 0;
    floorRows(table, out, [&](const Cells &cells, std::string &line) {
        // written counts the caption row too, so it reaches rows + 1, which is 5001 here, on the
        // last record. That record is the only one given bottom borders.
        line += ++written == table.rows.size() + 1 ? last : middle;
        for (const auto &cell : cells) {
            escapeRtf(line, cell);
            line += "\\cell ";
        }
        line += "\\row\n";
    });
    std::fputs("\\pard\\par\n}\n", out);
}

// A file of the floor, new as the export's is (it replaces the last one whole), written through a
// buffer of the export's block size (64 KiB).
std::FILE *openFloor(const std::string &path) {
    // Removing the file first makes fopen create a new file each round rather than truncate the
    // previous one.
    std::remove(path.c_str());
    std::FILE *out = std::fopen(path.c_str(), "wb");
    // setvbuf runs before any output on the stream, as it must; with a null buffer stdio allocates
    // the 64 KiB itself.
    std::setvbuf(out, nullptr, _IOFBF, std::size_t{1} << 16);
    return out;
}

// Picks the floor for each text format; Text and any other value fall to the tab-separated writer.
void writeFloor(const gridkit::ExportTable &table, gridkit::ExportFormat format,
                const std::string &path) {
    std::FILE *out = openFloor(path);
    switch (format) {
        case gridkit::ExportFormat::WebPage:
            floorHtml(table, out);
            break;
        case gridkit::ExportFormat::Csv:
            floorCsv(table, out);
            break;
        case gridkit::ExportFormat::RichText:
            floorRtf(table, out);
            break;
        default:
            floorTsv(table, out);
    }
    std::fclose(out);
}

// The reference write behind the last two table columns. It goes to a .tsv file beside the floor's
// file, so it does not replace it.
void writeTsv(const gridkit::ExportTable &table, const std::string &path) {
    std::FILE *out = openFloor(path);
    floorTsv(table, out);
    std::fclose(out);
}

// Turns the cell texts into a typed recordset with columns f0 to f15: text for the first four,
// REAL parsed with strtod from column 4 on. The grid shows this recordset, and both grouping cases
// read it by these names.
store::Recordset makeRecordset(const gridkit::ExportTable &table) {
    std::vector<store::Column> columns;
    for (int c = 0; c < kColumns; ++c)
        columns.push_back({"f" + std::to_string(c), c >= 4 ? "REAL" : "TEXT"});
    std::vector<std::vector<store::Value>> rows;
    for (const auto &cells : table.rows) {
        std::vector<store::Value> row;
        for (int c = 0; c < kColumns; ++c) {
            if (c >= 4)
                row.emplace_back(std::strtod(cells[c].c_str(), nullptr));
            else
                row.emplace_back(cells[c]);
        }
        rows.push_back(std::move(row));
    }
    return store::Recordset(std::move(columns), std::move(rows));
}

// Grouping floor. It opens the file with WAL and full sync, recreates table t, inserts every
// record in one transaction through one prepared statement, commits, then sums f4 and f5 per f2.
void floorGroup(const store::Recordset &rs, const std::string &path) {
    sqlite3 *db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr,
                 nullptr);
    // Dropping the table each round makes every round insert into an empty table rather than pile
    // up rows.
    sqlite3_exec(db, "DROP TABLE IF EXISTS t", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    std::string create = "CREATE TABLE t (";
    std::string insert = "INSERT INTO t VALUES (";
    for (int c = 0; c < kColumns; ++c) {
        // With 16 columns this builds CREATE TABLE t (f0 TEXT, ..., f15 REAL) and 16 placeholders.
        create += (c ? ", f" : "f") + std::to_string(c) + (c >= 4 ? " REAL" : " TEXT");
        insert += c ? ", ?" : "?";
    }
    sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &stmt, nullptr);
    for (int r = 0; r < rs.recordCount(); ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const auto &v = rs.valueAt(r, c);
            if (v.isReal())
                sqlite3_bind_double(stmt, c + 1, v.toDouble());
            else {
                // SQLITE_TRANSIENT below makes SQLite copy the text, which is needed because this
                // string goes out of scope before sqlite3_step runs.
                const std::string text = v.toText();
                sqlite3_bind_text(stmt, c + 1, text.c_str(), static_cast<int>(text.size()),
                                  SQLITE_TRANSIENT);
            }
        }
        sqlite3_step(stmt);
        // Reset keeps the bindings and readies the statement for the next record; each column is
        // bound again anyway.
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "SELECT f2, sum(f4), sum(f5) FROM t GROUP BY f2", -1, &stmt, nullptr);
    // The column sums are read into sink and tested, which keeps the query's results in use. The
    // scores are never negative, so nothing is printed.
    double sink = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        sink += sqlite3_column_double(stmt, 1);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (sink < 0)
        std::puts("");
}

// Our side of the grouping case. It copies the recordset into a temp table, runs the built query
// grouping f2 with f4 and f5, checks for four groups (one per subject in makeTable) and drops the
// group table. Any failure ends the program with exit 1.
void ourGroup(const store::Recordset &rs, const std::string &path) {
    auto stats = gridkit::GroupStatistics::open(path);
    if (!stats || !(*stats)->copyToTempTable(rs)) {
        std::fprintf(stderr, "bench_gridexport: group statistics failed\n");
        std::exit(1);
    }
    auto result = (*stats)->run(
        gridkit::GroupStatistics::buildGroupQuery({{"f2", "科目"}}, {{"f4", "a"}, {"f5", "b"}}));
    if (!result || result->recordCount() != 4) {
        std::fprintf(stderr, "bench_gridexport: wrong grouping\n");
        std::exit(1);
    }
    (void)(*stats)->dropGroupTable();
}

}  // namespace

int main(int argc, char **argv) {
    // The offscreen platform lets QApplication start without a display, so the grid can be built
    // on a headless machine.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rounds = 9;
    std::string dir = CORVANE_BENCH_DIR;
    std::string only;  // one case alone, for profiling
    // Flags are read in pairs. Unknown flags are skipped and a trailing flag without a value is
    // ignored; a --rounds value below 1, or not a number, becomes 1.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (flag == "--dir")
            dir = argv[i + 1];
        else if (flag == "--only")
            only = argv[i + 1];
    }
    fs::create_directories(dir);
    const gridkit::ExportTable table = makeTable();
    gridkit::ResultsGrid grid;
    // The grid shows the same cells as the floors' table. Columns from 4 on get the same 0.00
    // pattern, and columnsChanged is called once, after all of them are set.
    grid.setRecordset(makeRecordset(table));
    for (int position = 4; position < grid.columnCount(); ++position)
        grid.columnAt(position).displayFormat = QStringLiteral("0.00");
    grid.columnsChanged();

    struct Goal {
        std::string name;
        double ratio;
        double limit;
    };
    std::vector<Goal> goals;
    const struct {
        const char *name;
        gridkit::ExportFormat format;
    } formats[] = {{"export-xlsx", gridkit::ExportFormat::Spreadsheet},
                   {"export-html", gridkit::ExportFormat::WebPage},
                   {"export-txt", gridkit::ExportFormat::Text},
                   {"export-csv", gridkit::ExportFormat::Csv},
                   {"export-rtf", gridkit::ExportFormat::RichText}};
    // The last two columns compare with the plain tab-separated floor, for reference.
    std::printf("%-18s %12s %12s %8s %12s %8s\n", "case", "ours ms", "floor ms", "ratio", "tsv ms",
                "ratio");
    // --only names one case. With group-statistics no export case matches, so only the grouping
    // runs.
    for (const auto &f : formats) {
        if (!only.empty() && only != f.name)
            continue;
        const std::string ours = dir + "/ours." + gridkit::ExportExtension(f.format);
        const std::string floor = dir + "/floor." + gridkit::ExportExtension(f.format);
        // Only the medians of the second pass are reported; the first pass runs every case once
        // beforehand.
        double oursMs = 0, floorMs = 0, tsvMs = 0;
        // Interleave the two so that both see the same machine.
        for (int i = 0; i < 2; ++i) {
            oursMs = medianMs(rounds, [&] {
                if (!gridkit::WriteGridExport(grid, f.format, ours)) {
                    std::fprintf(stderr, "bench_gridexport: export failed\n");
                    std::exit(1);
                }
            });
            floorMs = medianMs(rounds, [&] {
                if (f.format == gridkit::ExportFormat::Spreadsheet)
                    floorXlsx(table, floor);
                else
                    writeFloor(table, f.format, floor);
            });
            // The tab-separated reference is written by the same plain writer for every format.
            tsvMs = medianMs(rounds, [&] { writeTsv(table, floor + ".tsv"); });
        }
        std::printf("%-18s %12.2f %12.2f %8.2f %12.2f %8.2f\n", f.name, oursMs, floorMs,
                    oursMs / floorMs, tsvMs, oursMs / tsvMs);
        // Only the ratio against the format's own floor counts toward the goal, with a limit of 2.
        goals.push_back({f.name, oursMs / floorMs, 2.0});
    }

    // When --only names an export case, the grouping is skipped and the goals are printed here.
    if (!only.empty() && only != "group-statistics") {
        for (const auto &g : goals)
            std::printf("goal %s ratio %.2f limit %.1f %s\n", g.name.c_str(), g.ratio, g.limit,
                        g.ratio <= g.limit ? "met" : "missed");
        return 0;
    }
    // A fresh recordset for the grouping, separate from the one the grid holds.
    const store::Recordset rs = makeRecordset(table);
    const std::string oursDb = dir + "/tmpgrp.mdb";
    const std::string floorDb = dir + "/floor-group.db";
    double oursMs = 0, floorMs = 0;
    // As with the exports, the medians of the second pass are the ones reported.
    for (int i = 0; i < 2; ++i) {
        oursMs = medianMs(rounds, [&] { ourGroup(rs, oursDb); });
        floorMs = medianMs(rounds, [&] { floorGroup(rs, floorDb); });
    }
    std::printf("%-18s %12.2f %12.2f %8.2f\n", "group-statistics", oursMs, floorMs,
                oursMs / floorMs);
    goals.push_back({"group-statistics", oursMs / floorMs, 2.0});

    for (const auto &g : goals) {
        std::printf("goal %s ratio %.2f limit %.1f %s\n", g.name.c_str(), g.ratio, g.limit,
                    g.ratio <= g.limit ? "met" : "missed");
    }
    return 0;
}
