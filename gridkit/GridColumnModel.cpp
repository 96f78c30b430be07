/*
 * Lets callers address columns by shown position while the column settings stay indexed by field
 * order. Each position goes through the header's logicalIndex before any lookup. Widths, hidden
 * flags and the sort indicator are read from and written to the header itself. Widths of hidden
 * columns are held aside in m_hiddenWidths, because a hidden section reports size 0, and they come
 * back when the column is shown again.
 */
#include "gridkit/GridColumnModel.h"

#include <QHeaderView>
#include <algorithm>

#include "gridkit/ResultsGrid.h"

namespace corvane::gridkit {

namespace {

// A declared type decides at once. With no declared type, the first non-null value in the column
// decides. A column of nulls, or one with no records, counts as not numeric.
bool isNumericColumn(const store::Recordset &rs, int field) {
    const std::string &type = rs.columns()[static_cast<std::size_t>(field)].type;
    if (type == "INTEGER" || type == "REAL" || type == "NUMERIC") {
        return true;
    }
    if (!type.empty()) {
        return false;
    }
    for (int r = 0; r < rs.recordCount(); ++r) {
        const store::Value &v = rs.valueAt(r, field);
        if (!v.isNull()) {
            return v.isNumber();
        }
    }
    return false;
}

}  // namespace

// Drops the saved hidden widths too, since their logical indices belong to the old fields.
void GridColumnModel::resetTo(const std::vector<store::Column> &fields) {
    m_columns.clear();
    for (const store::Column &c : fields) {
        GridColumn column;
        column.fieldName = QString::fromStdString(c.name);
        column.caption = column.fieldName;
        m_columns.append(column);
    }
    m_hiddenWidths.clear();
}

void GridColumnModel::clear() {
    m_columns.clear();
}

int GridColumnModel::logicalAt(int position) const {
    return m_titles->logicalIndex(position);
}

GridColumn &GridColumnModel::at(int position) {
    return m_columns[logicalAt(position)];
}

const GridColumn &GridColumnModel::at(int position) const {
    return m_columns.at(logicalAt(position));
}

int GridColumnModel::positionOfField(const QString &fieldName) const {
    for (int l = 0; l < count(); ++l) {
        if (m_columns.at(l).fieldName == fieldName) {
            return m_titles->visualIndex(l);
        }
    }
    return -1;
}

int GridColumnModel::width(int position) const {
    const int l = logicalAt(position);
    if (m_titles->isSectionHidden(l)) {
        // A hidden column whose width was never stored reports the header's default size.
        return m_hiddenWidths.value(l, m_titles->defaultSectionSize());
    }
    return m_titles->sectionSize(l);
}

void GridColumnModel::setWidth(int position, int width) {
    const int l = logicalAt(position);
    // Negative widths become 0. For a hidden column the width is only remembered, and it takes
    // effect when setVisible shows the column.
    width = std::max(0, width);
    if (m_titles->isSectionHidden(l)) {
        m_hiddenWidths.insert(l, width);
        return;
    }
    m_titles->resizeSection(l, width);
}

bool GridColumnModel::isVisible(int position) const {
    return !m_titles->isSectionHidden(logicalAt(position));
}

bool GridColumnModel::setVisible(int position, bool visible) {
    const int l = logicalAt(position);
    if (visible == !m_titles->isSectionHidden(l)) {
        return false;
    }
    if (!visible) {
        // The width is stored before hiding, because the header reports 0 for the section
        // afterwards; showing the column takes the stored width back out.
        m_hiddenWidths.insert(l, m_titles->sectionSize(l));
        m_titles->setSectionHidden(l, true);
    } else {
        m_titles->setSectionHidden(l, false);
        m_titles->resizeSection(l, m_hiddenWidths.take(l));
    }
    return true;
}

bool GridColumnModel::isShown(int position) const {
    return isVisible(position) && width(position) > 0;
}

int GridColumnModel::leadingWidth(int places) const {
    int total = 0;
    for (int pos = 0; pos < places && pos < count(); ++pos) {
        // Hidden columns add nothing. Example: widths 40, hidden, 60 give 100 for places=3. A
        // places value beyond count() just sums all the columns.
        total += isVisible(pos) ? width(pos) : 0;
    }
    return total;
}

QList<GridColumnInfo> GridColumnModel::visibleColumns(const store::Recordset &rs) const {
    QList<GridColumnInfo> list;
    for (int pos = 0; pos < count(); ++pos) {
        if (!isVisible(pos)) {
            continue;
        }
        const int field = logicalAt(pos);
        list.append(
            GridColumnInfo{at(pos).fieldName, at(pos).caption, isNumericColumn(rs, field), field});
    }
    return list;
}

// Every marker is reset first, so at most one column carries one. An out-of-range position or a
// marker of 0 only clears the header indicator. Any marker other than 1 shows as descending.
void GridColumnModel::setSortMarker(int position, int marker) {
    for (GridColumn &c : m_columns) {
        c.sortMarker = 0;
    }
    if (position < 0 || position >= count() || marker == 0) {
        m_titles->setSortIndicatorShown(false);
        return;
    }
    at(position).sortMarker = marker;
    m_titles->setSortIndicatorShown(true);
    m_titles->setSortIndicator(logicalAt(position),
                               marker == 1 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

}  // namespace corvane::gridkit
