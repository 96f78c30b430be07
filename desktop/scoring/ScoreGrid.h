#pragma once

#include <QPointer>
#include <QTableWidget>

class QLineEdit;

namespace corvane::desktop::scoring {

// The entry grid Mgrid1: takes Enter itself and moves the cell cursor down, wrapping to the top
// of the next column and from the last column back to the first score column.
class ScoreGrid final : public QTableWidget {
    Q_OBJECT
public:
    explicit ScoreGrid(QWidget *parent = nullptr);

    // Whether the cells take typing: only while a candidate's scores are loaded, so that nothing
    // is typed that could not be saved. Closing drops an open cell editor.
    void setEntryOpen(bool open);
    bool entryOpen() const { return m_entryOpen; }
    // Puts the text of an open cell editor into its cell and closes the editor.
    void commitEditing();
    // A cell's text, empty where the cell has no item; the column titles in order.
    QString textAt(int row, int column) const;
    QStringList headerTexts() const;

signals:
    // A cell editor was opened; the page watches what is typed into it.
    void editorOpened(QLineEdit *editor);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void moveOnEnter();

    bool m_entryOpen = true;
    QPointer<QLineEdit> m_editor;  // the cell editor opened last
};

}  // namespace corvane::desktop::scoring
