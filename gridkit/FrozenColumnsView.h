#pragma once

#include <QTableView>

namespace corvane::gridkit {

// The look shared by the grid and its frozen overlay.
void SetUpGridView(QTableView *view);
QFont GridTitleFont();

// The frozen leading columns: a second view over the grid's model lying on top of its first
// columns, sharing its selection, scrolled only up and down. It shows the same columns in the same
// order and widths as the grid, with every column from `frozen` on hidden.
class FrozenColumnsView final : public QTableView {
    Q_OBJECT
public:
    explicit FrozenColumnsView(QWidget *parent) : QTableView(parent) {}

    // Shows the grid's model with the grid's selection, in the grid's look.
    void attach(QAbstractItemModel *model, QItemSelectionModel *selection);

    // Follows the grid's title row: places, hidden columns and widths of the first `frozen`
    // places, and the row height.
    void follow(const QHeaderView *titles, int frozen, int rowHeight);
    // Lies over the first columns of the grid's viewport (`area`), `width` wide, and scrolled as
    // the grid is.
    void place(const QRect &area, int top, int width, int titleHeight, int scrolled);
};

}  // namespace corvane::gridkit
