#pragma once

#include <QColor>
#include <QFlags>
#include <QString>

namespace corvane::sheet {

enum class HorzAlign { haLeft = 0, haRight = 1, haCenter = 2 };
enum class VertAlign { vaTop = 0, vaBottom = 1, vaCenter = 2 };
enum class WrapMode { wmClip = 0, wmEllipsis = 1, wmWrapWords = 2 };

// Marks a cell can carry; the program only ever clears csProtect.
enum class CellStyle {
    csHidden = 0x01,
    csProtect = 0x02,
    csReadOnly = 0x04,
    csNotify = 0x08,
    csExtHint = 0x10,
    csWriteNotify = 0x20,
};
Q_DECLARE_FLAGS(CellStyles, CellStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(CellStyles)

enum class FontStyle { Bold = 0x01, Italic = 0x02, Underline = 0x04, StrikeOut = 0x08 };
Q_DECLARE_FLAGS(FontStyles, FontStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(FontStyles)

enum class BorderSide { sLeft, sTop, sRight, sBottom, sBias1, sBias2 };

enum class PrintMode { pmNormal, pmCustom };

enum class PrintTitle { sCols = 0x01, sRows = 0x02 };
Q_DECLARE_FLAGS(PrintTitles, PrintTitle)
Q_DECLARE_OPERATORS_FOR_FLAGS(PrintTitles)

enum class Orientation { poPortrait = 0, poLandscape = 1 };

// Windows paper code of A4, the only paper the program asks for.
inline constexpr int kPaperA4 = 9;

// The colours of the system palette the templates refer to.
inline const QColor clWindowText{0, 0, 0};
inline const QColor clWindow{255, 255, 255};
inline const QColor clBtnFace{240, 240, 240};
// An invalid colour stands for clNone.
inline const QColor clNone{};

struct SheetFont {
    QString name = QStringLiteral("Tahoma");
    int size = 8;  // points
    FontStyles style;
    QColor color = clWindowText;
    int charset = 1;  // DEFAULT_CHARSET

    bool operator==(const SheetFont &) const = default;
};

// One line segment of the grid. Width 0 or colour clNone is no line.
struct CellBorder {
    int width = 0;  // 0 to 3
    QColor color = clNone;

    bool isLine() const { return width > 0 && color.isValid(); }
    bool operator==(const CellBorder &) const = default;

    static CellBorder none() { return {}; }
    static CellBorder thin() { return {1, clWindowText}; }
};

// Every property a cell can show, all set.
struct CellFormat {
    SheetFont font;
    HorzAlign horzAlign = HorzAlign::haCenter;
    VertAlign vertAlign = VertAlign::vaCenter;
    WrapMode wrapMode = WrapMode::wmWrapWords;
    int indent = 0;  // screen pixels, off both sides
    QColor color = clWindow;
    CellStyles styles;
};

// Defaults of the cells of one area of the sheet.
struct BaseStyle {
    CellFormat format;
    QColor errorColor = Qt::red;
    QColor linesColor = clBtnFace;  // light grid lines of the on-screen view only
};

}  // namespace corvane::sheet
