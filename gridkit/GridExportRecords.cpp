#include "gridkit/GridExportRecords.h"

#include "gridkit/ExportWriters.h"
#include "gridkit/ResultsGrid.h"

namespace corvane::gridkit {

namespace {

bool isNumericType(const std::string &declared) {
    const QString type = QString::fromStdString(declared).toUpper();
    return type.contains(QLatin1String("INT")) || type.contains(QLatin1String("REAL")) ||
           type.contains(QLatin1String("FLOA")) || type.contains(QLatin1String("DOUB"));
}

// A field holds numbers by its declared type; a computed column (a sum of the group statistics)
// has none, and holds numbers when its first value is one.
bool isNumericField(const store::Recordset &rs, int field) {
    const std::string &declared = rs.columns()[static_cast<std::size_t>(field)].type;
    if (!declared.empty())
        return isNumericType(declared);
    for (int r = 0; r < rs.recordCount(); ++r) {
        const store::Value &v = rs.valueAt(r, field);
        if (!v.isNull())
            return v.isNumber();
    }
    return false;
}

// The spreadsheet's number format for a grid display format: "0.00" stays, "###,##0.00" becomes
// "#,##0.00"; anything else is general.
std::string spreadsheetFormat(const QString &displayFormat) {
    const QString format = displayFormat.trimmed();
    if (format.isEmpty())
        return {};
    const int dot = static_cast<int>(format.indexOf(QLatin1Char('.')));
    const int decimals = dot < 0 ? 0 : static_cast<int>(format.size()) - dot - 1;
    std::string out = format.contains(QLatin1Char(',')) ? "#,##0" : "0";
    if (decimals > 0)
        out += "." + std::string(static_cast<std::size_t>(decimals), '0');
    return out;
}

}  // namespace

GridExportRecords::GridExportRecords(const ResultsGrid &grid) : m_rs(grid.recordset()) {
    const auto fieldCount = static_cast<int>(m_rs.columns().size());
    for (int position = 0; position < grid.columnCount(); ++position) {
        if (!grid.isColumnShown(position))
            continue;
        const GridColumn &column = grid.columnAt(position);
        const int field = grid.fieldIndexAt(position);
        const bool numeric = field >= 0 && field < fieldCount && isNumericField(m_rs, field);
        m_columns.push_back({column.caption.toStdString(), numeric,
                             numeric ? spreadsheetFormat(column.displayFormat) : std::string(),
                             grid.columnWidth(position)});
        m_fields.push_back(field);
        m_formats.push_back(ParseDisplayFormat(column.displayFormat));
    }
    m_rows = grid.isDatasetOpen() ? static_cast<std::size_t>(m_rs.recordCount()) : 0;
}

std::string_view GridExportRecords::cell(std::size_t row, std::size_t column,
                                         std::string &scratch) const {
    const store::Value &value = m_rs.valueAt(static_cast<int>(row), m_fields[column]);
    const NumberFormat &format = m_formats[column];
    // The common cells without going through Qt's strings: a text shown as it is, a plain value,
    // a score with two decimals.
    if (!format.numeric) {
        if (value.isText())
            return value.textView();
        scratch = value.toText();
    } else if (value.isNumber() && format.decimals == 2 && !format.grouped) {
        return TwoDecimalText(value.toDouble(), scratch);
    } else {
        scratch = FormatValue(value, format).toStdString();
    }
    return scratch;
}

}  // namespace corvane::gridkit
