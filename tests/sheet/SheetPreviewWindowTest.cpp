#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QSpinBox>
#include <QTemporaryDir>

#include "sheet/ApplicationPrinter.h"
#include "sheet/MarginsDialog.h"
#include "sheet/PrintSheet.h"
#include "sheet/SheetPreview.h"
#include "sheet/SheetPreviewWindow.h"
#include "tests/sheet/QtGTestPrint.h"

namespace corvane::sheet {
namespace {

// Three rows, each taller than any page, give three pages on whatever printer runs the test.
class SheetPreviewWindowTest : public ::testing::Test {
protected:
    SheetPreviewWindowTest() {
        sheet.setColCount(2);
        sheet.setRowCount(3);
        sheet.setRowDefHeight(3000);
        sheet.setPrintMargins(5, 5, 0, 0);
        window.resize(800, 600);
        window.show();
    }

    QAction *action(const char *name) {
        return window.findChild<QAction *>(QString::fromLatin1(name));
    }

    template <class Dialog>
    Dialog *openDialog() {
        QApplication::processEvents();
        return window.findChild<Dialog *>();
    }

    ApplicationPrinter printer;
    PrintSheet sheet{printer};
    SheetPreviewWindow window{sheet};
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
    EXPECT_EQ(captions, (QStringList{"下一页", "上一页", "缩放", "打印", "页面设置", "边界行高列宽",
                                     "关闭"}));
}

TEST_F(SheetPreviewWindowTest, PageButtonsFollowThePageShown) {
    struct Step {
        const char *press;
        int page;
        bool next;
        bool prior;
    };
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
    window.preview()->setPage(9);
    EXPECT_EQ(window.statusText(), QStringLiteral("预览: 第 3 页 共 3 页"));
}

TEST_F(SheetPreviewWindowTest, ZoomAndAClickSwitchBetweenFitAndFullSize) {
    const int fitScale = window.preview()->scale();
    EXPECT_GE(fitScale, 25);
    EXPECT_LT(fitScale, 100);  // an A4 page does not fit 600 pixels at full size
    action("zoom")->trigger();
    EXPECT_FALSE(window.preview()->fitMode());
    EXPECT_EQ(window.preview()->scale(), 100);

    QWidget *viewport = window.preview()->viewport();
    const QPointF onPage(viewport->width() / 2.0, 40);
    QMouseEvent click(QEvent::MouseButtonPress, onPage, viewport->mapToGlobal(onPage),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &click);
    EXPECT_TRUE(window.preview()->fitMode());
    EXPECT_EQ(window.preview()->scale(), fitScale);
}

TEST_F(SheetPreviewWindowTest, MarginsDialogOpensWithTheSheetsValuesAndWritesThemBack) {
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
    auto dialogs = window.findChildren<MarginsDialog *>();
    ASSERT_FALSE(dialogs.isEmpty());
    EXPECT_EQ(dialogs.back()->row(), -1);
    EXPECT_EQ(dialogs.back()->rowHeight(), 40);
    dialogs.back()->reject();
}

TEST_F(SheetPreviewWindowTest, PrintOffersOneCopyOfEveryPage) {
    action("print")->trigger();
    auto *dialog = openDialog<QPrintDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->minPage(), 1);
    EXPECT_EQ(dialog->maxPage(), 3);
    EXPECT_EQ(dialog->fromPage(), 1);
    EXPECT_EQ(dialog->toPage(), 3);
    EXPECT_EQ(printer.printer().copyCount(), 1);
    EXPECT_FALSE(dialog->testOption(QAbstractPrintDialog::PrintSelection));
    dialog->reject();
}

// A print that cannot reach its printer or file must be told, not taken for printed.
TEST_F(SheetPreviewWindowTest, AFailedPrintIsReported) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    printer.printer().setOutputFormat(QPrinter::PdfFormat);
    printer.printer().setOutputFileName(dir.filePath(QStringLiteral("missing/sheet.pdf")));
    QStringList reported;
    window.setErrorReporter([&reported](QWidget *, const QString &text) { reported << text; });
    action("print")->trigger();
    auto *dialog = openDialog<QPrintDialog>();
    ASSERT_NE(dialog, nullptr);
    emit dialog->finished(QDialog::Accepted);  // what OK in the print dialog leads to
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].startsWith(QStringLiteral("打印错误："))) << reported[0].toStdString();
    dialog->reject();
}

TEST_F(SheetPreviewWindowTest, RedrawsWhenThePrinterChanges) {
    sheet.setRowDefHeight(150);  // every row on one landscape page
    printer.setOrientation(Orientation::poLandscape);
    EXPECT_EQ(window.statusText(), QStringLiteral("预览: 第 1 页 共 1 页"));
}

TEST_F(SheetPreviewWindowTest, ClosingDetachesTheSheet) {
    action("close")->trigger();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.preview()->sheet(), nullptr);
}

}  // namespace
}  // namespace corvane::sheet
