#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QList>
#include <functional>

#include "gridkit/ResultsGrid.h"
#include "store/Recordset.h"

namespace corvane::gridkit {

// The value of a cell as text in a display format: "0.00" gives two decimals, "0" none, "#,##0.0"
// one; a format that is not of this kind, or a value that is not a number, gives the plain text.
QString FormatValue(const store::Value &value, const QString &format);

// A display format read once, for formatting many values with it.
struct NumberFormat {
    bool numeric = false;  // "0.00", "###,##0.00" and the like; otherwise values show plain
    int decimals = 0;
    bool grouped = false;  // thousands separated by ","
};
NumberFormat ParseDisplayFormat(const QString &format);
QString FormatValue(const store::Value &value, const NumberFormat &format);

// A read-only table model over a snapshot: one model column per field, one row per visible
// record. Column settings (captions, formats, alignment) come from the grid's column list.
class RecordsetGridModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    RecordsetGridModel(const QList<GridColumn> &columns, QObject *parent)
        : QAbstractTableModel(parent), m_columns(columns) {}

    void setRecordset(store::Recordset rs);
    store::Recordset &recordset() { return m_rs; }
    const store::Recordset &recordset() const { return m_rs; }
    // The snapshot changed in place (sort, filter, values): rows are added or removed at the end
    // and every cell repainted, so the views keep their column order and widths.
    void reset();
    void titlesChanged();

    void setTitleStyle(int column, const QColor &color, bool bold);
    void clearTitleStyles();
    void setRowBackground(std::function<QColor(int)> colour) { m_rowColour = std::move(colour); }
    void setTitleFont(const QFont &font) { m_titleFont = font; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct TitleStyle {
        QColor color;
        bool bold = false;
    };

    const QList<GridColumn> &m_columns;
    store::Recordset m_rs;
    int m_rows = 0;  // rows the views know of; follows the snapshot in reset()
    QList<TitleStyle> m_titleStyles;
    std::function<QColor(int)> m_rowColour;
    QFont m_titleFont;
};

}  // namespace corvane::gridkit
