#pragma once

#include <QTableWidget>

class QLineEdit;

namespace corvane::desktop {

// The entry grid Mgrid1: takes Enter itself and moves the cell cursor down, wrapping to the top
// of the next column and from the last column back to the first score column.
class ScoreGrid final : public QTableWidget {
    Q_OBJECT
public:
    explicit ScoreGrid(QWidget *parent = nullptr);

signals:
    // A cell editor was opened; the page watches what is typed into it.
    void editorOpened(QLineEdit *editor);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void moveOnEnter();
};

}  // namespace corvane::desktop
