/*
 * Extends a table widget so that Enter moves the cell cursor instead of reaching the base view or
 * the page's default button. Enter is handled on two paths. keyPressEvent covers Enter while no
 * cell is being edited. eventFilter, installed on each cell editor as the viewport polishes it,
 * commits the text and closes the editor before moving. m_editor remembers the last editor so that
 * setEntryOpen and commitEditing can close or commit it from outside. editorOpened announces each
 * editor once.
 */
#include "desktop/scoring/ScoreGrid.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include "desktop/scoring/ScoreEntryLogic.h"

namespace corvane::desktop::scoring {

namespace {

// Dynamic property set on an editor once it is hooked; ChildPolished can arrive more than once for
// the same editor, and without the mark the filter would be installed and editorOpened emitted
// again.
const char *const kWatched = "corvaneScoreEditor";

}  // namespace

ScoreGrid::ScoreGrid(QWidget *parent) : QTableWidget(parent) {
    setObjectName(QStringLiteral("Mgrid1"));
    // Goes through setEntryOpen so the edit triggers are set in one place.
    setEntryOpen(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
}

void ScoreGrid::setEntryOpen(bool open) {
    m_entryOpen = open;
    // An editor left open while entry closes is dropped with RevertModelCache, so its text never
    // reaches the cell.
    if (QLineEdit *editor = m_editor.data();
        !open && editor != nullptr && state() == QAbstractItemView::EditingState)
        closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    setEditTriggers(open
                        ? QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                              QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked
                        : QAbstractItemView::NoEditTriggers);
}

void ScoreGrid::commitEditing() {
    // Nothing to commit unless the view is editing; m_editor may still point at an editor that has
    // already closed.
    if (state() != QAbstractItemView::EditingState)
        return;
    QLineEdit *editor = m_editor.data();
    if (editor != nullptr) {
        // commitData must precede closeEditor, or the typed text is lost when the editor goes.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void ScoreGrid::keyPressEvent(QKeyEvent *event) {
    // Accepting the event keeps Enter from propagating to the parent page, where it would press
    // the default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        moveOnEnter();
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

bool ScoreGrid::viewportEvent(QEvent *event) {
    // A delegate editor becomes a child of the viewport, so its polish arrives here rather than in
    // event().
    if (event->type() == QEvent::ChildPolished) {
        auto *editor = qobject_cast<QLineEdit *>(static_cast<QChildEvent *>(event)->child());
        if (editor != nullptr && !editor->property(kWatched).toBool()) {
            editor->setProperty(kWatched, true);
            m_editor = editor;
            // Qt calls the most recently installed filter first, so this filter sees Enter before
            // the delegate can handle it.
            editor->installEventFilter(this);  // ahead of the delegate's own filter
            emit editorOpened(editor);
        }
    }
    return QTableWidget::viewportEvent(event);
}

// Enter in a cell editor commits the text and closes the editor before the cursor moves. Left to
// the delegate, the commit would come from the event queue after the move had already closed
// the editor, and the view would report an editor that is not its own.
bool ScoreGrid::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        auto *editor = qobject_cast<QLineEdit *>(watched);
        // The parent check limits this to editors living in this view's viewport.
        if (editor != nullptr && editor->parent() == viewport() &&
            (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
            moveOnEnter();
            // Consumed, so the delegate's filter never sees this Enter.
            return true;
        }
    }
    return QTableWidget::eventFilter(watched, event);
}

void ScoreGrid::moveOnEnter() {
    const QModelIndex current = currentIndex();
    // With no current cell or no rows there is nowhere to move.
    if (!current.isValid() || rowCount() == 0)
        return;
    const GridCell next =
        nextCellOnEnter({current.row(), current.column()}, rowCount(), columnCount());
    setCurrentCell(next.row, next.column);
}

QString ScoreGrid::textAt(int row, int column) const {
    const QTableWidgetItem *cell = item(row, column);
    // A cell never filled has no item and reads as empty.
    return cell ? cell->text() : QString();
}

QStringList ScoreGrid::headerTexts() const {
    QStringList headers;
    for (int c = 0; c < columnCount(); ++c) {
        const QTableWidgetItem *header = horizontalHeaderItem(c);
        // A missing header item still adds an empty entry, keeping list positions equal to column
        // numbers.
        headers << (header ? header->text() : QString());
    }
    return headers;
}

}  // namespace corvane::desktop::scoring
