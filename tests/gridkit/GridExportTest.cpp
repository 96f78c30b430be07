// Export files read back with real readers: the spreadsheet through zip + XML, the CSV through
// an RFC 4180 parser, the web page and rich text through strict checks of their structure.
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <pugixml.hpp>
#include <random>
#include <sstream>

#include "gridkit/ExportWriters.h"
#include "gridkit/GridExport.h"
#include "store/Value.h"
#include "tests/support/TempDir.h"

namespace corvane::gridkit {
namespace {

namespace fs = std::filesystem;

// Cells that break naive writers: separators, quotes, markup, line breaks, formulas, Chinese,
// a character beyond the basic plane and a long name.
const std::vector<std::string> kTrickyTexts = {
    "张三",
    "a,b",
    "say \"hi\"",
    "<b>&amp;</b>",
    "line1\nline2",
    "tab\there",
    "=SUM(A1:A9)",
    "'; drop table 评委考生;--",
    "\xF0\xA0\x80\x80 ext",  // U+20000
    std::string(40, 'x') + "王五王五王五王五王五王五王五王五王五王五王五王五王五王五王五王五",
};

// Builds a three-column table with one row per tricky text: the name column holds the text, the
// score column a numeric string running from "80.50" for the first text to "89.50" for the tenth,
// and the note column "r0" upward. The third header contains a quote, so header escaping is
// checked too.
ExportTable trickyTable() {
    ExportTable table;
    // The second column is marked numeric with display format "0.00"; the other two are plain text
    // without a format.
    table.columns = {{"姓名", false, ""}, {"面试得分", true, "0.00"}, {"备注\"x\"", false, ""}};
    int n = 0;
    for (const auto &text : kTrickyTexts) {
        table.rows.push_back({text, std::to_string(80 + n) + ".50", "r" + std::to_string(n)});
        ++n;
    }
    return table;
}

// Binary mode keeps CRLF pairs and UTF-8 bytes exactly as written, so comparisons with the
// in-memory export are byte for byte.
std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Returns the uncompressed bytes of one archive member, or an empty string when the archive cannot
// be opened or the member is absent. An empty result then makes the caller's XML parse or text
// search fail as a test failure rather than a crash.
std::string unzipEntry(const fs::path &archive, const char *name) {
    unzFile zip = unzOpen64(archive.c_str());
    if (zip == nullptr)
        return {};
    std::string content;
    // The third argument asks minizip for a case-sensitive name match, so the part names must be
    // spelled exactly as given.
    if (unzLocateFile(zip, name, 1) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
        char buffer[8192];
        int n = 0;
        // Reads 8 KB chunks until unzReadCurrentFile returns 0 at the end or a negative error
        // code; either one ends the loop.
        while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
            content.append(buffer, static_cast<std::size_t>(n));
        unzCloseCurrentFile(zip);
    }
    // Runs whenever the archive was opened, whether or not the member was found.
    unzClose(zip);
    return content;
}

// Holds the resolved string or raw <v> value of one cell. The number flag is set for cells that
// have neither a shared nor an inline string type, and style is the s attribute, which is 0 when
// absent.
struct SheetCell {
    std::string text;
    bool number = false;
    unsigned style = 0;
};

// Reads the first worksheet into (row, column) → cell, resolving shared strings.
std::map<std::pair<int, int>, SheetCell> readSheet(const fs::path &file) {
    // The shared-string part is parsed without a check; a workbook without it yields an empty
    // list, and any "s" cell then throws in shared.at.
    pugi::xml_document strings;
    const std::string stringsXml = unzipEntry(file, "xl/sharedStrings.xml");
    strings.load_buffer(stringsXml.data(), stringsXml.size());
    std::vector<std::string> shared;
    for (auto si : strings.child("sst").children("si")) {
        std::string text;
        // A rich-text entry splits its string across several <t> runs, so all of them are joined
        // into one text.
        for (auto t : si.select_nodes(".//t"))
            text += t.node().text().get();
        shared.push_back(text);
    }
    pugi::xml_document sheet;
    const std::string sheetXml = unzipEntry(file, "xl/worksheets/sheet1.xml");
    EXPECT_TRUE(sheet.load_buffer(sheetXml.data(), sheetXml.size()));
    std::map<std::pair<int, int>, SheetCell> cells;
    for (auto row : sheet.child("worksheet").child("sheetData").children("row")) {
        for (auto c : row.children("c")) {
            const std::string ref = c.attribute("r").value();
            int col = 0;
            std::size_t i = 0;
            // Turns the column letters into a 1-based number: "AB" gives 1*26+2 = 28. The letters
            // are expected in upper case, as 'A' is subtracted.
            while (i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i])))
                col = col * 26 + (ref[i++] - 'A' + 1);
            // The digits after the letters are the 1-based row: "C5" gives col 3 and r 4, stored
            // below as key {4, 2}.
            const int r = std::stoi(ref.substr(i)) - 1;
            SheetCell cell;
            cell.style = c.attribute("s").as_uint();
            const std::string type = c.attribute("t").value();
            const std::string v = c.child("v").text().get();
            // A stored <f> element would mean that a text such as "=SUM(A1:A9)" became a formula,
            // so every cell must hold a value only.
            EXPECT_TRUE(c.child("f").empty()) << "no formula in " << ref;
            if (type == "s")
                cell.text = shared.at(std::stoul(v));
            else if (type == "inlineStr")
                cell.text = c.child("is").child("t").text().get();
            else {
                cell.text = v;
                cell.number = true;
            }
            // Both parts of the key are 0-based, so the header cell A1 lands at {0, 0} and the
            // first record's cells at row 1.
            cells[{r, col - 1}] = cell;
        }
    }
    return cells;
}

// RFC 4180 reader: quoted fields with doubled quotes and line breaks inside.
std::vector<std::vector<std::string>> parseCsv(const std::string &text) {
    // Starts with one empty row. Fields are committed only at a comma or at CRLF, so every record,
    // the last one included, is expected to end with CRLF, as CsvExport writes it.
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false, fieldStarted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote is one literal quote, and the second character is
            // skipped.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"' && !fieldStarted) {
            quoted = fieldStarted = true;
        } else if (c == ',') {
            rows.back().push_back(field);
            field.clear();
            fieldStarted = false;
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            rows.back().push_back(field);
            field.clear();
            fieldStarted = false;
            rows.emplace_back();
            ++i;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    // Input that ends inside an open quote is reported rather than silently accepted.
    EXPECT_FALSE(quoted) << "unterminated quote";
    // The final CRLF leaves an empty trailing row, which is dropped so the result has exactly one
    // row per line of the file.
    if (rows.back().empty() && field.empty())
        rows.pop_back();
    return rows;
}

// The format's extension is appended unless the name already ends in it, compared regardless of
// case. ".xls" is not ".xlsx", so it gains ".xlsx"; a dot in a folder name ("/d/a.b/c") or a
// trailing dot ("/d/r.") does not count as an extension.
TEST(GridExport, CompletesTheFileNameFromTheWholeExtension) {
    struct Case {
        std::string chosen;
        ExportFormat format;
        std::string written;
    } cases[] = {
        {"/d/文件1", ExportFormat::Spreadsheet, "/d/文件1.xlsx"},
        {"/d/成绩.xlsx", ExportFormat::Spreadsheet, "/d/成绩.xlsx"},
        {"/d/成绩.XLSX", ExportFormat::Spreadsheet, "/d/成绩.XLSX"},
        {"/d/成绩.xls", ExportFormat::Spreadsheet, "/d/成绩.xls.xlsx"},
        {"/d/abccsv", ExportFormat::Csv, "/d/abccsv.csv"},
        {"/d/a.TXT", ExportFormat::Text, "/d/a.TXT"},
        {"/d/a.b/c", ExportFormat::WebPage, "/d/a.b/c.htm"},
        {"/d/r.rtf", ExportFormat::RichText, "/d/r.rtf"},
        {"/d/r.", ExportFormat::Csv, "/d/r..csv"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CompleteExportName(c.chosen, c.format), c.written) << c.chosen;
}

TEST(GridExport, SpreadsheetReadsBackWithBlueTitlesNumbersAndFooter) {
    test::TempDir dir;
    const fs::path file = fs::path(dir.path()) / "成绩.xlsx";
    const ExportTable table = trickyTable();
    ASSERT_TRUE(WriteExport(table, ExportFormat::Spreadsheet, file.string()));

    const auto cells = readSheet(file);
    // The header sits on sheet row 0, including the header whose text has quotes.
    EXPECT_EQ(cells.at({0, 0}).text, "姓名");
    EXPECT_EQ(cells.at({0, 2}).text, "备注\"x\"");
    // Record r is read from sheet row r + 1 because of the header row.
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const int row = static_cast<int>(r) + 1;
        EXPECT_EQ(cells.at({row, 0}).text, table.rows[r][0]) << r;
        // The score must be stored as a number, not as text; comparing as doubles accepts "80.5"
        // for "80.50".
        EXPECT_TRUE(cells.at({row, 1}).number);
        EXPECT_DOUBLE_EQ(std::stod(cells.at({row, 1}).text), std::stod(table.rows[r][1]));
        EXPECT_EQ(cells.at({row, 2}).text, table.rows[r][2]);
    }

    // The style part must name the font, the blue title colour and the "0.00" number format.
    const std::string styles = unzipEntry(file, "xl/styles.xml");
    EXPECT_NE(styles.find("宋体"), std::string::npos);
    EXPECT_NE(styles.find("FF0000FF"), std::string::npos) << "blue title font";
    EXPECT_NE(styles.find("0.00"), std::string::npos);
    const std::string sheet = unzipEntry(file, "xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find("gridLines=\"1\""), std::string::npos);
    // In the footer codes, &C selects the centre section and &P the page number; each & is escaped
    // as &amp; in the XML.
    EXPECT_NE(sheet.find("<oddFooter>&amp;C第&amp;P页</oddFooter>"), std::string::npos);
}

TEST(GridExport, CsvKeepsEveryCellThroughAQuotedFieldParser) {
    const ExportTable table = trickyTable();
    const std::string csv = CsvExport(table);
    // rfind at position 0 is a starts-with check; the three-byte mark is then stripped before
    // parsing.
    ASSERT_EQ(csv.rfind("\xEF\xBB\xBF", 0), 0u) << "byte-order mark";
    const auto rows = parseCsv(csv.substr(3));
    // Exactly one parsed row per record plus the header, so the cells with line breaks and commas
    // must have been quoted.
    ASSERT_EQ(rows.size(), table.rows.size() + 1);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"姓名", "面试得分", "备注\"x\""}));
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const std::string &name = table.rows[r][0];
        // A text a spreadsheet would run as a formula keeps a leading apostrophe.
        const std::string expected = name.front() == '=' ? "'" + name : name;
        EXPECT_EQ(rows[r + 1][0], expected) << r;
        // Score texts pass through unchanged.
        EXPECT_EQ(rows[r + 1][1], table.rows[r][1]);
    }
}

TEST(GridExport, SpreadsheetWritesSumsWithSeparatorsAsNumbers) {
    // The group statistics show sums as "1,375.60"; the file holds the number with that format.
    test::TempDir dir;
    const fs::path file = fs::path(dir.path()) / "分组.xlsx";
    ExportTable table;
    table.columns = {{"考试科目", false, ""}, {"笔试得分", true, "#,##0.00"}};
    // The comma in "a,b" is in a text column, so it must stay text while the commas in the sums
    // are read as numbers.
    table.rows = {{"会计", "1,375.60"}, {"法律", "-12,345,678.25"}, {"a,b", "90.00"}};
    ASSERT_TRUE(WriteExport(table, ExportFormat::Spreadsheet, file.string()));
    const auto cells = readSheet(file);
    const double expected[] = {1375.6, -12345678.25, 90.0};
    for (int r = 0; r < 3; ++r) {
        const SheetCell &sum = cells.at({r + 1, 1});
        EXPECT_TRUE(sum.number) << sum.text;
        EXPECT_DOUBLE_EQ(std::stod(sum.text), expected[r]);
        // A non-zero style index means a format other than the default was applied to the cell.
        EXPECT_NE(sum.style, 0u) << "shown with the display format";
    }
    EXPECT_EQ(cells.at({3, 0}).text, "a,b");
    EXPECT_NE(unzipEntry(file, "xl/styles.xml").find("#,##0.00"), std::string::npos);
}

TEST(GridExport, TextAndCsvKeepFormulaLikeTextsAsText) {
    // A spreadsheet program opens either file; a name such as "=1+1" must not become a formula.
    ExportTable table;
    table.columns = {{"=标题", false, ""}, {"面试得分", true, "0.00"}};
    // Each sample begins with a character that a spreadsheet program would treat as the start of a
    // formula, except the Chinese name.
    const std::vector<std::string> texts = {"=1+1", "+1", "-x", "@SUM(A1)", "张三"};
    for (const auto &text : texts)
        table.rows.push_back({text, "-3.50"});
    // Every sample except the Chinese name is expected back with a leading apostrophe.
    const auto guarded = [](const std::string &text) { return text == "张三" ? text : "'" + text; };

    // The first three bytes are the byte-order mark checked in the CSV test, so they are skipped.
    const std::vector<std::vector<std::string>> csv = parseCsv(CsvExport(table).substr(3));
    std::istringstream in(TextExport(table));
    std::vector<std::vector<std::string>> txt;
    // The text export is parsed by splitting lines at LF and cells at tabs.
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');)
            cells.push_back(cell);
        txt.push_back(cells);
    }
    // The CSV and text results must meet the same expectations, so both formats guard in the same
    // way.
    const std::vector<std::vector<std::string>> *files[] = {&csv, &txt};
    for (const auto *file : files) {
        ASSERT_EQ(file->size(), texts.size() + 1);
        // The header is guarded too, since its text begins with "=".
        EXPECT_EQ((*file)[0][0], "'=标题");
        for (std::size_t r = 0; r < texts.size(); ++r) {
            EXPECT_EQ((*file)[r + 1][0], guarded(texts[r])) << r;
            // The numeric column keeps "-3.50" without an apostrophe, despite the leading minus.
            EXPECT_EQ((*file)[r + 1][1], "-3.50") << "a negative number stays a number";
        }
    }
}

// The right edges (\cellx) of the first table row of a rich-text file, in twips.
std::vector<int> rtfEdges(const std::string &rtf) {
    std::vector<int> edges;
    // rowEnd is the first \pard after the first \trowd, so only the first row's \cellx values are
    // collected.
    const std::size_t rowEnd = rtf.find("\\pard", rtf.find("\\trowd"));
    for (std::size_t at = rtf.find("\\cellx"); at < rowEnd; at = rtf.find("\\cellx", at + 1))
        edges.push_back(std::stoi(rtf.substr(at + 6)));
    return edges;
}

TEST(GridExport, RichTextColumnsKeepTheGridsWidthsWithinThePage) {
    ExportTable narrow;
    narrow.columns = {
        {"姓名", false, "", 120}, {"笔试得分", true, "0.00", 60}, {"总排名", false, "", 30}};
    narrow.rows = {{"张三", "85.50", "1"}};
    const std::string portrait = RtfExport(narrow);
    // 120, 60 and 30 pixels at 15 twips give 1800, 1800+900 = 2700 and 2700+450 = 3150.
    EXPECT_EQ(rtfEdges(portrait), (std::vector<int>{1800, 2700, 3150})) << "15 twips a pixel";
    EXPECT_NE(portrait.find("\\paperw11906\\paperh16838"), std::string::npos);
    // \fs counts half-points, so \fs20 is a 10-point font.
    EXPECT_NE(portrait.find("\\fs20"), std::string::npos);

    // Seventeen columns as the results grid of seven judges: wider than A4 even turned.
    ExportTable wide;
    for (int c = 0; c < 17; ++c)
        wide.columns.push_back({"列" + std::to_string(c), c > 2, "0.00", c == 2 ? 100 : 60});
    wide.rows.push_back(std::vector<std::string>(17, "85.50"));
    const std::string rtf = RtfExport(wide);
    EXPECT_NE(rtf.find("\\paperw16838\\paperh11906\\landscape"), std::string::npos);
    const std::vector<int> edges = rtfEdges(rtf);
    ASSERT_EQ(edges.size(), 17u);
    // The upper bound is the usable width; the lower bound allows about one twip of rounding per
    // column.
    EXPECT_LE(edges.back(), 16838 - 2 * 1134) << "within the margins";
    EXPECT_GE(edges.back(), 16838 - 2 * 1134 - 17);
    const int first = edges[0], third = edges[2] - edges[1];
    // Scaling must keep the third column about 100/60 times as wide as the first.
    EXPECT_NEAR(third, first * 100.0 / 60.0, 2.0) << "widths in the grid's proportions";
    // Finds the first font size after the first cell paragraph, which must now be below the usual
    // \fs20.
    const std::size_t size = rtf.find("\\fs", rtf.find("\\pard\\intbl"));
    EXPECT_LT(std::stoi(rtf.substr(size + 3)), 20) << "the font shrinks with the columns";
}

TEST(GridExport, WebPageEscapesEveryText) {
    const ExportTable table = trickyTable();
    const std::string html = HtmlExport(table);
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
    // No raw <b> may remain, so the markup in the cells was escaped.
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    // The entity that is already in the text is escaped again, so it shows literally in the page.
    EXPECT_NE(html.find("<td>&lt;b&gt;&amp;amp;&lt;/b&gt;</td>"), std::string::npos);
    EXPECT_NE(html.find("<td>say &quot;hi&quot;</td>"), std::string::npos);
    EXPECT_NE(html.find("<th>备注&quot;x&quot;</th>"), std::string::npos);
    EXPECT_NE(html.find("line1<br>line2"), std::string::npos);
    // Every row has one cell per column.
    std::size_t cellsOpened = 0;
    // Counts every "<td" occurrence; header cells are <th>, so only body cells are counted.
    for (std::size_t at = 0; (at = html.find("<td", at)) != std::string::npos; ++at)
        ++cellsOpened;
    EXPECT_EQ(cellsOpened, table.rows.size() * table.columns.size());
}

TEST(GridExport, TextIsTabSeparatedOneLinePerRecord) {
    const ExportTable table = trickyTable();
    std::istringstream in(TextExport(table));
    std::string line;
    std::size_t lines = 0;
    while (std::getline(in, line)) {
        // Two tabs per line for three columns, so the tab and the line break inside cells must be
        // replaced; the exact-bytes test shows that each becomes a space.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << line;
        ++lines;
    }
    // One line per record plus the header, which holds only because the line breaks in cells were
    // replaced.
    EXPECT_EQ(lines, table.rows.size() + 1);
}

TEST(GridExport, RichTextWritesChineseAsUnicodeEscapes) {
    const ExportTable table = trickyTable();
    const std::string rtf = RtfExport(table);
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
    EXPECT_NE(rtf.find("\\u24352?\\u19977?"), std::string::npos) << "张三";
    EXPECT_NE(rtf.find("\\u-10176?\\u-9216?"), std::string::npos) << "U+20000 as a surrogate pair";
    for (const char c : rtf)
        EXPECT_LT(static_cast<unsigned char>(c), 0x80u) << "plain ASCII file";
    // Balanced braces mean the braces inside cell texts were escaped.
    EXPECT_EQ(std::count(rtf.begin(), rtf.end(), '{'), std::count(rtf.begin(), rtf.end(), '}'));
    std::size_t rows = 0;
    // Counts each "\row" control word, one for the header and one for every record; "\trowd" does
    // not match because its backslash is followed by t.
    for (std::size_t at = 0; (at = rtf.find("\\row", at)) != std::string::npos; ++at)
        ++rows;
    EXPECT_EQ(rows, table.rows.size() + 1);
}

TEST(GridExport, UnwritableTargetSaysWhyAndLeavesNothing) {
    test::TempDir dir;
    // A folder that does not exist (root, which runs CI, may write into read-only folders).
    const fs::path missing = fs::path(dir.path()) / "不存在" / "a";
    for (auto format : {ExportFormat::Spreadsheet, ExportFormat::Csv, ExportFormat::RichText}) {
        const Status status = WriteExport(trickyTable(), format, missing.string());
        ASSERT_FALSE(status.ok());
        // The message quotes the full chosen path and names the reason.
        EXPECT_EQ(status.error(), "无法写入文件“" + missing.string() + "”：文件夹不存在");
    }
    // The folder stays empty, so no partial or temporary file is left after a failure.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(GridExport, FailedWriteKeepsTheEarlierFile) {
    test::TempDir dir;
    const fs::path file = fs::path(dir.path()) / "a.csv";
    { std::ofstream(file) << "earlier"; }
    // A folder of that name where the temporary file would go cannot be, so make the rename
    // fail instead: the target is a non-empty folder.
    const fs::path blocked = fs::path(dir.path()) / "b.csv";
    // b.csv is a non-empty folder, so replacing it with the finished file cannot succeed.
    fs::create_directories(blocked / "inside");
    EXPECT_FALSE(WriteExport(trickyTable(), ExportFormat::Csv, blocked.string()).ok());
    // The blocking folder and its contents survive the failed write.
    EXPECT_TRUE(fs::is_directory(blocked / "inside"));
    for (const auto &entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().string().find(".part-"), std::string::npos) << entry.path();
    ASSERT_TRUE(WriteExport(trickyTable(), ExportFormat::Csv, file.string()));
    // A later write to a plain file replaces its earlier content.
    EXPECT_NE(readFile(file), "earlier");
}

// Byte for byte what each text format writes for a small table of awkward cells (blanks at the
// ends, line breaks, a tab, markup, RTF braces, a broken UTF-8 byte, a character beyond the basic
// plane, a control character, formula-like texts, a short row): the files written before must
// stay the same.
ExportTable awkwardTable() {
    ExportTable table;
    // Widths of 0, 30 and 400 pixels; the third row has only two cells, which makes it a short
    // row.
    table.columns = {{"名\"称", false, "", 0}, {"分", true, "0.00", 30}, {"备,注", false, "", 400}};
    table.rows = {{" 王\r\n五 ", "85.13", "=1+1"},
                  {"a\tb{c}\\", "-3.00", "bad\xC3(\xF0\x9F\x98\x80\x01"},
                  {"<&'>", "1,375.60"},
                  {"-x", "+5", "say \"hi\" "}};
    return table;
}

TEST(GridExport, TextFormatsWriteExactlyTheseBytes) {
    const ExportTable table = awkwardTable();
    // Numeric cells are right-aligned; quotes and apostrophes become entities, tabs and the broken
    // byte pass through, and the short row gets an empty last <td>.
    EXPECT_EQ(HtmlExport(table),
              "<!DOCTYPE html>\n"
              "<html>\n"
              "<head>\n"
              "<meta charset=\"utf-8\">\n"
              "<title></title>\n"
              "</head>\n"
              "<body>\n"
              "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\n"
              "<thead>\n"
              "<tr><th>\xE5\x90\x8D&quot;\xE7\xA7\xB0</th><th>\xE5\x88\x86</th><th>\xE5\xA4\x87,"
              "\xE6\xB3\xA8</th></tr>\n"
              "</thead>\n"
              "<tbody>\n"
              "<tr><td> \xE7\x8E\x8B<br>\xE4\xBA\x94 </td><td align=\"right\">85.13</td><td>=1+1"
              "</td></tr>\n"
              "<tr><td>a\tb{c}\\</td><td align=\"right\">-3.00</td><td>bad\xC3(\xF0\x9F\x98\x80\x01"
              "</td></tr>\n"
              "<tr><td>&lt;&amp;&#39;&gt;</td><td align=\"right\">1,375.60</td><td></td></tr>\n"
              "<tr><td>-x</td><td align=\"right\">+5</td><td>say &quot;hi&quot; </td></tr>\n"
              "</tbody>\n"
              "</table>\n"
              "</body>\n"
              "</html>\n");
    // CR and LF each become a space, so " 王\r\n五 " turns into two spaces between the characters.
    // The tab becomes a space too; "=1+1" and "-x" gain an apostrophe, while "+5" in the numeric
    // column does not.
    EXPECT_EQ(TextExport(table),
              "\xE5\x90\x8D\"\xE7\xA7\xB0\t\xE5\x88\x86\t\xE5\xA4\x87,\xE6\xB3\xA8\n"
              " \xE7\x8E\x8B  \xE4\xBA\x94 \t85.13\t'=1+1\n"
              "a b{c}\\\t-3.00\tbad\xC3(\xF0\x9F\x98\x80\x01\n"
              "<&'>\t1,375.60\t\n"
              "'-x\t+5\tsay \"hi\" \n");
    // Fields with a quote, comma or line break are quoted and their quotes doubled, so "1,375.60"
    // is quoted but the tab field is not. The short row ends in an empty field, and every record
    // ends in CRLF.
    EXPECT_EQ(CsvExport(table),
              "\xEF\xBB\xBF\"\xE5\x90\x8D\"\"\xE7\xA7\xB0\",\xE5\x88\x86,\"\xE5\xA4\x87,\xE6\xB3"
              "\xA8\"\r\n"
              "\" \xE7\x8E\x8B\r\n"
              "\xE4\xBA\x94 \",85.13,'=1+1\r\n"
              "a\tb{c}\\,-3.00,bad\xC3(\xF0\x9F\x98\x80\x01\r\n"
              "<&'>,\"1,375.60\",\r\n"
              "'-x,+5,\"say \"\"hi\"\" \"\r\n");
    // The cells' layout once per row: each cell draws its top and left border, the row's last
    // cell also its right one and the table's last row also the bottom ones; the paragraph and
    // font once per row, kept by every cell.
    const std::string row =
        "\\trowd\\trgaph60\\trleft0"
        "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\cellx960"
        "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\cellx1410"
        "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10\\cellx7410\n"
        "\\pard\\intbl\\qc\\f0\\fs20 ";
    // The final row adds bottom borders to each cell.
    const std::string lastRow =
        "\\trowd\\trgaph60\\trleft0"
        "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10\\cellx960"
        "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10\\cellx1410"
        "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10"
        "\\clbrdrr\\brdrs\\brdrw10\\cellx7410\n"
        "\\pard\\intbl\\qc\\f0\\fs20 ";
    // The zero-width column gets 960 twips; 30 pixels add 450 (1410) and 400 pixels add 6000
    // (7410). Header texts are bold. Tab, braces and backslash are escaped, one CRLF becomes a
    // single \line, the broken byte gets an escape of its own and the control character is
    // dropped.
    EXPECT_EQ(RtfExport(table),
              "{\\rtf1\\ansi\\ansicpg936\\deff0\\uc1\n"
              "{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}}\n"
              "\\paperw11906\\paperh16838\\margl1134\\margr1134\\margt1134\\margb1134\n" +
                  row +
                  "\\b \\u21517?\"\\u31216?\\b0\\cell \\b \\u20998?\\b0\\cell "
                  "\\b \\u22791?,\\u27880?\\b0\\cell \\row\n" +
                  row + " \\u29579?\\line \\u20116? \\cell 85.13\\cell =1+1\\cell \\row\n" + row +
                  "a\\tab b\\{c\\}\\\\\\cell -3.00\\cell "
                  "bad\\u-3?(\\u-10179?\\u-8704?\\cell \\row\n" +
                  row + "<&'>\\cell 1,375.60\\cell \\cell \\row\n" + lastRow +
                  "-x\\cell +5\\cell say \"hi\" \\cell \\row\n"
                  "\\pard\\par\n"
                  "}\n");
}

// A table large enough to be written in many blocks: the file holds what the export makes in
// memory, nothing lost or repeated at the blocks' edges.
ExportTable largeTable() {
    ExportTable table = awkwardTable();
    // The four awkward rows are repeated 6000 times, and appending the row number to the first
    // cell makes every row distinct.
    const std::vector<std::vector<std::string>> sample = table.rows;
    for (int r = 0; r < 6000; ++r) {
        auto row = sample[static_cast<std::size_t>(r) % sample.size()];
        row[0] += std::to_string(r);
        table.rows.push_back(std::move(row));
    }
    return table;
}

TEST(GridExport, FileWrittenInBlocksHoldsTheWholeExport) {
    test::TempDir dir;
    const ExportTable table = largeTable();
    const struct {
        ExportFormat format;
        std::string (*inMemory)(const ExportTable &);
    } cases[] = {{ExportFormat::WebPage, HtmlExport},
                 {ExportFormat::Text, TextExport},
                 {ExportFormat::Csv, CsvExport},
                 {ExportFormat::RichText, RtfExport}};
    for (const auto &c : cases) {
        const fs::path file = fs::path(dir.path()) / ("a." + ExportExtension(c.format));
        // The file name takes each format's own extension, so the spreadsheet format is not part
        // of this loop.
        ASSERT_TRUE(WriteExport(table, c.format, file.string()));
        const std::string expected = c.inMemory(table);
        EXPECT_GT(expected.size(), 131072u) << "more than two blocks";
        // EXPECT_TRUE on == reports only the file name on failure instead of printing two very
        // large strings.
        EXPECT_TRUE(readFile(file) == expected) << file;
    }
}

// A write that fails part way (here the file size limit) is reported, and the earlier file stays.
TEST(GridExport, WriteFailingPartWayIsReportedAndKeepsTheEarlierFile) {
    test::TempDir dir;
    const fs::path file = fs::path(dir.path()) / "a.htm";
    { std::ofstream(file) << "earlier"; }
    const ExportTable table = largeTable();
    struct rlimit before {};
    // The current file size limit is saved so it can be restored afterwards.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // With SIGXFSZ ignored, a write beyond the limit fails with an error instead of ending the
    // process.
    const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // 100000 bytes is below the size of each large export, all of which exceed 131072 bytes in the
    // block test, so every format fails part way.
    small.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::vector<Status> results;
    for (auto format :
         {ExportFormat::WebPage, ExportFormat::Text, ExportFormat::Csv, ExportFormat::RichText})
        results.push_back(WriteExport(table, format, file.string()));
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousSignal);
    for (const Status &status : results) {
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), "无法写入文件“" + file.string() + "”：文件太大");
    }
    // The earlier file is untouched by all four failed writes.
    EXPECT_EQ(readFile(file), "earlier");
    for (const auto &entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().string().find(".part-"), std::string::npos) << entry.path();
}

// The export's own two-decimal writer gives every number exactly the text the grid shows: ties
// of the binary value away from zero, values just beside a tie, no "-0.00", the largest values.
TEST(GridExport, ScoresAreWrittenWithTheGridsOwnTwoDecimals) {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.125,
                                  -0.125,
                                  0.375,
                                  2.675,
                                  1.005,
                                  0.005,
                                  0.015,
                                  -0.004,
                                  -0.005,
                                  99.995,
                                  85.125,
                                  -3.0,
                                  1375.6,
                                  1e-300,
                                  5e-324,
                                  0.0049999999999999999,
                                  std::nextafter(0.125, 0.0),
                                  std::nextafter(0.125, 1.0),
                                  999999999.875,
                                  -999999999.995,
                                  1e9 - 0.125,
                                  999999999999999.875,
                                  -999999999999999.875,
                                  1e15,
                                  123456789012345678.0};
    // The fixed seed makes the 600000 random values the same on every run.
    std::mt19937_64 rng(21);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // The random values span magnitudes from 10^-6 to 10^16.
    std::uniform_int_distribution<int> magnitude(-6, 16);
    std::uniform_int_distribution<int> eighths(-80000, 80000);
    for (int i = 0; i < 200000; ++i) {
        values.push_back(unit(rng) * std::pow(10.0, magnitude(rng)));
        // Multiples of 1/8 are exact in binary, so values such as 0.125 sit exactly halfway
        // between two-decimal texts.
        values.push_back(eighths(rng) / 8.0);    // exact ties among them
        values.push_back(eighths(rng) / 100.0);  // two-decimal values as stored
    }
    // One scratch buffer is reused for every call.
    std::string scratch;
    for (const double v : values)
        ASSERT_EQ(TwoDecimalText(v, scratch), store::FormatScore(v)) << std::hexfloat << v;
}

}  // namespace
}  // namespace corvane::gridkit
