/*
 * Drives SheetPreviewWindow over a three-page sheet. Its named actions page through the preview,
 * switch between fit and full-size zoom, open the margins and page setup dialogs, print and close.
 * A ScriptedPrompter answers the print and page setup prompts from queued answers and records the
 * messages shown, so each test scripts the operator's choices before triggering an action. The
 * status text reports the page shown and the page count, and it follows each repagination,
 * including one caused by changing the printer directly.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPrinter>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>

#include "sheet/ApplicationPrinter.h"
#include "sheet/MarginsDialog.h"
#include "sheet/PrintSheet.h"
#include "sheet/SheetPreview.h"
#include "sheet/SheetPreviewWindow.h"
#include "tests/sheet/QtGTestPrint.h"
#include "tests/support/ScriptedPrompter.h"

namespace corvane::sheet {
namespace {

using ui::Prompter;

// Three rows, each taller than any page, give three pages on whatever printer runs the test.
class SheetPreviewWindowTest : public ::testing::Test {
protected:
    SheetPreviewWindowTest() {
        sheet.setColCount(2);
        sheet.setRowCount(3);
        sheet.setRowDefHeight(3000);
        // The margins dialog test expects exactly these values back.
        sheet.setPrintMargins(5, 5, 0, 0);
        window.resize(800, 600);
        window.show();
    }

    // Looks an action up by its object name among the window's children.
    QAction *action(const char *name) {
        return window.findChild<QAction *>(QString::fromLatin1(name));
    }

    template <class Dialog>
    Dialog *openDialog() {
        // Runs pending events first, so work left by the triggered action has run before the
        // search.
        QApplication::processEvents();
        return window.findChild<Dialog *>();
    }

    // Members are built in declaration order, so the window receives an already built sheet and
    // prompter and is destroyed before them.
    test::ScriptedPrompter prompter;
    ApplicationPrinter printer;
    PrintSheet sheet{printer};
    SheetPreviewWindow window{sheet, prompter};
};

TEST_F(SheetPreviewWindowTest, OpensAttachedOnPageOneWithItsCaption) {
    EXPECT_EQ(window.windowTitle(), QStringLiteral("表格打印预览"));
    EXPECT_TRUE(window.isModal());
    EXPECT_EQ(window.preview()->sheet(), &sheet);
    EXPECT_TRUE(window.preview()->fitMode());
    EXPECT_EQ(window.statusText(), QStringLiteral("预览: 第 1 页 共 3 页"));
    QStringList captions;
    for (QAction *a : window.findChildren<QAction *>()) {
        if (!a->objectName().isEmpty()) {
            captions << a->text();
        }
    }
    // Only actions with an object name are gathered, in child order, and both the captions and
    // their order must match.
    EXPECT_EQ(captions, (QStringList{"下一页", "上一页", "缩放", "打印", "页面设置", "边界行高列宽",
                                     "关闭"}));
}

// Without a window manager nothing maximises the window: it opens over the screen's free area by
// itself, not at its size hint.
TEST(SheetPreviewWindowSize, OpensOverTheScreensFreeArea) {
    test::ScriptedPrompter prompter;
    ApplicationPrinter printer;
    PrintSheet sheet{printer};
    SheetPreviewWindow window{sheet, prompter};
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window.geometry(), area);
    // Each lower bound is capped by the screen's free area, so a smaller screen still passes.
    EXPECT_GE(window.width(), std::min(900, area.width()));
    EXPECT_GE(window.height(), std::min(650, area.height()));
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
}

TEST_F(SheetPreviewWindowTest, PageButtonsFollowThePageShown) {
    struct Step {
        const char *press;
        int page;
        bool next;
        bool prior;
    };
    // A null press only checks the state on opening; next is disabled on the last page and prior
    // on the first.
    const Step steps[] = {
        {nullptr, 1, true, false},
        {"next", 2, true, true},
        {"next", 3, false, true},
        {"prior", 2, true, true},
    };
    for (const Step &s : steps) {
        if (s.press) {
            action(s.press)->trigger();
        }
        EXPECT_EQ(window.preview()->page(), s.page);
        EXPECT_EQ(action("next")->isEnabled(), s.next) << s.page;
        EXPECT_EQ(action("prior")->isEnabled(), s.prior) << s.page;
    }
    // Page 9 lies past the end and is shown as page 3, the last.
    window.preview()->setPage(9);
    EXPECT_EQ(window.statusText(), QStringLiteral("预览: 第 3 页 共 3 页"));
}

TEST_F(SheetPreviewWindowTest, ZoomAndAClickSwitchBetweenFitAndFullSize) {
    // Fit mode picks its own scale from the window size, so the test only bounds it.
    const int fitScale = window.preview()->scale();
    EXPECT_GE(fitScale, 25);
    EXPECT_LT(fitScale, 100);  // an A4 page does not fit 600 pixels at full size
    action("zoom")->trigger();
    EXPECT_FALSE(window.preview()->fitMode());
    EXPECT_EQ(window.preview()->scale(), 100);

    QWidget *viewport = window.preview()->viewport();
    // The point is mid-width and 40 pixels down; a left press there at full size returns to fit
    // mode with the scale it had before zooming.
    const QPointF onPage(viewport->width() / 2.0, 40);
    QMouseEvent click(QEvent::MouseButtonPress, onPage, viewport->mapToGlobal(onPage),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &click);
    EXPECT_TRUE(window.preview()->fitMode());
    EXPECT_EQ(window.preview()->scale(), fitScale);
}

TEST_F(SheetPreviewWindowTest, MarginsDialogOpensWithTheSheetsValuesAndWritesThemBack) {
    // A height distinct from the 3000 default shows that the dialog reads the sheet's row and not
    // the default.
    sheet.setRowHeight(0, 77);
    action("margins")->trigger();
    auto *dialog = openDialog<MarginsDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("页边界设定"));
    EXPECT_EQ(dialog->margins(), QMargins(5, 5, 0, 0));
    EXPECT_EQ(dialog->row(), 0);
    EXPECT_EQ(dialog->rowHeight(), 77);
    EXPECT_EQ(dialog->colWidth(), sheet.colWidth(0));

    dialog->findChild<QSpinBox *>(QStringLiteral("left"))->setValue(20);
    // Choosing row -1 and column 1 before editing makes the spin boxes write to them; the width of
    // 0 is stored as 1.
    dialog->setRow(-1);
    dialog->findChild<QSpinBox *>(QStringLiteral("rowHeight"))->setValue(40);
    dialog->setCol(1);
    dialog->findChild<QSpinBox *>(QStringLiteral("colWidth"))->setValue(0);
    dialog->accept();

    EXPECT_EQ(sheet.printMarginLeft(), 20);
    EXPECT_EQ(sheet.rowHeight(-1), 40);
    EXPECT_EQ(sheet.colWidth(1), 1);

    // The next opening remembers the row and column.
    action("margins")->trigger();
    QApplication::processEvents();
    // The dialog opened last is taken as the last one found.
    auto dialogs = window.findChildren<MarginsDialog *>();
    ASSERT_FALSE(dialogs.isEmpty());
    EXPECT_EQ(dialogs.back()->row(), -1);
    EXPECT_EQ(dialogs.back()->rowHeight(), 40);
    dialogs.back()->reject();
}

// The print dialog offers every page; OK prints the range chosen in it.
TEST_F(SheetPreviewWindowTest, PrintOffersEveryPageAndPrintsTheChosenRange) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("sheet.pdf"));
    // The scripted answer writes a PDF into the temporary folder and picks pages 2 to 3, while the
    // window must still offer all three pages.
    prompter.answerPrint(
        [&file](QPrinter &chosen) {
            chosen.setOutputFormat(QPrinter::PdfFormat);
            chosen.setOutputFileName(file);
            return true;
        },
        Prompter::PageRange{2, 3});
    printer.printer().setCopyCount(3);  // left by an earlier print
    action("print")->trigger();
    EXPECT_EQ(prompter.offeredPages(), 3);
    // After printing, the copy count reads 1, not the 3 set beforehand, and the file must have
    // content with no error message shown.
    EXPECT_EQ(printer.printer().copyCount(), 1);
    EXPECT_TRUE(QFileInfo(file).size() > 0);
    EXPECT_TRUE(prompter.texts().filter(QStringLiteral("打印错误")).isEmpty());
}

// A print that cannot reach its printer or file must be told, not taken for printed.
TEST_F(SheetPreviewWindowTest, AFailedPrintIsReported) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The subfolder is never created, so the PDF cannot be written there.
    const QString file = dir.filePath(QStringLiteral("missing/sheet.pdf"));
    prompter.answerPrint(
        [&file](QPrinter &chosen) {
            chosen.setOutputFormat(QPrinter::PdfFormat);
            chosen.setOutputFileName(file);
            return true;
        },
        Prompter::PageRange{1, 3});
    action("print")->trigger();
    ASSERT_EQ(prompter.shown().back().kind, test::ScriptedPrompter::Kind::Error);
    EXPECT_TRUE(prompter.lastText().startsWith(QStringLiteral("打印错误：")))
        << prompter.lastText().toStdString();
}

// What the operator picks in the page setup dialog reaches the printer, and the preview lays the
// sheet out again for it; a cancelled dialog changes nothing.
TEST_F(SheetPreviewWindowTest, PageSetupChoicesRepaginate) {
    // Ten 90-pixel columns (the header column included) fit one landscape page across but need
    // two portrait ones.
    sheet.setColCount(9);
    sheet.setRowCount(5);
    sheet.setColDefWidth(90);
    sheet.setRowDefHeight(100);
    printer.setOrientation(Orientation::poLandscape);
    EXPECT_EQ(window.statusText(), QStringLiteral("预览: 第 1 页 共 1 页"));

    const auto portrait = [](QPrinter &chosen) {
        chosen.setPageOrientation(QPageLayout::Portrait);
        return true;
    };
    // Answers are used in queue order. The first page setup is cancelled and must leave one page;
    // the second turns the page to portrait, where the columns need two pages across.
    prompter.answerPageSetup([](QPrinter &) { return false; });
    prompter.answerPageSetup(portrait);
    action("pageSetup")->trigger();
    EXPECT_EQ(window.statusText(), QStringLiteral("预览: 第 1 页 共 1 页"));
    action("pageSetup")->trigger();
    EXPECT_EQ(printer.orientation(), Orientation::poPortrait);
    EXPECT_EQ(window.statusText(), QStringLiteral("预览: 第 1 页 共 2 页"));
}

TEST_F(SheetPreviewWindowTest, RedrawsWhenThePrinterChanges) {
    sheet.setRowDefHeight(150);  // every row on one landscape page
    // No action is triggered, so the status text must change on the orientation change alone.
    printer.setOrientation(Orientation::poLandscape);
    EXPECT_EQ(window.statusText(), QStringLiteral("预览: 第 1 页 共 1 页"));
}

TEST_F(SheetPreviewWindowTest, ClosingDetachesTheSheet) {
    // Closing hides the window and clears the preview's sheet pointer.
    action("close")->trigger();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.preview()->sheet(), nullptr);
}

}  // namespace
}  // namespace corvane::sheet
