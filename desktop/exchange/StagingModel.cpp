/*
 * Shows the staging table 导入导出 as a four-column grid and keeps each row's 自动编号 hidden at position
 * 0 of m_rows, so deletes and updates can name the row in the table. open reads the whole table in
 * 自动编号 order inside one model reset, and close empties the list. m_conn is set only after a
 * successful read, and deleteRow and setData do nothing without it. Both change the table first
 * and change m_rows only when the statement succeeds, so the grid never shows a change the table
 * refused.
 */
#include "desktop/exchange/StagingModel.h"

namespace corvane::desktop::exchange {

namespace {
// Serves both as the headers and as the column names in setData's UPDATE, so its order must match
// the SELECT in open after 自动编号.
const char *const kColumns[] = {"面试名称", "考试科目", "序号", "姓名"};
constexpr int kColumnCount = 4;
}  // namespace

QString StagingModel::open(store::Connection *conn) {
    beginResetModel();
    m_rows.clear();
    // Cleared before reading, so a failed read leaves the model closed and isOpen false.
    m_conn = nullptr;
    QString error;
    if (conn == nullptr) {
        error = QStringLiteral("数据库没有打开");
    } else if (auto rs = conn->query("SELECT 自动编号, 面试名称, 考试科目, 序号, 姓名 FROM "
                                     "导入导出 ORDER BY 自动编号");
               !rs) {
        error = QString::fromStdString(rs.error());
    } else {
        m_conn = conn;
        for (int r = 0; r < rs->recordCount(); ++r) {
            std::vector<store::Value> row;
            // c runs from 0 to 4 inclusive: 自动编号 plus the four shown columns, five values per row.
            for (int c = 0; c <= kColumnCount; ++c) {
                row.push_back(rs->valueAt(r, c));
            }
            m_rows.push_back(std::move(row));
        }
    }
    endResetModel();
    return error;
}

void StagingModel::close() {
    beginResetModel();
    m_rows.clear();
    m_conn = nullptr;
    endResetModel();
}

QString StagingModel::deleteRow(int row) {
    if (m_conn == nullptr || row < 0 || row >= rowCount()) {
        return {};
    }
    auto st = m_conn->execute("DELETE FROM 导入导出 WHERE 自动编号 = ?",
                              {m_rows[static_cast<std::size_t>(row)][0]});
    if (!st) {
        return QString::fromStdString(st.error());
    }
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
    return {};
}

int StagingModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int StagingModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant StagingModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::AlignCenter);
    }
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        // The column is shifted by one to skip the hidden 自动编号; column 0 shows 面试名称 from slot 1.
        return QString::fromStdString(m_rows[static_cast<std::size_t>(index.row())]
                                            [static_cast<std::size_t>(index.column()) + 1]
                                                .toText());
    }
    return {};
}

QVariant StagingModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < kColumnCount) {
        return QString::fromUtf8(kColumns[section]);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags StagingModel::flags(const QModelIndex &index) const {
    // The cells are read-only on the page: an edit would change the list alone, while the
    // package's other files keep the old name and number, so the receiving room would be shown
    // one person and import another. Rows are chosen by deleting them.
    return QAbstractTableModel::flags(index);
}

bool StagingModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (m_conn == nullptr || role != Qt::EditRole || !index.isValid()) {
        return false;
    }
    auto &row = m_rows[static_cast<std::size_t>(index.row())];
    const std::string text = value.toString().trimmed().toStdString();
    store::Value stored(text);
    // For example " 12 " is stored as the integer 12, while "12a" is refused through changeRefused
    // and nothing is written.
    if (index.column() == 2) {  // 序号 is a whole number
        bool ok = false;
        const int n = value.toString().trimmed().toInt(&ok);
        if (!ok) {
            emit changeRefused(QStringLiteral("序号必须是整数：") + value.toString());
            return false;
        }
        stored = store::Value(n);
    }
    auto st = m_conn->execute(
        std::string("UPDATE 导入导出 SET ") + kColumns[index.column()] + " = ? WHERE 自动编号 = ?",
        {stored, row[0]});
    if (!st) {
        emit changeRefused(QString::fromStdString(st.error()));
        return false;
    }
    // The cache is updated only after the UPDATE succeeded, so it stays equal to the table.
    row[static_cast<std::size_t>(index.column()) + 1] = stored;
    emit dataChanged(index, index);
    return true;
}

}  // namespace corvane::desktop::exchange
