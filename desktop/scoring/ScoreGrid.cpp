#include "desktop/scoring/ScoreGrid.h"

#include <QKeyEvent>

#include "desktop/scoring/ScoreEntryLogic.h"

namespace corvane::desktop {

ScoreGrid::ScoreGrid(QWidget *parent) : QTableWidget(parent) {
    setObjectName(QStringLiteral("Mgrid1"));
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                    QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
}

// Enter typed into a cell editor reaches the grid too (the editor leaves it unhandled); moving
// the cursor then commits the text and closes the editor.
void ScoreGrid::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        moveOnEnter();
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void ScoreGrid::moveOnEnter() {
    const QModelIndex current = currentIndex();
    if (!current.isValid() || rowCount() == 0)
        return;
    const GridCell next =
        NextCellOnEnter({current.row(), current.column()}, rowCount(), columnCount());
    setCurrentCell(next.row, next.column);
}

}  // namespace corvane::desktop
