#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QString>

#include "store/Recordset.h"

namespace corvane::desktop::shell {

// A read-only table model over a snapshot: one view column per listed field.
class RecordsetModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    struct ColumnSpec {
        QString field;  // column of the snapshot
        QString title;  // header text
    };

    explicit RecordsetModel(QObject *parent = nullptr) : QAbstractTableModel(parent) {}

    void setColumns(QList<ColumnSpec> columns);
    const QList<ColumnSpec> &columnSpecs() const { return m_columns; }
    void setRecordset(store::Recordset rs);
    store::Recordset &recordset() { return m_rs; }
    // Call after sorting or filtering the snapshot in place.
    void refresh();
    // Colours and bolds one header title; an invalid colour restores the normal look.
    void setHeaderStyle(int column, const QColor &color, bool bold);
    void clearHeaderStyles();

    // The text of a field in a visible row ("" when the field is missing).
    QString text(int row, const QString &field) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    struct HeaderStyle {
        QColor color;
        bool bold = false;
    };

    store::Recordset m_rs;
    QList<ColumnSpec> m_columns;
    QList<int> m_fieldIndexes;
    QList<HeaderStyle> m_headerStyles;
};

}  // namespace corvane::desktop::shell
