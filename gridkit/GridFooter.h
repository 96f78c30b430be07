#pragma once

#include <QWidget>

#include "store/Recordset.h"

namespace corvane::gridkit {

class ResultsGrid;
struct GridColumn;

// What a column's footer cell shows: its fixed text, the record count, or the sum, average or
// current value (the visible record `currentRow`) of its field, in the column's display format.
QString FooterTextOf(const GridColumn &column, const store::Recordset &rs, int currentRow);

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
