#pragma once

#include <QTableWidget>

namespace corvane::desktop {

// The entry grid Mgrid1: takes Enter itself and moves the cell cursor down, wrapping to the top
// of the next column and from the last column back to the first score column.
class ScoreGrid final : public QTableWidget {
    Q_OBJECT
public:
    explicit ScoreGrid(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void moveOnEnter();
};

}  // namespace corvane::desktop
