#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "sheet/ApplicationPrinter.h"
#include "sheet/FontSubstitutions.h"
#include "sheet/PdfText.h"
#include "sheet/PrintGeometry.h"
#include "sheet/PrintSheet.h"
#include "sheet/SheetRenderer.h"
#include "tests/sheet/QtGTestPrint.h"

namespace corvane::sheet {
namespace {

// One printer dot per screen pixel keeps positions readable: the client grid starts at (20, 10)
// behind a 20-pixel header column and a 10-pixel header row.
class SheetRendererTest : public ::testing::Test {
protected:
    SheetRendererTest() {
        sheet.setColCount(3);
        sheet.setRowCount(2);
        sheet.setColDefWidth(100);
        sheet.setRowDefHeight(50);
        sheet.setColWidth(-1, 20);
        sheet.setRowHeight(-1, 10);
        sheet.setPrintMargins(0, 0, 0, 0);
        metrics.dpiX = metrics.dpiY = 96;
        metrics.pageDots = QSize(400, 300);
    }

    QImage render(int page = 1) {
        QImage image(metrics.pageDots, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        drawPage(painter, sheet, PrintGeometry(sheet, metrics), page);
        return image;
    }

    // Bounding box of the pixels darker than mid-grey inside a rectangle.
    static QRect inkIn(const QImage &image, const QRect &area) {
        QRect ink;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (qGray(image.pixel(x, y)) < 128) {
                    ink |= QRect(x, y, 1, 1);
                }
            }
        }
        return ink;
    }

    ApplicationPrinter printer;
    PrintSheet sheet{printer};
    PrinterMetrics metrics;
};

TEST_F(SheetRendererTest, DrawsFillsAndLinesButNoGridOrHeaderFrames) {
    sheet.cellAt(0, 0).setColor(Qt::yellow);
    sheet.cellAt(1, 0).setBorders(CellBorder::thin());
    sheet.cellAt(2, 1).setBorder(BorderSide::sBottom, CellBorder{3, Qt::blue});

    const QImage image = render();

    EXPECT_EQ(image.pixelColor(60, 30), QColor(Qt::yellow));
    // Header bands print blank; a line lies on the last dot before its boundary, so the top
    // edge of the first row is the header row's last dot.
    EXPECT_EQ(inkIn(image, QRect(0, 0, 400, 9)), QRect());
    EXPECT_EQ(inkIn(image, QRect(0, 0, 19, 300)), QRect());
    // The ruled cell (1, 0) spans dots 120 to 219 and 10 to 59.
    EXPECT_EQ(inkIn(image, QRect(100, 20, 140, 30)), QRect(119, 20, 101, 30));
    EXPECT_EQ(inkIn(image, QRect(120, 20, 99, 30)), QRect());
    for (int y : {9, 59}) {
        EXPECT_EQ(image.pixelColor(170, y), QColor(Qt::black)) << y;
    }
    EXPECT_EQ(image.pixelColor(170, 10), QColor(Qt::white));
    // No light grid lines between unruled cells.
    EXPECT_EQ(inkIn(image, QRect(20, 62, 98, 40)), QRect());
    // A three-dot line is three dots wide, in its colour.
    EXPECT_EQ(image.pixelColor(270, 109), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(270, 108), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(270, 110), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(270, 111), QColor(Qt::white));
}

TEST_F(SheetRendererTest, TextStaysInsideItsCellUnlessMerged) {
    SheetCell &cell = sheet.cellAt(0, 0);
    cell.setText(QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWWWW"));
    cell.setFontSize(14);
    cell.setHorzAlign(HorzAlign::haLeft);
    cell.setWrapMode(WrapMode::wmClip);

    EXPECT_EQ(inkIn(render(), QRect(120, 10, 100, 50)), QRect());
    cell.setWidth(2);
    EXPECT_NE(inkIn(render(), QRect(120, 10, 100, 50)), QRect());
}

TEST_F(SheetRendererTest, AlignsTextInItsCell) {
    sheet.setColCount(1);
    sheet.setColWidth(0, 360);
    sheet.setRowHeight(0, 240);
    const QRect cellRect(20, 10, 360, 240);
    struct Case {
        HorzAlign horz;
        VertAlign vert;
        int column;  // which third of the cell holds the text
        int row;
    };
    const Case cases[] = {
        {HorzAlign::haLeft, VertAlign::vaTop, 0, 0},
        {HorzAlign::haCenter, VertAlign::vaCenter, 1, 1},
        {HorzAlign::haRight, VertAlign::vaBottom, 2, 2},
    };
    for (const Case &c : cases) {
        SheetCell &cell = sheet.cellAt(0, 0);
        cell.setText(QStringLiteral("XX"));
        cell.setFontSize(20);
        cell.setHorzAlign(c.horz);
        cell.setVertAlign(c.vert);
        const QPoint centre = inkIn(render(), cellRect).center();
        EXPECT_EQ((centre.x() - cellRect.left()) / 120, c.column) << c.column;
        EXPECT_EQ((centre.y() - cellRect.top()) / 80, c.row) << c.row;
    }
}

TEST_F(SheetRendererTest, IndentKeepsTextOffTheEdges) {
    SheetCell &cell = sheet.cellAt(0, 0);
    cell.setText(QStringLiteral("XX"));
    cell.setHorzAlign(HorzAlign::haLeft);
    cell.setIndent(15);
    EXPECT_GE(inkIn(render(), QRect(20, 10, 100, 50)).left(), 35);
}

TEST_F(SheetRendererTest, WrapsWordsAndBreaksAtLineEnds) {
    sheet.setRowHeight(0, 120);
    SheetCell &cell = sheet.cellAt(0, 0);
    cell.setFontSize(10);
    cell.setText(QStringLiteral("AAA\r\nBBB"));
    const int twoLines = inkIn(render(), QRect(20, 10, 100, 120)).height();
    cell.setText(QStringLiteral("AAA"));
    const int oneLine = inkIn(render(), QRect(20, 10, 100, 120)).height();
    EXPECT_GT(twoLines, oneLine + 5);

    cell.setText(QStringLiteral("AAAA BBBB CCCC DDDD EEEE"));
    EXPECT_GT(inkIn(render(), QRect(20, 10, 100, 120)).height(), oneLine + 5);
    cell.setWrapMode(WrapMode::wmClip);
    EXPECT_LT(inkIn(render(), QRect(20, 10, 100, 120)).height(), oneLine + 5);
}

// A wrapped label's own padding spaces print: only the spaces where a line breaks are dropped.
TEST_F(SheetRendererTest, WrappedTextKeepsItsPaddingSpaces) {
    const QRect cellRect(20, 10, 100, 50);
    SheetCell &cell = sheet.cellAt(0, 0);
    cell.setFontSize(10);
    cell.setWrapMode(WrapMode::wmWrapWords);
    cell.setHorzAlign(HorzAlign::haLeft);
    cell.setText(QStringLiteral("AB"));
    const QRect bare = inkIn(render(), cellRect);
    cell.setText(QStringLiteral("   AB"));
    EXPECT_GT(inkIn(render(), cellRect).left(), bare.left() + 3);

    cell.setHorzAlign(HorzAlign::haRight);
    cell.setText(QStringLiteral("AB"));
    const QRect right = inkIn(render(), cellRect);
    cell.setText(QStringLiteral("AB   "));
    EXPECT_LT(inkIn(render(), cellRect).right(), right.right() - 3);
}

// Darker-than-mid-grey pixels inside a rectangle.
int inkAmount(const QImage &image, const QRect &area) {
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ink += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        }
    }
    return ink;
}

// The preview draws the printer's page scaled down to the screen, as SheetPreview does. The
// sheet's 仿宋 face has no bold of its own: its bold is made up by the font engine, which the PDF
// keeps and a scaled screen drawing must keep too.
TEST_F(SheetRendererTest, BoldSurvivesTheScaledPreview) {
    registerFontSubstitutions();
    metrics.dpiX = metrics.dpiY = 600;
    metrics.pageDots = QSize(4000, 1000);
    sheet.setColDefWidth(300);
    sheet.setRowDefHeight(60);
    for (int col : {0, 1}) {
        SheetCell &cell = sheet.cellAt(col, 0);
        cell.setText(QStringLiteral("评委评分情况"));
        cell.setFontName(QStringLiteral("仿宋_GB2312"));
        cell.setFontSize(16);
        cell.setFontStyle(col == 1 ? FontStyles(FontStyle::Bold) : FontStyles());
    }
    for (const double zoom : {0.5, 1.0}) {
        QImage image(QSize(700, 100) * zoom, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.scale(zoom * 96 / 600, zoom * 96 / 600);
        drawPage(painter, sheet, PrintGeometry(sheet, metrics), 1);
        painter.end();
        const auto cellArea = [zoom](int left) {
            return QRectF(left * zoom, 10 * zoom, 300 * zoom, 60 * zoom).toRect();
        };
        const int regular = inkAmount(image, cellArea(20));
        const int bold = inkAmount(image, cellArea(320));
        EXPECT_GT(regular, 0) << zoom;
        EXPECT_GT(bold, regular * 6 / 5)
            << "zoom " << zoom << ": bold " << bold << ", regular " << regular;
    }
}

TEST_F(SheetRendererTest, PrintsTheChosenPagesAsOneJobNamedAfterTheTitle) {
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    if (pdftotext.isEmpty() || pdfinfo.isEmpty()) {
        GTEST_SKIP() << "poppler-utils not installed";
    }
    sheet.setRowCount(3);
    sheet.setRowDefHeight(2000);  // taller than a page: one row per page
    sheet.setTitle(QStringLiteral("DemoSheet"));
    for (int row = 0; row < 3; ++row) {
        sheet.cellAt(0, row).setText(QStringLiteral("ROW-%1").arg(row + 1));
    }
    QTemporaryDir dir;
    QPrinter pdf(QPrinter::HighResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    pdf.setResolution(600);
    pdf.setOutputFileName(dir.filePath(QStringLiteral("out.pdf")));

    ASSERT_TRUE(printPages(sheet, pdf, 2, 3));

    QProcess text;
    text.start(pdftotext, {pdf.outputFileName(), QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(300000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_FALSE(printed.contains(QStringLiteral("ROW-1")));
    EXPECT_TRUE(printed.contains(QStringLiteral("ROW-2")));
    EXPECT_TRUE(printed.contains(QStringLiteral("ROW-3")));
    QProcess info;
    info.start(pdfinfo, {pdf.outputFileName()});
    ASSERT_TRUE(info.waitForFinished(300000));
    const QString details = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(details.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))))
        << details.toStdString();
    EXPECT_TRUE(details.contains(QRegularExpression(QStringLiteral("Title:\\s+DemoSheet"))))
        << details.toStdString();
}

// The CJK faces share the glyphs of 目, 高, 民, 户 … with radicals of lower code point, and of the
// ideographic space with the em space. Whatever face prints them, pdftotext reads the characters
// that were printed, so the PDF can be searched and copied from.
TEST_F(SheetRendererTest, APrintedPdfGivesBackThePrintedCharacters) {
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty()) {
        GTEST_SKIP() << "poppler-utils not installed";
    }
    registerFontSubstitutions();
    const QString text = QStringLiteral("考试科目　最高分 民族 门户 〈龟〉");
    const char *faces[] = {"Noto Sans CJK SC", "Noto Serif CJK SC", "宋体", "仿宋_GB2312", "黑体"};
    sheet.setColCount(1);
    sheet.setRowCount(static_cast<int>(std::size(faces)) * 2);
    sheet.setColWidth(0, 600);
    sheet.setRowDefHeight(40);
    for (int k = 0; k < static_cast<int>(std::size(faces)); ++k) {
        for (int bold = 0; bold < 2; ++bold) {
            SheetCell &cell = sheet.cellAt(0, k * 2 + bold);
            cell.setText(text);
            cell.setFontName(QString::fromUtf8(faces[k]));
            cell.setFontSize(14);
            cell.setFontStyle(bold ? FontStyles(FontStyle::Bold) : FontStyles());
        }
    }
    QTemporaryDir dir;
    QPrinter pdf(QPrinter::HighResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    pdf.setResolution(600);
    pdf.setOutputFileName(dir.filePath(QStringLiteral("out.pdf")));
    ASSERT_TRUE(printPages(sheet, pdf, 1, 1));

    QProcess process;
    process.start(pdftotext, {pdf.outputFileName(), QStringLiteral("-")});
    ASSERT_TRUE(process.waitForFinished(300000));
    const QString printed = QString::fromUtf8(process.readAllStandardOutput());
    // The cell wraps the text; spaces and line breaks do not count.
    const QRegularExpression blank(QStringLiteral("[\\s\\x{3000}\\x{2003}]"));
    EXPECT_EQ(QString(printed).remove(blank).count(QString(text).remove(blank)),
              2 * static_cast<int>(std::size(faces)))
        << printed.toStdString();
}

TEST(PdfTextMap, RewritesSharedRadicalsInPlaceAndLeavesGlyphIdsAlone) {
    QByteArray pdf(
        "stream\n2 beginbfrange\n<0000> <0000> <0000>\n"
        "<2F6C> <0004> [<8003> <2F6C> <2FBC> <2003>]\nendbfrange\n"
        "1 beginbfchar\n<2F6C> <2EA0>\nendbfchar\nendcmap\n");
    const QByteArray before = pdf;
    EXPECT_EQ(RepairPdfTextMap(pdf), 4);
    EXPECT_EQ(pdf.size(), before.size());
    EXPECT_EQ(pdf, QByteArray("stream\n2 beginbfrange\n<0000> <0000> <0000>\n"
                              "<2F6C> <0004> [<8003> <76EE> <9AD8> <3000>]\nendbfrange\n"
                              "1 beginbfchar\n<2F6C> <6C11>\nendbfchar\nendcmap\n"));
    EXPECT_EQ(PreferredTextCode(u'A'), u'A');
    EXPECT_EQ(PreferredTextCode(u'目'), u'目');
}

}  // namespace
}  // namespace corvane::sheet
