#pragma once

#include <QHash>
#include <QList>

#include "store/Recordset.h"

class QHeaderView;

namespace corvane::gridkit {

struct GridColumn;
struct GridColumnInfo;

// The grid's columns: one per field of the dataset, with their settings, and their places, widths
// and visibility as the grid's title row keeps them. Positions count shown places from the left
// (0 = first); the settings are kept by logical column (field order).
class GridColumnModel final {
public:
    GridColumnModel(QList<GridColumn> &columns, QHeaderView *titles)
        : m_columns(columns), m_titles(titles) {}

    // Plain columns for a new dataset: field order, field names as captions, default widths, all
    // shown.
    void resetTo(const std::vector<store::Column> &fields);
    void clear();

    int count() const { return static_cast<int>(m_columns.size()); }
    int logicalAt(int position) const;
    GridColumn &at(int position);
    const GridColumn &at(int position) const;
    int positionOfField(const QString &fieldName) const;
    int width(int position) const;
    void setWidth(int position, int width);
    bool isVisible(int position) const;
    // False when the column already was as asked.
    bool setVisible(int position, bool visible);
    // Seen by the operator: visible and wider than 0.
    bool isShown(int position) const;
    // Total width of the visible columns among the first `count` places.
    int leadingWidth(int count) const;
    // The columns commands offer: visible columns in position order.
    QList<GridColumnInfo> visibleColumns(const store::Recordset &rs) const;
    // The sort marker of one column (1 ascending, 2 descending); every other column loses its own.
    void setSortMarker(int position, int marker);

private:
    QList<GridColumn> &m_columns;  // by logical column
    QHeaderView *m_titles;
    QHash<int, int> m_hiddenWidths;  // widths of hidden columns, by logical column
};

}  // namespace corvane::gridkit
