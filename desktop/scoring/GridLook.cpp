#include "desktop/scoring/GridLook.h"

#include <QAction>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QTableWidget>
#include <algorithm>

namespace corvane::desktop {

namespace {

const QColor kFixedColour(191, 206, 193);
const int kDefaultPixelSize = 13;

void setRowHeightForFont(QTableWidget *grid) {
    grid->verticalHeader()->setDefaultSectionSize(QFontMetrics(grid->font()).height() + 9);
}

}  // namespace

int FontPixelSizeAfter(int pixelSize, FontCommand command) {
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

void ApplyFontCommand(QTableWidget *grid, FontCommand command) {
    QFont font = grid->font();
    const int current = font.pixelSize() > 0 ? font.pixelSize() : QFontMetrics(font).ascent();
    font.setPixelSize(FontPixelSizeAfter(current, command));
    grid->setFont(font);
    grid->horizontalHeader()->setFont(font);
    setRowHeightForFont(grid);
}

QMenu *InstallFontMenu(QTableWidget *grid, const QString &menuName,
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
                         [grid, command] { ApplyFontCommand(grid, command); });
    }
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(
        grid, &QWidget::customContextMenuRequested, menu,
        [grid, menu](const QPoint &pos) { menu->popup(grid->viewport()->mapToGlobal(pos)); });
    return menu;
}

void ApplyScoreGridLook(QTableWidget *grid) {
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(kDefaultPixelSize);
    grid->setFont(font);
    grid->horizontalHeader()->setFont(font);
    grid->verticalHeader()->setVisible(false);
    grid->verticalHeader()->setMinimumSectionSize(1);
    grid->verticalHeader()->setDefaultSectionSize(22);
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
    QColor fill = option.palette.color(QPalette::Base);
    if (selected && !fixed)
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
        // Rows count from the header row as 0, so the first data row is odd.
        const bool evenRow = (index.row() + 1) % 2 == 0;
        painter->setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        painter->setPen(Qt::NoPen);
        painter->setBrush(evenRow ? QColor(255, 248, 239) : QColor(208, 240, 240));
        painter->drawRect(option.rect.adjusted(1, 1, -1, -1));
        painter->setPen(QColor(224, 224, 224));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

}  // namespace corvane::desktop
