#pragma once

#include <vector>

#include "gridkit/GridExport.h"
#include "gridkit/RecordsetGridModel.h"

namespace corvane::gridkit {

class ResultsGrid;

// What the grid shows, as an export reads it: the columns the operator sees (visible and wider
// than 0) in their order with their titles and widths, and every record under the dataset's
// filter and order, each cell as displayed. Cells are read from the dataset when written, so
// nothing is copied for a text shown as it is. The grid must stay unchanged while it is read.
class GridExportRecords final : public ExportRecords {
public:
    explicit GridExportRecords(const ResultsGrid &grid);

    const std::vector<ExportTable::Column> &columns() const override { return m_columns; }
    std::size_t rowCount() const override { return m_rows; }
    std::string_view cell(std::size_t row, std::size_t column, std::string &scratch) const override;

private:
    const store::Recordset &m_rs;
    std::vector<ExportTable::Column> m_columns;
    std::vector<int> m_fields;            // field of each exported column
    std::vector<NumberFormat> m_formats;  // display format of each, read once
    std::size_t m_rows = 0;
};

}  // namespace corvane::gridkit
