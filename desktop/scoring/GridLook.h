#pragma once

#include <QStyledItemDelegate>
#include <array>

class QMenu;
class QTableWidget;

namespace corvane::desktop::scoring {

// The three commands of the grids' font-size menus.
enum class FontCommand { Larger, Smaller, Default };

// Character height in pixels after a font command: 3 more, 3 less (at least 1), or 13.
int fontPixelSizeAfter(int pixelSize, FontCommand command);

// Applies a font command to a grid: the row height follows the new font ("a" + 9) and every
// column is sized to its contents.
void applyFontCommand(QTableWidget *grid, FontCommand command);

// Clears every cell and title; the columns stay, under empty titles rather than Qt's numbers.
void clearKeepingEmptyTitles(QTableWidget *grid);

// The context menu "显示字体变大", "显示字体变小", "显示字体默认" of a grid; the menu and its
// three actions get the given object names.
QMenu *installFontMenu(QTableWidget *grid, const QString &menuName,
                       const std::array<QString, 3> &actionNames);

// The look shared by the entry grid and the submission grid: 宋体 with 13-pixel characters,
// 22-pixel rows and header row, button-face background, fixed cells RGB(191,206,193), centred
// single-line text and the alternating row tint.
void applyScoreGridLook(QTableWidget *grid);

// Draws a cell: centred single-line text, then outside the fixed first column a rectangle in
// not-xor mix mode that tints the row in alternating colours without hiding the text. A cell
// with a background of its own (a mark of the page) shows that colour untinted, and its text in
// its foreground colour.
class TintedCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};

}  // namespace corvane::desktop::scoring
