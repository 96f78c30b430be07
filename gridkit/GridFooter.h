#pragma once

#include <QWidget>

namespace corvane::gridkit {

class ResultsGrid;

// The footer row under the grid's data: one cell per column, under the column, following its
// width and the sideways scrolling ("合计值" and "记录数" style totals).
class GridFooter final : public QWidget {
    Q_OBJECT
public:
    explicit GridFooter(ResultsGrid *grid);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ResultsGrid *m_grid;
};

}  // namespace corvane::gridkit
