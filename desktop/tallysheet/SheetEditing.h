#pragma once

#include <QString>
#include <optional>

#include "sheet/PrintSheet.h"

namespace corvane::desktop::tallysheet {

// Small edits the tally sheet layouts share.

inline const QString kFangSong = QStringLiteral("仿宋_GB2312");

inline void setFangSong(sheet::SheetCell &cell, int points) {
    cell.setFontName(kFangSong);
    cell.setFontSize(points);
}

inline void setBold(sheet::SheetCell &cell, bool bold) {
    cell.setFontStyle(bold ? sheet::FontStyles(sheet::FontStyle::Bold) : sheet::FontStyles());
}

inline void clearProtect(sheet::SheetCell &cell) {
    if (cell.styles().testFlag(sheet::CellStyle::csProtect)) {
        cell.setStyles(cell.styles() & ~sheet::CellStyles(sheet::CellStyle::csProtect));
    }
}

inline void clearBorders(sheet::SheetCell &cell) {
    cell.setBorders(sheet::CellBorder::none());
}
inline void rule(sheet::SheetCell &cell) {
    cell.setBorders(sheet::CellBorder::thin());
}

inline void setLeftText(sheet::SheetCell &cell, const QString &text) {
    cell.setText(text);
    cell.setHorzAlign(sheet::HorzAlign::haLeft);
}

// A database number in its stored text form (85.5, not 85.50); no value prints nothing.
QString storedText(const std::optional<double> &value);

// "考生序号：" and the number, six ideographic spaces, then "考生签名：".
QString candidateLine(const QString &candidateNumber);

}  // namespace corvane::desktop::tallysheet
