// "打印表格" on a grid with records: the preview opens through the prompter on the grid's own
// sheet, and a print from it goes through the prompter's print dialog to the printer.
#include <gtest/gtest.h>

#include <QDialog>
#include <QFileInfo>
#include <QPrinter>
#include <QWidget>

#include "gridkit/GridCommands.h"
#include "gridkit/GridPrinting.h"
#include "gridkit/ResultsGrid.h"
#include "sheet/ApplicationPrinter.h"
#include "sheet/PrintGeometry.h"
#include "sheet/PrintSheet.h"
#include "sheet/SheetCell.h"
#include "sheet/SheetPreview.h"
#include "sheet/SheetPreviewWindow.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TempDir.h"

namespace corvane::gridkit {
namespace {

store::Recordset scores(int rows) {
    std::vector<store::Column> columns = {{"序号", "TEXT"}, {"姓名", "TEXT"}, {"面试得分", "REAL"}};
    std::vector<std::vector<store::Value>> values;
    for (int i = 0; i < rows; ++i) {
        values.push_back({QString::asprintf("%04d", i + 1).toStdString(),
                          "考生" + std::to_string(i + 1), 70.25 + i});
    }
    return store::Recordset(std::move(columns), std::move(values));
}

QString cellText(const sheet::PrintSheet &sheet, int col, int row) {
    const sheet::SheetCell *cell = sheet.findCell(col, row);
    return cell ? cell->text() : QString();
}

class GridPrintingTest : public ::testing::Test {
protected:
    void SetUp() override {
        grid.resize(600, 300);
        context.grid = &grid;
        context.window = &window;
        context.prompter = &prompter;
        context.gridIniPath = QString::fromStdString(dir.file("Grid.ini"));
    }

    test::TempDir dir;
    QWidget window;
    ResultsGrid grid;
    test::ScriptedPrompter prompter;
    GridCommandContext context;
};

TEST_F(GridPrintingTest, PreviewShowsTheGridsTitlesAndEveryRecordAsDisplayed) {
    grid.setRecordset(scores(60));
    bool looked = false;
    prompter.answerPreview([&](QDialog &dialog) {
        auto *preview = qobject_cast<sheet::SheetPreviewWindow *>(&dialog);
        ASSERT_NE(preview, nullptr);
        looked = true;
        EXPECT_TRUE(preview->isVisible());
        const sheet::PrintSheet *printed = preview->preview()->sheet();
        ASSERT_NE(printed, nullptr) << "the preview shows the grid's sheet while open";
        EXPECT_EQ(printed->colCount(), 3);
        EXPECT_EQ(printed->rowCount(), 60);
        EXPECT_EQ(cellText(*printed, 1, -1), QStringLiteral("姓名"));
        EXPECT_EQ(cellText(*printed, 2, -1), QStringLiteral("面试得分"));
        for (int row : {0, 59}) {
            EXPECT_EQ(cellText(*printed, 0, row), grid.displayText(row, 0));
            EXPECT_EQ(cellText(*printed, 1, row), grid.displayText(row, 1));
            EXPECT_EQ(cellText(*printed, 2, row), grid.displayText(row, 2));
        }
        EXPECT_EQ(cellText(*printed, 1, 59), QStringLiteral("考生60"));
        EXPECT_GE(preview->preview()->pageCount(), 2) << "60 records do not fit one page";
        EXPECT_EQ(preview->statusText(),
                  QStringLiteral("预览: 第 1 页 共 %1 页").arg(preview->preview()->pageCount()));
    });
    RunGridCommand(kTagPrint, context);
    EXPECT_TRUE(looked);
    ASSERT_EQ(prompter.shown().size(), 1);
    EXPECT_EQ(prompter.shown().front().kind, test::ScriptedPrompter::Kind::Preview);
}

TEST_F(GridPrintingTest, PrintFromThePreviewGoesThroughThePrintDialogToThePrinter) {
    grid.setRecordset(scores(3));
    const QString pdf = QString::fromStdString(dir.file("表格.pdf"));
    int offered = 0;
    prompter.answerPrint(
        [&](QPrinter &printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            return true;
        },
        ui::Prompter::PageRange{1, 1});
    prompter.answerPreview([&](QDialog &dialog) {
        auto &preview = static_cast<sheet::SheetPreviewWindow &>(dialog);
        offered = preview.preview()->pageCount();
        preview.print();
    });
    RunGridCommand(kTagPrint, context);
    EXPECT_EQ(offered, 1);
    EXPECT_EQ(prompter.offeredPages(), 1);
    EXPECT_GT(QFileInfo(pdf).size(), 0) << "the page went to the printer";
    // Only the preview and its print dialog: no report of a failed print.
    ASSERT_EQ(prompter.shown().size(), 2);
    EXPECT_EQ(prompter.shown()[1].kind, test::ScriptedPrompter::Kind::PrintDialog);
    sheet::ApplicationPrinter::shared().printer().setOutputFileName(QString());
}

store::Recordset wide(int columns) {
    std::vector<store::Column> fields;
    std::vector<store::Value> row;
    for (int c = 0; c < columns; ++c) {
        fields.push_back({"列" + std::to_string(c + 1), "REAL"});
        row.emplace_back(80.5 + c);
    }
    // Two rows built by the vector's own copy: g++ 12 warns on the same copies made from an
    // initializer list.
    std::vector<std::vector<store::Value>> rows(2, row);
    return store::Recordset(std::move(fields), std::move(rows));
}

// The table fills the paper's width in the largest type it can: a narrow grid at full size, a
// results grid of 17 columns on landscape paper, and one too wide even for that at 6-point type,
// its further columns on further pages.
TEST_F(GridPrintingTest, TableFillsThePaperWidthInTheLargestTypeNeverBelowSixPoints) {
    struct Case {
        int columns;
        sheet::Orientation orientation;
        int leastScale, mostScale;  // percent of the 10-point type
        bool onePageWide;
    };
    const Case cases[] = {{3, sheet::Orientation::poPortrait, 100, 100, true},
                          {17, sheet::Orientation::poLandscape, 80, 95, true},
                          {40, sheet::Orientation::poLandscape, 60, 60, false}};
    sheet::ApplicationPrinter printer;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.columns);
        grid.setRecordset(wide(c.columns));
        for (int position = 0; position < c.columns; ++position)
            grid.setColumnWidth(position, 70);
        sheet::PrintSheet printable(printer);
        FillGridSheet(printable, grid, {});
        EXPECT_EQ(printable.orientation(), c.orientation);
        EXPECT_GE(printable.printScale(), c.leastScale);
        EXPECT_LE(printable.printScale(), c.mostScale);
        const sheet::PrintGeometry geometry(printable, printer.metrics());
        EXPECT_EQ(geometry.pageCols().size() == 1, c.onePageWide);
        // Margins of about 10 mm: the printable width is most of the paper's.
        EXPECT_GT(geometry.area().width(), 0.9 * printer.metrics().pageDots.width());
        if (c.onePageWide && c.columns > 3) {
            int used = 0;
            for (int col = 0; col < printable.colCount(); ++col)
                used += geometry.colDots(col);
            EXPECT_GT(used, 0.97 * geometry.area().width());
        }
    }
}

}  // namespace
}  // namespace corvane::gridkit
