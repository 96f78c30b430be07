/*
 * Sets the look shared by the grid and its overlay, and keeps the overlay in step with the grid.
 * The overlay is a second view over the grid's leading columns. attach binds it to the grid's
 * model and selection model, so a selection made in either view shows in both. The owner then
 * calls follow after the grid's title row changes, and calls place on each layout or vertical
 * scroll.
 */
#include "gridkit/FrozenColumnsView.h"

#include <QHeaderView>
#include <QScrollBar>

namespace corvane::gridkit {

namespace {

constexpr int kDefaultRowHeight = 20;

QFont dataFont() {
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(13);
    return font;
}

}  // namespace

QFont GridTitleFont() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    return font;
}

void SetUpGridView(QTableView *view) {
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setShowGrid(false);
    view->setFont(dataFont());
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView *titles = view->horizontalHeader();
    titles->setFont(GridTitleFont());
    titles->setSectionsClickable(true);
    titles->setHighlightSections(true);
    titles->setMinimumSectionSize(0);
    titles->setDefaultAlignment(Qt::AlignCenter);
    titles->setFixedHeight(18);
    view->verticalHeader()->setDefaultSectionSize(kDefaultRowHeight);
    view->verticalHeader()->setMinimumSectionSize(1);
}

void FrozenColumnsView::attach(QAbstractItemModel *model, QItemSelectionModel *selection) {
    setObjectName(QStringLiteral("FrozenColumns"));
    setModel(model);
    setSelectionModel(selection);
    SetUpGridView(this);
    // Without focus the overlay never takes keyboard input from the grid.
    setFocusPolicy(Qt::NoFocus);
    verticalHeader()->hide();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    hide();
}

void FrozenColumnsView::follow(const QHeaderView *titles, int frozen, int rowHeight) {
    QHeaderView *own = horizontalHeader();
    const int count = titles->count();
    for (int v = 0; v < count; ++v) {
        // Matches the grid's order from the left: places before v are already settled, so each
        // move only shifts later ones. Example: the grid shows logical 2,0,1 and the overlay
        // 0,1,2, so at v=0 logical 2 moves from place 2 to place 0.
        const int from = own->visualIndex(titles->logicalIndex(v));
        if (from != v) {
            own->moveSection(from, v);
        }
    }
    for (int l = 0; l < count; ++l) {
        // Widths are copied only for columns that stay shown.
        const bool shown = titles->visualIndex(l) < frozen && !titles->isSectionHidden(l);
        own->setSectionHidden(l, !shown);
        if (shown) {
            own->resizeSection(l, titles->sectionSize(l));
        }
    }
    verticalHeader()->setDefaultSectionSize(rowHeight);
}

void FrozenColumnsView::place(const QRect &area, int top, int width, int titleHeight,
                              int scrolled) {
    setGeometry(area.left(), top, width, area.height() + titleHeight);
    verticalScrollBar()->setValue(scrolled);
}

}  // namespace corvane::gridkit
