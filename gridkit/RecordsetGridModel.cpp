/*
 * Turns a display format string into a NumberFormat and uses it to render store values as text,
 * and implements a read-only table model over a recordset snapshot. Cell text, alignment and
 * header captions come from the GridColumn list shared by reference with the owning grid, indexed
 * by logical column. The model keeps its own row count, m_rows, so that reset() can report rows
 * removed or added at the end after the snapshot changes in place, rather than resetting the whole
 * model. Header looks are per logical column and fall back to defaults when unset.
 */
#include "gridkit/RecordsetGridModel.h"

#include <QRegularExpression>

namespace corvane::gridkit {

NumberFormat ParseDisplayFormat(const QString &format) {
    // Only a run of '#', '0' and ',' ending in '0', with an optional point and decimal digits,
    // counts as numeric; capture 2 holds the decimal digits, so "#,##0.00" gives 2 and "#.##" does
    // not match.
    static const QRegularExpression numeric(QStringLiteral("^[#0,]*0(\\.([0#]+))?$"));
    const QRegularExpressionMatch m = numeric.match(format.trimmed());
    NumberFormat parsed;
    if (format.isEmpty() || !m.hasMatch()) {
        return parsed;
    }
    parsed.numeric = true;
    parsed.decimals = static_cast<int>(m.captured(2).size());
    parsed.grouped = format.contains(QLatin1Char(','));
    return parsed;
}

QString FormatValue(const store::Value &value, const NumberFormat &format) {
    // A null value keeps its plain text even under a numeric format.
    if (!format.numeric || value.isNull()) {
        return QString::fromStdString(value.toText());
    }
    double number = 0;
    if (value.isNumber()) {
        number = value.toDouble();
    } else if (auto parsed = store::ParseNumber(value.toText())) {
        number = *parsed;
    } else {
        // Text that does not parse as a number is shown unchanged rather than as 0.
        return QString::fromStdString(value.toText());
    }
    // Two-decimal formats go through store::FormatScore; any other decimal count uses fixed-point
    // with that many digits.
    QString text = format.decimals == 2 ? QString::fromStdString(store::FormatScore(number))
                                        : QString::number(number, 'f', format.decimals);
    if (format.grouped) {
        // Thousands separators in the whole part: 1234567.50 -> 1,234,567.50.
        const int sign = text.startsWith(QLatin1Char('-')) ? 1 : 0;
        int point = static_cast<int>(text.indexOf(QLatin1Char('.')));
        if (point < 0) {
            point = static_cast<int>(text.size());
        }
        // Commas go in from the point leftwards, so each insert leaves the indexes still to visit
        // valid; for "-1234567.50", sign 1 and point 8 give inserts at 5 and then 2, giving
        // "-1,234,567.50", and the loop stops before touching the minus sign.
        for (int at = point - 3; at > sign; at -= 3) {
            text.insert(at, QLatin1Char(','));
        }
    }
    return text;
}

QString FormatValue(const store::Value &value, const QString &format) {
    return FormatValue(value, ParseDisplayFormat(format));
}

void RecordsetGridModel::setRecordset(store::Recordset rs) {
    beginResetModel();
    m_rs = std::move(rs);
    m_rows = m_rs.recordCount();
    // Title styles are by logical column, so they are dropped with the old field layout.
    m_titleStyles.clear();
    endResetModel();
}

void RecordsetGridModel::reset() {
    const int rows = m_rs.recordCount();
    // Only the difference in row count is reported, as removals or inserts at the end; for 10
    // known rows and 7 now, rows 7 to 9 are removed.
    if (rows < m_rows) {
        beginRemoveRows({}, rows, m_rows - 1);
        m_rows = rows;
        endRemoveRows();
    } else if (rows > m_rows) {
        beginInsertRows({}, m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    }
    if (m_rows > 0 && columnCount() > 0) {
        // Every cell and every record number is then repainted, since sort or filter may have
        // changed what any row holds.
        emit dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1));
        emit headerDataChanged(Qt::Vertical, 0, m_rows - 1);
    }
}

void RecordsetGridModel::titlesChanged() {
    if (columnCount() > 0) {
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
        if (m_rows > 0) {
            // Cell text and alignment also depend on the column settings, so the data is repainted
            // along with the titles.
            emit dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1));
        }
    }
}

void RecordsetGridModel::setTitleStyle(int column, const QColor &color, bool bold) {
    // Pads with default styles so that any logical column can be set without styling the ones
    // before it.
    while (m_titleStyles.size() <= column) {
        m_titleStyles.append(TitleStyle{});
    }
    m_titleStyles[column] = TitleStyle{color, bold};
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void RecordsetGridModel::clearTitleStyles() {
    m_titleStyles.clear();
    if (columnCount() > 0) {
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    }
}

int RecordsetGridModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int RecordsetGridModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_rs.fieldCount();
}

QVariant RecordsetGridModel::data(const QModelIndex &index, int role) const {
    // The row is checked against the snapshot too, since between an in-place change and reset()
    // the snapshot may hold fewer records than the views know of.
    if (!index.isValid() || index.row() >= rowCount() || index.row() >= m_rs.recordCount() ||
        index.column() >= columnCount()) {
        return {};
    }
    const GridColumn *column =
        index.column() < m_columns.size() ? &m_columns.at(index.column()) : nullptr;
    switch (role) {
        case Qt::DisplayRole:
            return FormatValue(m_rs.valueAt(index.row(), index.column()),
                               column != nullptr ? column->displayFormat : QString());
        case Qt::TextAlignmentRole: {
            // Only the column's horizontal alignment is used; cells are always centred vertically,
            // and a column without settings is centred both ways.
            const Qt::Alignment horizontal =
                (column != nullptr ? column->alignment : Qt::Alignment(Qt::AlignCenter)) &
                Qt::AlignHorizontal_Mask;
            return static_cast<int>(horizontal | Qt::AlignVCenter);
        }
        case Qt::BackgroundRole:
            // The callback gets the visible row; an invalid colour leaves the view's normal
            // background.
            if (m_rowColour) {
                const QColor c = m_rowColour(index.row());
                if (c.isValid()) {
                    return c;
                }
            }
            return {};
        default:
            return {};
    }
}

QVariant RecordsetGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) {
        // The record number in the indicator column.
        if (role == Qt::DisplayRole) {
            return section + 1;
        }
        return {};
    }
    if (section < 0 || section >= columnCount()) {
        return {};
    }
    const TitleStyle style =
        section < m_titleStyles.size() ? m_titleStyles.at(section) : TitleStyle{};
    switch (role) {
        case Qt::DisplayRole:
            // A column without settings shows its field name as the caption.
            return section < m_columns.size()
                       ? m_columns.at(section).caption
                       : QString::fromStdString(
                             m_rs.columns()[static_cast<std::size_t>(section)].name);
        case Qt::TextAlignmentRole:
            return static_cast<int>(Qt::AlignCenter);
        case Qt::ForegroundRole:
            return style.color.isValid() ? QVariant(style.color) : QVariant();
        case Qt::FontRole: {
            QFont font = m_titleFont;
            font.setBold(style.bold);
            return font;
        }
        default:
            return {};
    }
}

Qt::ItemFlags RecordsetGridModel::flags(const QModelIndex &index) const {
    // Cells can be selected but never edited.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

}  // namespace corvane::gridkit
