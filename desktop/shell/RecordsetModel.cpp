/*
 * Shows a recordset snapshot as a read-only table. Each listed column maps a field name to a field
 * index that is cached again whenever the columns or the snapshot change, and each header title
 * can carry its own colour and bold. Both setters rebuild the indexes inside a model reset, so
 * views never read indexes of the old shape. refresh resets without a rebuild, for a snapshot
 * sorted or filtered in place.
 */
#include "desktop/shell/RecordsetModel.h"

#include <QFont>

namespace corvane::desktop::shell {

void RecordsetModel::setColumns(QList<ColumnSpec> columns) {
    beginResetModel();
    m_columns = std::move(columns);
    // The styles are reset with the columns, one default per column, so headerData can index them
    // by section.
    m_headerStyles = QList<HeaderStyle>(m_columns.size());
    m_fieldIndexes.clear();
    for (const ColumnSpec &c : m_columns) {
        // A field missing from the snapshot caches a negative index, which data() shows as an
        // empty cell.
        m_fieldIndexes.append(m_rs.fieldIndex(c.field.toStdString()));
    }
    endResetModel();
}

void RecordsetModel::setRecordset(store::Recordset rs) {
    beginResetModel();
    m_rs = std::move(rs);
    m_fieldIndexes.clear();
    for (const ColumnSpec &c : m_columns) {
        m_fieldIndexes.append(m_rs.fieldIndex(c.field.toStdString()));
    }
    endResetModel();
}

void RecordsetModel::refresh() {
    beginResetModel();
    endResetModel();
}

void RecordsetModel::setHeaderStyle(int column, const QColor &color, bool bold) {
    // An out-of-range column is ignored, including any column before setColumns has run.
    if (column < 0 || column >= m_headerStyles.size()) {
        return;
    }
    m_headerStyles[column] = {color, bold};
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void RecordsetModel::clearHeaderStyles() {
    m_headerStyles = QList<HeaderStyle>(m_columns.size());
    if (!m_columns.isEmpty()) {
        emit headerDataChanged(Qt::Horizontal, 0, static_cast<int>(m_columns.size()) - 1);
    }
}

QString RecordsetModel::text(int row, const QString &field) const {
    const int index = m_rs.fieldIndex(field.toStdString());
    // Unlike data(), this looks the field up by name on each call, so it also reads fields that
    // are not shown as columns.
    if (index < 0 || row < 0 || row >= m_rs.recordCount()) {
        return {};
    }
    return QString::fromStdString(m_rs.valueAt(row, index).toText());
}

int RecordsetModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_rs.recordCount();
}

int RecordsetModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant RecordsetModel::data(const QModelIndex &index, int role) const {
    // Only display text is given; rows past the snapshot's count and columns without a cached
    // index give no value.
    if (!index.isValid() || role != Qt::DisplayRole || index.row() >= m_rs.recordCount() ||
        index.column() >= m_fieldIndexes.size()) {
        return {};
    }
    const int field = m_fieldIndexes[index.column()];
    if (field < 0) {
        return {};
    }
    return QString::fromStdString(m_rs.valueAt(index.row(), field).toText());
}

QVariant RecordsetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size()) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    const HeaderStyle &style = m_headerStyles[section];
    switch (role) {
        case Qt::DisplayRole:
            return m_columns[section].title;
        case Qt::ForegroundRole:
            return style.color.isValid() ? QVariant(style.color) : QVariant();
        case Qt::FontRole:
            if (style.bold) {
                QFont font;
                font.setBold(true);
                return font;
            }
            return {};
        default:
            return {};
    }
}

}  // namespace corvane::desktop::shell
