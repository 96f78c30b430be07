#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QTableView>
#include <functional>
#include <optional>

#include "gridkit/GridColumnModel.h"
#include "store/Recordset.h"
#include "store/Result.h"

namespace corvane::gridkit {

class FrozenColumnsView;
class GridFooter;
class RecordsetGridModel;

// What a column's footer cell shows (the entries of "统计类型" in this order).
enum class FooterValueType { Non, StaticText, FieldValue, Avg, Count, Sum };

struct ColumnFooter {
    FooterValueType type = FooterValueType::Non;
    QString field;  // field counted, summed or averaged, or shown
    QString text;   // fixed text of a StaticText footer
};

// Settings of one grid column. There is one column per field of the dataset; the view keeps their
// order, widths and visibility.
struct GridColumn {
    QString fieldName;
    QString caption;
    QString displayFormat;  // "0.00" and the like; empty for the plain value
    Qt::Alignment alignment = Qt::AlignCenter;
    bool readOnly = true;
    int sortMarker = 0;  // 0 none, 1 ascending, 2 descending
    int sortPlace = 0;   // place in a multi-column sort, 0 when none
    int dropDownRows = 7;
    int dropDownWidth = 0;
    ColumnFooter footer;
};

// A column as the find, filter and other commands see it.
struct GridColumnInfo {
    QString fieldName;
    QString caption;
    bool numeric = false;  // the field holds numbers: quoted values compare as numbers
    int fieldIndex = -1;   // index of the field in recordset()
};

// A filter that belongs to the dataset: its text, and how to turn that text into a row test for
// a given dataset. It is compiled again whenever the grid is given a new dataset, so it survives
// a rebuild of the results.
struct DatasetFilter {
    QString text;
    std::function<Result<store::Recordset::RowPredicate>(const store::Recordset &)> compile;
};

// The results grid: a table view over a snapshot, with title buttons and sort markers, frozen
// leading columns, a footer row, movable and resizable columns, whole-row selection and the
// record number in the row header. It knows nothing of interviews or scores.
class ResultsGrid final : public QTableView {
    Q_OBJECT
public:
    explicit ResultsGrid(QWidget *parent = nullptr);
    ~ResultsGrid() override;

    // --- the dataset -------------------------------------------------------------------------
    // Opens the grid on a new snapshot: one column per field, with the field name as caption,
    // in field order. A filter in force is compiled for the new snapshot and applied; when it
    // does not fit (a field the snapshot lacks) every record is shown and the filter is kept for
    // a later snapshot that fits. The current record becomes the first.
    void setRecordset(store::Recordset rs);
    // Closes the dataset: no rows and no columns.
    void closeDataset();
    bool isDatasetOpen() const { return m_open; }
    // Open with no visible record (also when a filter hides every record).
    bool isDatasetEmpty() const;
    store::Recordset &recordset();
    const store::Recordset &recordset() const;
    // Call after changing recordset() in place (values, sort): the view, footers and the current
    // record follow.
    void datasetChanged();
    // Sorts the dataset in memory ("考试科目,总成绩 DESC"); the current record becomes the first.
    Status sortDataset(const QString &order);

    // --- the filter of the dataset -------------------------------------------------------------
    // Compiles the filter for the current dataset and applies it. On an error the earlier filter
    // (or none) stays in force and the error text is returned.
    Status setFilter(DatasetFilter filter);
    void clearFilter();
    bool isFiltered() const { return m_filter.has_value(); }
    const std::optional<DatasetFilter> &filter() const { return m_filter; }

    // --- the current record --------------------------------------------------------------------
    // Visible row index of the current record; -1 when there is none.
    int currentRecord() const;
    // Makes a visible row the current record (selected and scrolled into view).
    void setCurrentRecord(int row);

    // --- columns, by position from the left (0 = first shown place) ----------------------------
    int columnCount() const;
    GridColumn &columnAt(int position);
    const GridColumn &columnAt(int position) const;
    int positionOfField(const QString &fieldName) const;  // -1 when no column shows it
    int fieldIndexAt(int position) const;                 // index in recordset()
    int columnWidth(int position) const;
    void setColumnWidth(int position, int width);
    bool isColumnVisible(int position) const;
    void setColumnVisible(int position, bool visible);
    // Seen by the operator: visible and wider than 0 (the person key column is visible at width 0).
    bool isColumnShown(int position) const;
    // Moves the column at one position to another; the columns between shift by one.
    void moveColumn(int from, int to);
    // The columns commands offer: visible columns in position order.
    QList<GridColumnInfo> visibleColumns() const;
    // The text a cell shows, with the column's display format (visible row, position).
    QString displayText(int row, int position) const;
    // Call after changing captions, formats, alignments or footers through columnAt().
    void columnsChanged();

    // --- grid settings -------------------------------------------------------------------------
    int frozenColumns() const { return m_frozen; }
    void setFrozenColumns(int count);
    int footerRowCount() const { return m_footerRows; }
    void setFooterRowCount(int count);  // 0 or 1
    QString footerText(int position) const;
    bool multiTitle() const { return m_multiTitle; }
    void setMultiTitle(bool on) { m_multiTitle = on; }
    bool autoFitColumns() const { return m_autoFit; }
    void setAutoFitColumns(bool on);
    int rowHeight() const;
    void setRowHeight(int height);
    int rowLines() const { return m_rowLines; }
    void setRowLines(int lines) { m_rowLines = lines < 1 ? 1 : lines; }
    int titleHeight() const;
    void setTitleHeight(int height);

    // Shows a sort marker in a column's title (1 ascending, 2 descending, 0 none); the other
    // columns lose theirs.
    void setSortMarker(int position, int marker);

    // --- look ----------------------------------------------------------------------------------
    // Colours and bolds a column's title; an invalid colour restores the normal look.
    void setTitleStyle(int position, const QColor &color, bool bold);
    void clearTitleStyles();
    // Background of the data cells of a visible row; an invalid colour keeps the normal one.
    void setRowBackground(std::function<QColor(int row)> colour);

    // The frozen view lying over the leading columns (for tests and painting).
    QTableView *frozenView() const;

signals:
    // A title button was clicked (position of the column).
    void titleClicked(int position);
    // The user or the program changed a column's width.
    void columnWidthsChanged();
    // The user dragged a column to another place (not emitted for moves made by the program).
    void columnMoved();
    // A mouse button was released over the grid or its titles.
    void mouseReleased();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    void updateGeometries() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void connectTitles();
    void connectScrolling();
    int logicalAt(int position) const;
    void applyFilter();
    void syncFrozenView();
    void placeOverlays();
    void fitColumns();

    RecordsetGridModel *m_model;
    FrozenColumnsView *m_frozenView;
    GridFooter *m_footer;
    QList<GridColumn> m_columns;  // by logical column
    GridColumnModel m_columnModel;
    std::optional<DatasetFilter> m_filter;
    bool m_open = false;
    int m_frozen = 0;
    int m_footerRows = 0;
    bool m_multiTitle = false;
    bool m_autoFit = false;
    int m_rowLines = 1;
    bool m_syncing = false;
    bool m_programMove = false;  // moveColumn() at work: the move is not the user's
    bool m_inGeometry = false;
    int m_titleHeight = 18;
};

}  // namespace corvane::gridkit
