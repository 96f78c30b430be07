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

void ScoreGrid::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        moveOnEnter();
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void ScoreGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) {
    QTableWidget::closeEditor(editor, hint);
    // Enter in a cell being edited keeps the text and moves on, as Enter outside the editor.
    if (hint == QAbstractItemDelegate::SubmitModelCache)
        moveOnEnter();
}

void ScoreGrid::moveOnEnter() {
    const QModelIndex current = currentIndex();
    if (!current.isValid() || rowCount() == 0)
        return;
    const GridCell next = NextCellOnEnter({current.row(), current.column()}, rowCount(), columnCount());
    setCurrentCell(next.row, next.column);
}

}  // namespace corvane::desktop
