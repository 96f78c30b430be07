// The grid menu's group statistics, export, chart and table printing, driven headless on a real
// results grid with the scripted prompter.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAction>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QComboBox>
#include <QFile>
#include <QLegend>
#include <QLegendMarker>
#include <QListWidget>
#include <QMenu>
#include <QPieSeries>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <filesystem>

#include "gridkit/ChartWindow.h"
#include "gridkit/GridCommands.h"
#include "gridkit/GridExportCommand.h"
#include "gridkit/GridPrinting.h"
#include "gridkit/GroupDialog.h"
#include "gridkit/RecordsetGridModel.h"
#include "gridkit/ResultsGrid.h"
#include "sheet/ApplicationPrinter.h"
#include "sheet/FontSubstitutions.h"
#include "sheet/PrintGeometry.h"
#include "sheet/PrintSheet.h"
#include "sheet/SheetRenderer.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TempDir.h"

namespace corvane::gridkit {
namespace {

using store::Value;

// The notes hold a comma with quotes, a leading = and angle brackets, so each export format must
// escape them. Each extra row i is numbered i + 5 (i = 0 gives 0005), is in subject 会计, scores 60
// + i % 30 and 70 + i % 20, and ranks i + 3.
store::Recordset results(int extraRows = 0) {
    std::vector<store::Column> columns = {
        {"序号", "TEXT"},     {"姓名", "TEXT"},        {"考试科目", "TEXT"}, {"笔试得分", "REAL"},
        {"面试得分", "REAL"}, {"面试排名", "INTEGER"}, {"备注", "TEXT"}};
    std::vector<std::vector<Value>> rows = {
        {"0001", "张三", "会计", 80.5, 85.25, 1, "a,\"b\""},
        {"0002", "李四", "会计", 70.0, 80.0, 2, "=1+1"},
        {"0003", "王五", "法律", 90.0, 75.5, 1, ""},
        {"0004", "赵六", "法律", 60.25, 70.0, 2, "<b>"},
    };
    for (int i = 0; i < extraRows; ++i) {
        // Eight bytes fit the four digits and the terminator; snprintf truncates rather than
        // overruns if a number grows longer.
        char number[8];
        std::snprintf(number, sizeof number, "%04d", i + 5);
        rows.push_back(
            {number, "考生" + std::to_string(i), "会计", 60.0 + i % 30, 70.0 + i % 20, i + 3, ""});
    }
    return store::Recordset(std::move(columns), std::move(rows));
}

// Unlike GridFixture, the grid has no parent window, and the context is filled field by field.
class GridToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        grid.resize(800, 400);
        grid.setRecordset(results());
        context.grid = &grid;
        context.window = &window;
        context.prompter = &prompter;
        context.gridIniPath = QString::fromStdString(dir.file("Grid.ini"));
    }

    std::string read(const std::string &path) {
        QFile file(QString::fromStdString(path));
        // EXPECT rather than ASSERT: a failed open is reported, and the test goes on comparing an
        // empty string.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
        return file.readAll().toStdString();
    }

    test::TempDir dir;
    QWidget window;
    ResultsGrid grid;
    test::ScriptedPrompter prompter;
    GridCommandContext context;
};

// Opens the grouping database read-only and reports whether sqlite_master lists an object named
// grp.
bool groupTableExists(const std::string &path) {
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE name = 'grp'", -1, &stmt,
                       nullptr);
    sqlite3_step(stmt);
    const bool exists = sqlite3_column_int(stmt, 0) > 0;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return exists;
}

// An ASSERT in a void helper returns only from the helper; the test goes on, but it is marked
// failed.
void tick(QListWidget *list, const QString &caption) {
    const auto items = list->findItems(caption, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << caption.toStdString();
    items.front()->setCheckState(Qt::Checked);
}

QStringList entries(QListWidget *list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

TEST_F(GridToolsTest, GroupsTheFilteredGridBySubjectAndTheResultCarriesTheMenu) {
    // A caption with quotes and a trailing from must come through grouping and CSV export
    // unchanged.
    grid.columnAt(grid.positionOfField("面试得分")).caption = QStringLiteral("面试\"得分\" from");
    // Editing columnAt directly needs columnsChanged so the grid picks up the new caption.
    grid.columnsChanged();
    GroupDialog *dialog = ShowGroupDialog(context);
    ASSERT_NE(dialog, nullptr);
    // Summary fields are the two REAL columns; all the others, the INTEGER rank included, can be
    // grouped on.
    EXPECT_EQ(entries(dialog->groupingList()),
              (QStringList{"序号", "姓名", "考试科目", "面试排名", "备注"}));
    EXPECT_EQ(entries(dialog->summaryList()), (QStringList{"笔试得分", "面试\"得分\" from"}));

    // A grouping column without a sum does nothing.
    tick(dialog->groupingList(), "考试科目");
    dialog->runGrouping();
    EXPECT_EQ(dialog->resultWindow(), nullptr);

    // "全选" then "全不选" leaves nothing ticked.
    dialog->findChild<QPushButton *>("btn3")->click();
    dialog->findChild<QPushButton *>("btn4")->click();
    tick(dialog->groupingList(), "考试科目");
    tick(dialog->summaryList(), "笔试得分");
    tick(dialog->summaryList(), "面试\"得分\" from");
    dialog->runGrouping();
    GroupResultWindow *result = dialog->resultWindow();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->windowTitle(), "分组统计后结果");
    ResultsGrid *grouped = result->grid();
    // Two subjects give two groups. The footer pairs the 记录数 label with that count.
    ASSERT_EQ(grouped->recordset().recordCount(), 2);
    EXPECT_EQ(grouped->columnAt(2).caption, "面试\"得分\" from");
    EXPECT_EQ(grouped->footerText(0), "记录数");
    EXPECT_EQ(grouped->footerText(1), "2");
    for (int position = 0; position < grouped->columnCount(); ++position)
        EXPECT_LE(grouped->columnWidth(position), 100);
    const std::string tmp = dir.file("tmpgrp.mdb");
    // The grouping database is expected in the same temporary directory as the ini path.
    EXPECT_TRUE(groupTableExists(tmp));

    // The result window's own menu exports the grouped result.
    ASSERT_EQ(result->menu()->actions().size(), 7);
    prompter.answerFile(QString::fromStdString(dir.file("分组")));
    // File type 3 is CSV; the name was given without extension, so .csv is added.
    prompter.answerFileType(3);
    result->menu()->actions().at(4)->trigger();
    const std::string csv = read(dir.file("分组.csv"));
    // In CSV, quotes inside a quoted field are doubled.
    EXPECT_NE(csv.find("考试科目,笔试得分,\"面试\"\"得分\"\" from\""), std::string::npos) << csv;
    // 会计 sums: 80.5 + 70.0 = 150.50 and 85.25 + 80.0 = 165.25.
    EXPECT_NE(csv.find("会计,150.50,165.25"), std::string::npos) << csv;

    // In a spreadsheet the sums are numbers shown with the separators, as in the main grid.
    const ExportTable groupedTable = ExportTableOf(*grouped);
    for (int c : {1, 2}) {
        EXPECT_TRUE(groupedTable.columns[static_cast<std::size_t>(c)].numeric) << c;
        EXPECT_EQ(groupedTable.columns[static_cast<std::size_t>(c)].numberFormat, "#,##0.00");
    }
    EXPECT_FALSE(groupedTable.columns[0].numeric);

    // Clicking btn3 closes the result window, and closing it drops the grp table.
    result->findChild<QPushButton *>("btn3")->click();
    EXPECT_FALSE(groupTableExists(tmp)) << "grp dropped when the window closes";

    // Only the records the grid shows are grouped.
    grid.recordset().setFilter(
        [](const std::vector<Value> &row) { return row[0].toText() != "0001"; });
    grid.datasetChanged();
    GroupDialog *again = ShowGroupDialog(context);
    tick(again->groupingList(), "考试科目");
    tick(again->summaryList(), "笔试得分");
    again->runGrouping();
    ASSERT_NE(again->resultWindow(), nullptr);
    const auto &rs = again->resultWindow()->grid()->recordset();
    for (int r = 0; r < rs.recordCount(); ++r) {
        if (rs.valueAt(r, 0).toText() == "会计") {
            // With 0001 left out, only the 70.0 score remains in 会计's sum.
            EXPECT_DOUBLE_EQ(rs.valueAt(r, 1).toDouble(), 70.0);
        }
    }
    again->resultWindow()->close();
}

TEST_F(GridToolsTest, ExportWritesTheShownColumnsAndRecordsAndOpensTheSpreadsheet) {
    // Hidden column, custom format and filter together: the export must honour all three.
    grid.setColumnVisible(grid.positionOfField("序号"), false);
    grid.columnAt(grid.positionOfField("笔试得分")).displayFormat = QStringLiteral("0.00");
    grid.columnsChanged();
    grid.recordset().setFilter(
        [](const std::vector<Value> &row) { return row[2].toText() == "会计"; });
    grid.datasetChanged();

    prompter.answerFile(QString::fromStdString(dir.file("成绩.xlsx")));
    RunGridCommand(kTagExport, context);
    // The export proposes 文件1 as the name and offers the filters from ExportFilters.
    EXPECT_EQ(prompter.lastProposed(), "文件1");
    EXPECT_EQ(prompter.lastFilters(), ExportFilters());
    EXPECT_TRUE(std::filesystem::exists(dir.file("成绩.xlsx")));
    // The answered name already ends in .xlsx, so no second extension is added.
    EXPECT_FALSE(std::filesystem::exists(dir.file("成绩.xlsx.xlsx")));
    // After writing, the exported file is handed to the prompter to open.
    EXPECT_EQ(prompter.openedFiles(), QStringList{QString::fromStdString(dir.file("成绩.xlsx"))});
    ASSERT_NE(WaitBox(), nullptr);
    EXPECT_TRUE(WaitBox()->isHidden()) << "the wait box is hidden after the export";

    const ExportTable table = ExportTableOf(grid);
    // Seven fields minus the hidden 序号 leave six; 笔试得分 is third, after 姓名 and 考试科目.
    ASSERT_EQ(table.columns.size(), 6u);
    EXPECT_EQ(table.columns[0].caption, "姓名");
    EXPECT_TRUE(table.columns[2].numeric);
    EXPECT_EQ(table.columns[2].numberFormat, "0.00");
    ASSERT_EQ(table.rows.size(), 2u);
    // Row 1 is the second 会计 record; 70.0 with format 0.00 gives 70.00.
    EXPECT_EQ(table.rows[1][2], "70.00");

    // A grid without records exports nothing and asks nothing.
    grid.recordset().setFilter([](const std::vector<Value> &) { return false; });
    grid.datasetChanged();
    RunGridCommand(kTagExport, context);
}

// The menu's export reads each cell from the dataset as it writes; its files hold exactly what a
// table of the cells as the grid displays them gives, whatever the value and the display format.
TEST_F(GridToolsTest, ExportWritesTheCellsAsTheGridDisplaysThem) {
    // The column types include an empty one, and values mix types (int in TEXT, text in REAL,
    // nulls), so formatting meets its edge cases.
    const std::vector<store::Column> columns = {{"名", "TEXT"},    {"分", "REAL"}, {"总", "REAL"},
                                                {"次", "INTEGER"}, {"备", "TEXT"}, {"算", ""},
                                                {"键", "TEXT"}};
    const std::vector<std::vector<Value>> rows = {
        {"张三,\"甲\"\n", 85.125, 1234567.5, 3, "85.125", 1.5, "k1"},
        {"=1+1", -0.001, -1234.0, Value(), "备注", Value(), "k2"},
        {Value(), Value(), Value(), 12, Value(), 7, "k3"},
        {Value(7), 70, Value("x"), Value(2.5), "", "t", "k4"}};
    grid.setRecordset(store::Recordset(columns, rows));
    grid.columnAt(1).displayFormat = QStringLiteral("0.00");
    grid.columnAt(2).displayFormat = QStringLiteral("###,##0.00");
    grid.columnAt(3).displayFormat = QStringLiteral("0");
    grid.columnAt(4).displayFormat = QStringLiteral("0.0");
    grid.columnsChanged();
    grid.setColumnWidth(6, 0);  // kept visible at width 0: never exported
    // Moving 算 to position 0 shifts 分 to 2 and 总 to 3, the positions checked below.
    grid.moveColumn(5, 0);

    // Every cell is replaced by the grid's display text. So the grid export must match WriteExport
    // on this table byte for byte, in each format.
    ExportTable expected = ExportTableOf(grid);
    ASSERT_EQ(expected.columns.size(), 6u);
    for (std::size_t row = 0; row < expected.rows.size(); ++row) {
        for (int position = 0; position < 6; ++position) {
            expected.rows[row][static_cast<std::size_t>(position)] =
                grid.displayText(static_cast<int>(row), position).toStdString();
        }
    }
    // 85.125 with format 0.00 gives 85.13; 1234567.5 with ###,##0.00 gives 1,234,567.50.
    EXPECT_EQ(expected.rows[0][2], "85.13");
    EXPECT_EQ(expected.rows[0][3], "1,234,567.50");
    for (auto format :
         {ExportFormat::WebPage, ExportFormat::Text, ExportFormat::Csv, ExportFormat::RichText}) {
        const std::string ours = dir.file("grid." + ExportExtension(format));
        const std::string table = dir.file("table." + ExportExtension(format));
        ASSERT_TRUE(WriteGridExport(grid, format, ours));
        ASSERT_TRUE(WriteExport(expected, format, table));
        EXPECT_EQ(read(ours), read(table)) << ExportExtension(format);
    }
}

TEST_F(GridToolsTest, ExportAndPrintLeaveOutTheColumnKeptAtWidthZero) {
    // The results page keeps the person key visible at width 0: the operator never sees it.
    const int key = grid.positionOfField("备注");
    // The zero-width 备注 and the hidden 序号 are both left out, leaving five of seven columns.
    grid.setColumnWidth(key, 0);
    grid.setColumnVisible(grid.positionOfField("序号"), false);
    for (int position = 0; position < grid.columnCount(); ++position) {
        if (position != key)
            grid.setColumnWidth(position, 40 + position * 10);
    }
    const ExportTable table = ExportTableOf(grid);
    std::vector<std::string> captions;
    for (const auto &column : table.columns) {
        captions.push_back(column.caption);
        const int position = grid.positionOfField(QString::fromStdString(column.caption));
        EXPECT_EQ(column.width, grid.columnWidth(position)) << column.caption;
    }
    EXPECT_EQ(captions,
              (std::vector<std::string>{"姓名", "考试科目", "笔试得分", "面试得分", "面试排名"}));
    EXPECT_EQ(table.rows.front().size(), 5u);

    sheet::ApplicationPrinter printer;
    sheet::PrintSheet printable(printer);
    FillGridSheet(printable, grid, QString());
    ASSERT_EQ(printable.colCount(), 5);
    QStringList printed;
    for (int c = 0; c < printable.colCount(); ++c)
        printed << printable.cellAt(c, -1).text();
    EXPECT_EQ(printed, (QStringList{"姓名", "考试科目", "笔试得分", "面试得分", "面试排名"}));
    // Column 4 is 面试排名; row 1, the second record, ranks 2.
    EXPECT_EQ(printable.cellAt(4, 1).text(), "2");
}

TEST(GroupResultFormat, SumsShowThousandsSeparatorsAndTwoDecimals) {
    EXPECT_EQ(FormatValue(Value(1234567.5), QStringLiteral("###,##0.00")), "1,234,567.50");
    // -1234.125 is exact in binary, and it rounds away from zero to -1,234.13.
    EXPECT_EQ(FormatValue(Value(-1234.125), QStringLiteral("###,##0.00")), "-1,234.13");
    EXPECT_EQ(FormatValue(Value(999.0), QStringLiteral("###,##0.00")), "999.00");
    EXPECT_EQ(FormatValue(Value(85.5), QStringLiteral("0.00")), "85.50");
}

TEST_F(GridToolsTest, ExportIntoAMissingFolderSaysWhyAndHidesTheWaitBox) {
    // The 没有 folder does not exist, so writing fails and a message must explain why.
    prompter.answerFile(QString::fromStdString(dir.file("没有/文件1")));
    prompter.answerFileType(1);
    RunGridCommand(kTagExport, context);
    ASSERT_FALSE(prompter.shown().isEmpty());
    EXPECT_TRUE(prompter.lastText().startsWith("导出数据失败：无法写入文件"))
        << prompter.lastText().toStdString();
    // The wait box is hidden on failure as well as on success.
    EXPECT_TRUE(WaitBox()->isHidden());
}

TEST_F(GridToolsTest, ChartDrawsTheDatasetInOrderUnderItsFilter) {
    grid.recordset().setFilter(
        [](const std::vector<Value> &row) { return row[0].toText() != "0002"; });
    grid.datasetChanged();
    ChartWindow chart(grid, prompter, QString());
    EXPECT_EQ(chart.labelBox()->itemText(0), "序号");
    // Only the two REAL fields are offered as values; the INTEGER rank is not.
    EXPECT_EQ(chart.valueBox()->count(), 2);
    chart.labelBox()->setCurrentText("姓名");
    chart.valueBox()->setCurrentText("面试得分");

    // A format chosen before the first build draws nothing.
    chart.chooseKind(ChartWindow::Kind::Pie);
    EXPECT_TRUE(chart.buildSuppressed());
    EXPECT_TRUE(chart.chart()->series().isEmpty());

    // BitBtn1 builds the chart, and from then on choosing a kind rebuilds it.
    chart.findChild<QPushButton *>("BitBtn1")->click();
    // The filtered-out 0002 row is skipped; the others keep dataset order.
    EXPECT_EQ(chart.pointLabels(), (QStringList{"张三", "王五", "赵六"}));
    EXPECT_EQ(chart.pointValues(), (std::vector<double>{85.25, 75.5, 70.0}));
    ASSERT_EQ(chart.chart()->series().size(), 1);
    EXPECT_EQ(qobject_cast<QPieSeries *>(chart.chart()->series().front())->count(), 3);

    chart.chooseKind(ChartWindow::Kind::Bar);
    auto *bars = qobject_cast<QBarSeries *>(chart.chart()->series().front());
    ASSERT_NE(bars, nullptr);
    EXPECT_EQ(bars->barSets().front()->count(), 3);
    EXPECT_DOUBLE_EQ(bars->barSets().front()->at(1), 75.5);
    for (auto kind : {ChartWindow::Kind::Area, ChartWindow::Kind::Line}) {
        chart.chooseKind(kind);
        EXPECT_EQ(chart.chart()->series().size(), 1);
    }

    // A blank label and an empty value field are each refused with their own message.
    chart.labelBox()->setEditText("  ");
    chart.buildChart();
    EXPECT_EQ(prompter.lastText(), "请录入标识字段");
    chart.labelBox()->setCurrentText("姓名");
    chart.valueBox()->setEditText("");
    chart.buildChart();
    EXPECT_EQ(prompter.lastText(), "请录入统计字段");
}

TEST_F(GridToolsTest, ChartGivesEveryRowItsOwnBarAndName) {
    // Names and subjects repeat; each row still gets one bar, in order, under its own label.
    std::vector<std::vector<Value>> rows;
    const char *names[] = {"张娟", "王伟", "张娟", "李强", "王伟"};
    for (int i = 0; i < 5; ++i) {
        // Names repeat (rows 0/2 and 1/4) and the subject changes after row 2. Values are 70 + 3i:
        // 70, 73, 76, 79, 82.
        rows.push_back({std::to_string(i + 1), names[i], i < 3 ? "科目A" : "科目B", 60.0 + i,
                        70.0 + i * 3, i + 1, ""});
    }
    grid.setRecordset(store::Recordset(results().columns(), std::move(rows)));
    ChartWindow chart(grid, prompter, QString());
    chart.valueBox()->setCurrentText("面试得分");
    const auto shownCategories = [&] {
        const auto axes = chart.chart()->axes(Qt::Horizontal);
        auto *axis = axes.isEmpty() ? nullptr : qobject_cast<QBarCategoryAxis *>(axes.front());
        QStringList texts;
        for (QString text : axis ? axis->categories() : QStringList())
            texts << text.remove(QChar(0x200B));  // the zero-width spaces do not show
        return texts;
    };
    const std::vector<double> values = {70, 73, 76, 79, 82};
    for (const char *label : {"姓名", "考试科目"}) {
        chart.labelBox()->setCurrentText(label);
        chart.findChild<QPushButton *>("BitBtn1")->click();
        auto *bars = qobject_cast<QBarSeries *>(chart.chart()->series().front());
        ASSERT_NE(bars, nullptr);
        ASSERT_EQ(bars->barSets().front()->count(), 5) << label;
        for (int i = 0; i < 5; ++i)
            EXPECT_DOUBLE_EQ(bars->barSets().front()->at(i), values[static_cast<std::size_t>(i)]);
        EXPECT_EQ(shownCategories(), chart.pointLabels()) << label;
        for (auto kind : {ChartWindow::Kind::Line, ChartWindow::Kind::Area}) {
            chart.chooseKind(kind);
            EXPECT_EQ(shownCategories(), chart.pointLabels()) << label;
        }
        chart.chooseKind(ChartWindow::Kind::Bar);
    }
    EXPECT_EQ(chart.pointLabels(), (QStringList{"科目A", "科目A", "科目A", "科目B", "科目B"}));

    // The pie's legend names each slice by its row's label.
    chart.labelBox()->setCurrentText("姓名");
    chart.chooseKind(ChartWindow::Kind::Pie);
    const auto markers = chart.chart()->legend()->markers();
    // The pie has one legend marker per row, in order, each starting with that row's name.
    ASSERT_EQ(markers.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(markers.at(i)->label().startsWith(QString::fromUtf8(names[i]))) << i;
    EXPECT_TRUE(chart.chart()->legend()->isVisible());
}

TEST_F(GridToolsTest, ChartPictureKeepsAnExtensionItAlreadyHas) {
    // Type 0 is BMP and 1 is PNG. The type's extension is added unless the name already ends in
    // it, in any case, so a.bmp with type 1 becomes a.bmp.png.
    EXPECT_EQ(CompletePictureName("/d/a.bmp", 0), "/d/a.bmp");
    EXPECT_EQ(CompletePictureName("/d/a.BMP", 0), "/d/a.BMP");
    EXPECT_EQ(CompletePictureName("/d/a", 0), "/d/a.bmp");
    EXPECT_EQ(CompletePictureName("/d/a.bmp", 1), "/d/a.bmp.png");

    ChartWindow chart(grid, prompter, QString());
    chart.resize(600, 400);
    chart.findChild<QPushButton *>("BitBtn1")->click();
    prompter.answerFile(QString::fromStdString(dir.file("图.bmp")));
    chart.exportChart();
    EXPECT_TRUE(std::filesystem::exists(dir.file("图.bmp")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("图.bmp.bmp")));
    // BMP files start with BM; a PNG's signature has PNG at bytes 1 to 3.
    EXPECT_EQ(read(dir.file("图.bmp")).substr(0, 2), "BM");
    prompter.answerFile(QString::fromStdString(dir.file("图")));
    prompter.answerFileType(1);
    chart.exportChart();
    EXPECT_EQ(read(dir.file("图.png")).substr(1, 3), "PNG");
    EXPECT_EQ(prompter.lastFilters(), (QStringList{"位图(BMP) (*.bmp)", "PNG图片 (*.png)"}));

    // A name typed with ".png" is a PNG picture even with the proposed BMP type left chosen.
    EXPECT_EQ(PictureTypeOf("/d/a.PNG", 0), 1);
    EXPECT_EQ(PictureTypeOf("/d/a.bmp", 1), 0);
    EXPECT_EQ(PictureTypeOf("/d/a.png.x", 1), 1);
    EXPECT_EQ(PictureTypeOf("/d/a", 0), 0);
    prompter.answerFile(QString::fromStdString(dir.file("图二.png")));
    chart.exportChart();
    EXPECT_FALSE(std::filesystem::exists(dir.file("图二.png.bmp")));
    EXPECT_EQ(read(dir.file("图二.png")).substr(1, 3), "PNG");
}

QString run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    // Waits up to five minutes; pdftotext output is read only after the process ends.
    process.waitForFinished(300000);
    // The CJK face maps some characters to their Kangxi radical forms; compare the plain forms.
    return QString::fromUtf8(process.readAllStandardOutput())
        .normalized(QString::NormalizationForm_KC);
}

TEST_F(GridToolsTest, TablePrintsOnSeveralPagesWithTheTitlesOnEach) {
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext not installed";
    // Font substitutions let the CJK titles render, so pdftotext can find them in the PDF.
    sheet::registerFontSubstitutions();
    grid.setRecordset(results(76));
    sheet::ApplicationPrinter printer;
    const std::string file = dir.file("table.pdf");
    printer.printer().setOutputFormat(QPrinter::PdfFormat);
    printer.printer().setOutputFileName(QString::fromStdString(file));
    // The metrics must be read again after switching to PDF output, so the geometry matches the
    // page actually printed.
    printer.refreshMetrics();
    sheet::PrintSheet printable(printer);
    FillGridSheet(printable, grid, QString());
    EXPECT_EQ(printable.colCount(), 7);
    // 4 fixed rows + 76 extra = 80 records, enough for at least two pages.
    EXPECT_EQ(printable.rowCount(), 80);
    const sheet::PrintGeometry geometry(printable, printer.metrics());
    EXPECT_EQ(geometry.pageCols().size(), 1u) << "every column on the paper's width";
    const int pages = geometry.pageCount();
    ASSERT_GE(pages, 2);
    ASSERT_TRUE(sheet::printPages(printable, printer.printer(), 1, pages));
    // Titles on both of the first two pages show that the header repeats on each page.
    for (int page = 1; page <= 2; ++page) {
        const QString text =
            run(pdftotext, {"-f", QString::number(page), "-l", QString::number(page),
                            QString::fromStdString(file), "-"});
        EXPECT_TRUE(text.contains("考试科目")) << "titles on page " << page;
        EXPECT_TRUE(text.contains("面试得分")) << "titles on page " << page;
    }
    const QString all = run(pdftotext, {QString::fromStdString(file), "-"});
    EXPECT_TRUE(all.contains("张三"));
    // 考生75 is the last extra row (i = 75), so it shows the whole table was printed.
    EXPECT_TRUE(all.contains("考生75"));

    // A grid wider than the paper is printed smaller.
    for (int position = 0; position < grid.columnCount(); ++position)
        grid.setColumnWidth(position, 200);
    FillGridSheet(printable, grid, QStringLiteral("成绩表"));
    EXPECT_LT(printable.printScale(), 100);
    EXPECT_EQ(sheet::PrintGeometry(printable, printer.metrics()).pageCols().size(), 1u);
}

}  // namespace
}  // namespace corvane::gridkit
