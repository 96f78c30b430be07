#include "desktop/scoring/GridLook.h"

#include <QAction>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QTableWidget>
#include <algorithm>

namespace corvane::desktop::scoring {

namespace {

const QColor kFixedColour(191, 206, 193);
const int kDefaultPixelSize = 13;

int characterHeight(const QFont &font) {
    return font.pixelSize() > 0 ? font.pixelSize() : QFontMetrics(font).ascent();
}

// The height of "a" in the grid's font is its character height (the 13 of a 13-pixel font, not
// the CJK face's taller line spacing), plus 9: 22 pixels at the default font. The header row is
// one such row too, so the grid shows as many rows as its height allows.
void setRowHeightForFont(QTableWidget *grid) {
    const int height = characterHeight(grid->font()) + 9;
    grid->verticalHeader()->setDefaultSectionSize(height);
    for (int r = 0; r < grid->rowCount(); ++r)
        grid->setRowHeight(r, height);
    grid->horizontalHeader()->setFixedHeight(height);
}

bool columnIsEmpty(const QTableWidget *grid, int column) {
    const QTableWidgetItem *header = grid->horizontalHeaderItem(column);
    if (header && !header->text().isEmpty())
        return false;
    for (int r = 0; r < grid->rowCount(); ++r) {
        const QTableWidgetItem *item = grid->item(r, column);
        if (item && !item->text().isEmpty())
            return false;
    }
    return true;
}

// After a font change every title and value must still show whole.
void sizeColumnsToContents(QTableWidget *grid) {
    for (int c = 0; c < grid->columnCount(); ++c) {
        if (columnIsEmpty(grid, c))
            grid->setColumnWidth(c, grid->horizontalHeader()->defaultSectionSize());
        else
            grid->resizeColumnToContents(c);
    }
}

}  // namespace

int fontPixelSizeAfter(int pixelSize, FontCommand command) {
    switch (command) {
        case FontCommand::Larger:
            return pixelSize + 3;
        case FontCommand::Smaller:
            return std::max(1, pixelSize - 3);
        case FontCommand::Default:
            break;
    }
    return kDefaultPixelSize;
}

void applyFontCommand(QTableWidget *grid, FontCommand command) {
    QFont font = grid->font();
    font.setPixelSize(fontPixelSizeAfter(characterHeight(font), command));
    grid->setFont(font);
    grid->horizontalHeader()->setFont(font);
    setRowHeightForFont(grid);
    sizeColumnsToContents(grid);
}

void clearKeepingEmptyTitles(QTableWidget *grid) {
    grid->clear();
    for (int c = 0; c < grid->columnCount(); ++c)
        grid->setHorizontalHeaderItem(c, new QTableWidgetItem());
}

QMenu *installFontMenu(QTableWidget *grid, const QString &menuName,
                       const std::array<QString, 3> &actionNames) {
    auto *menu = new QMenu(grid);
    menu->setObjectName(menuName);
    const std::array<std::pair<const char *, FontCommand>, 3> commands{{
        {"显示字体变大", FontCommand::Larger},
        {"显示字体变小", FontCommand::Smaller},
        {"显示字体默认", FontCommand::Default},
    }};
    for (std::size_t i = 0; i < commands.size(); ++i) {
        QAction *action = menu->addAction(QString::fromUtf8(commands[i].first));
        action->setObjectName(actionNames[i]);
        const FontCommand command = commands[i].second;
        QObject::connect(action, &QAction::triggered, grid,
                         [grid, command] { applyFontCommand(grid, command); });
    }
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(
        grid, &QWidget::customContextMenuRequested, menu,
        [grid, menu](const QPoint &pos) { menu->popup(grid->viewport()->mapToGlobal(pos)); });
    return menu;
}

void applyScoreGridLook(QTableWidget *grid) {
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(kDefaultPixelSize);
    grid->setFont(font);
    grid->horizontalHeader()->setFont(font);
    grid->verticalHeader()->setVisible(false);
    grid->verticalHeader()->setMinimumSectionSize(1);
    setRowHeightForFont(grid);
    grid->setWordWrap(false);
    QPalette palette = grid->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    grid->setPalette(palette);
    QPalette headerPalette = grid->horizontalHeader()->palette();
    headerPalette.setColor(QPalette::Button, kFixedColour);
    headerPalette.setColor(QPalette::Window, kFixedColour);
    grid->horizontalHeader()->setPalette(headerPalette);
    grid->setItemDelegate(new TintedCellDelegate(grid));
}

void TintedCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const {
    painter->save();
    const bool fixed = index.column() == 0;
    const bool selected = option.state & QStyle::State_Selected;
    // A cell the page marks (a replaced score, a judge to review) keeps its own colours, also in
    // the fixed column; only the selection covers them.
    const auto markedFill = qvariant_cast<QBrush>(index.data(Qt::BackgroundRole));
    const bool marked = markedFill.style() != Qt::NoBrush && !(selected && !fixed);
    QColor fill = option.palette.color(QPalette::Base);
    if (marked)
        fill = markedFill.color();
    else if (selected && !fixed)
        fill = option.palette.color(QPalette::Highlight);
    else if (fixed)
        fill = kFixedColour;
    painter->fillRect(option.rect, fill);
    QColor textColour = selected && !fixed ? option.palette.color(QPalette::HighlightedText)
                                           : option.palette.color(QPalette::Text);
    const auto flagged = qvariant_cast<QBrush>(index.data(Qt::ForegroundRole));
    if (flagged.style() != Qt::NoBrush)
        textColour = flagged.color();  // a cell the page marks, such as a score it doubts
    painter->setPen(textColour);
    painter->setFont(option.font);
    painter->drawText(option.rect, Qt::AlignCenter | Qt::TextSingleLine, index.data().toString());
    if (!fixed) {
        // Rows count from the header row as 0, so the first data row is odd. A marked cell is
        // not tinted: the mix would change its colour.
        const bool evenRow = (index.row() + 1) % 2 == 0;
        if (!marked) {
            painter->setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
            painter->setPen(Qt::NoPen);
            painter->setBrush(evenRow ? QColor(255, 248, 239) : QColor(208, 240, 240));
            painter->drawRect(option.rect.adjusted(1, 1, -1, -1));
        }
        painter->setPen(QColor(224, 224, 224));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

}  // namespace corvane::desktop::scoring
