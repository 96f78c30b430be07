#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

#include "store/Connection.h"
#include "store/Value.h"

namespace corvane::desktop::exchange {

// The staging list 导入导出 as an editable grid: edits and deletions go to the table at once.
class StagingModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit StagingModel(QObject *parent = nullptr) : QAbstractTableModel(parent) {}

    // Reads the table again; an error leaves the list closed and is returned.
    QString open(store::Connection *conn);
    void close();
    bool isOpen() const { return m_conn != nullptr; }
    // Deletes a row from the table; the error text, empty on success.
    QString deleteRow(int row);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    // A change the table refused, with the database's reason.
    void changeRefused(const QString &reason);

private:
    store::Connection *m_conn = nullptr;
    std::vector<std::vector<store::Value>> m_rows;  // 自动编号 then the shown columns
};

}  // namespace corvane::desktop::exchange
