/*
 * Builds a table view for recordset snapshots that keeps a frozen-columns overlay, a footer strip
 * and a RecordsetGridModel in step with its own header. Columns are addressed by position, the
 * visual order from the left, and translated through the GridColumnModel to logical columns, which
 * are also field indexes. Header signals from both views are cross-wired, with m_syncing muting
 * the handlers while the grid itself rearranges sections and m_programMove telling program moves
 * from user drags. setRecordset and datasetChanged push snapshot changes through the model, the
 * filter, the current record and the geometry in a fixed order, and placeOverlays positions the
 * frozen view and footer after every geometry change.
 */
#include "gridkit/ResultsGrid.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <algorithm>

#include "gridkit/FrozenColumnsView.h"
#include "gridkit/GridFooter.h"
#include "gridkit/RecordsetGridModel.h"

namespace corvane::gridkit {

namespace {

// Pixel height of the footer strip, reserved as the viewport's bottom margin while the footer is
// shown.
constexpr int kFooterHeight = 20;

}  // namespace

// The model and the column model both work on m_columns, the one list of column settings.
ResultsGrid::ResultsGrid(QWidget *parent)
    : QTableView(parent),
      m_model(new RecordsetGridModel(m_columns, this)),
      m_frozenView(new FrozenColumnsView(this)),
      m_footer(new GridFooter(this)),
      m_columnModel(m_columns, horizontalHeader()) {
    m_model->setTitleFont(GridTitleFont());
    setModel(m_model);
    SetUpGridView(this);
    setHorizontalScrollMode(ScrollPerPixel);
    horizontalHeader()->setSectionsMovable(true);
    verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The frozen view shares the model and selection model, so a selected row is highlighted in
    // both views.
    m_frozenView->attach(m_model, selectionModel());
    // Keeps the frozen view painted above the main viewport it lies over.
    viewport()->stackUnder(m_frozenView);
    m_footer->hide();
    connectTitles();
    connectScrolling();
    // Mouse releases are watched on all four viewports so mouseReleased fires wherever the user
    // clicks.
    for (QWidget *w : {viewport(), horizontalHeader()->viewport(), m_frozenView->viewport(),
                       m_frozenView->horizontalHeader()->viewport()}) {
        w->installEventFilter(this);
    }
}

// Clicks, widths and moves in the title rows of the grid and of its frozen columns.
void ResultsGrid::connectTitles() {
    QHeaderView *titles = horizontalHeader();
    // Clicks in either title row report the position of the column, not its logical index.
    connect(titles, &QHeaderView::sectionClicked, this,
            [this](int logical) { emit titleClicked(horizontalHeader()->visualIndex(logical)); });
    connect(m_frozenView->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int logical) { emit titleClicked(horizontalHeader()->visualIndex(logical)); });
    connect(titles, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (m_syncing) {
            return;
        }
        // A width changed in the main titles is copied to the frozen titles and the overlay is
        // widened or narrowed to match.
        if (!m_frozenView->isHidden()) {
            m_frozenView->horizontalHeader()->resizeSection(logical, size);
            placeOverlays();
        }
        m_footer->update();
        emit columnWidthsChanged();
    });
    // A width dragged in the frozen titles belongs to the grid's column.
    connect(m_frozenView->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int logical, int, int size) {
                if (!m_syncing) {
                    // The main header's handler then updates the overlay and emits
                    // columnWidthsChanged, so user widths take one path whichever header they are
                    // dragged in.
                    horizontalHeader()->resizeSection(logical, size);
                }
            });
    connect(titles, &QHeaderView::sectionMoved, this, [this] {
        if (!m_syncing) {
            syncFrozenView();
            m_footer->update();
            // The frozen view is re-synced for every move, but only user drags are reported.
            if (!m_programMove) {
                emit columnMoved();
            }
        }
    });
}

// Row heights, scrolling, the current record and the context menu, kept alike in both views.
void ResultsGrid::connectScrolling() {
    connect(verticalHeader(), &QHeaderView::sectionResized, this, [this](int row, int, int size) {
        m_frozenView->verticalHeader()->resizeSection(row, size);
    });
    // The two vertical scroll bars drive each other; QAbstractSlider emits valueChanged only on a
    // real change, so the pair settles instead of looping.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, m_frozenView->verticalScrollBar(),
            &QScrollBar::setValue);
    connect(m_frozenView->verticalScrollBar(), &QScrollBar::valueChanged, verticalScrollBar(),
            &QScrollBar::setValue);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, m_footer,
            qOverload<>(&QWidget::update));
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid()) {
                    // The recordset cursor follows the selected row, which footers of the
                    // field-value kind read.
                    m_model->recordset().moveTo(current.row());
                }
                m_footer->update();  // "字段值" footers show the current record
            });
    connect(m_frozenView, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // Menus asked for over the frozen view are mapped into the main viewport's coordinates, so
        // one handler serves both views.
        emit customContextMenuRequested(
            viewport()->mapFromGlobal(m_frozenView->viewport()->mapToGlobal(pos)));
    });
}

ResultsGrid::~ResultsGrid() = default;

QTableView *ResultsGrid::frozenView() const {
    return m_frozenView;
}

// ---- the dataset ------------------------------------------------------------------------------

void ResultsGrid::setRecordset(store::Recordset rs) {
    // The column settings are rebuilt from the new fields before the model is reset.
    m_columnModel.resetTo(rs.columns());
    m_open = true;
    m_model->setRecordset(std::move(rs));
    // A new dataset starts from plain columns: field order, default widths, all shown.
    QHeaderView *titles = horizontalHeader();
    // Muted so that the resize handler neither copies widths into the frozen view nor emits
    // columnWidthsChanged once per column.
    m_syncing = true;
    for (int l = 0; l < columnCount(); ++l) {
        titles->setSectionHidden(l, false);
        const int from = titles->visualIndex(l);
        // Moving each logical column back to its own place puts the columns in field order again.
        if (from != l) {
            titles->moveSection(from, l);
        }
        titles->resizeSection(l, titles->defaultSectionSize());
    }
    m_syncing = false;
    // The model counted every record at reset; after the filter applies, reset() removes the rows
    // it hides.
    applyFilter();
    m_model->reset();
    horizontalHeader()->setSortIndicatorShown(false);
    // At least one column always stays scrollable: 3 frozen columns over 2 fields give 1, and no
    // fields give 0.
    m_frozen = std::min(m_frozen, std::max(0, columnCount() - 1));
    syncFrozenView();
    setCurrentRecord(0);
    updateGeometries();
    m_footer->update();
}

void ResultsGrid::closeDataset() {
    // With the grid closed, syncFrozenView hides the frozen view.
    m_open = false;
    m_columnModel.clear();
    m_model->setRecordset(store::Recordset());
    syncFrozenView();
}

bool ResultsGrid::isDatasetEmpty() const {
    // A closed grid does not count as empty.
    return m_open && m_model->recordset().recordCount() == 0;
}

store::Recordset &ResultsGrid::recordset() {
    return m_model->recordset();
}

const store::Recordset &ResultsGrid::recordset() const {
    return m_model->recordset();
}

void ResultsGrid::datasetChanged() {
    // The cursor is read before the model reset, so the same row index is selected again; if that
    // row no longer exists, setCurrentRecord does nothing.
    const int current = m_model->recordset().recNo();
    m_model->reset();
    setCurrentRecord(current);
    updateGeometries();
    m_footer->update();
}

Status ResultsGrid::sortDataset(const QString &order) {
    Status st = m_model->recordset().sort(order.toStdString());
    if (!st.ok()) {
        return st;
    }
    // The cursor is moved first because datasetChanged reselects the record it points at.
    m_model->recordset().first();
    datasetChanged();
    return {};
}

// ---- the filter -------------------------------------------------------------------------------

void ResultsGrid::applyFilter() {
    store::Recordset &rs = m_model->recordset();
    if (!m_filter || !m_filter->compile) {
        rs.setFilter({});
        return;
    }
    auto predicate = m_filter->compile(rs);
    // A filter that does not compile for this snapshot shows every record, but m_filter is kept
    // for a later snapshot.
    rs.setFilter(predicate.ok() ? std::move(predicate).value() : store::Recordset::RowPredicate{});
}

Status ResultsGrid::setFilter(DatasetFilter filter) {
    if (!filter.compile) {
        return Error{"筛选条件无法使用"};
    }
    // The new filter is compiled before anything is replaced, so a failure leaves the earlier
    // filter in force.
    auto predicate = filter.compile(m_model->recordset());
    if (!predicate.ok()) {
        return Error{predicate.error()};
    }
    m_filter = std::move(filter);
    m_model->recordset().setFilter(std::move(predicate).value());
    m_model->recordset().first();
    datasetChanged();
    return {};
}

void ResultsGrid::clearFilter() {
    m_filter.reset();
    m_model->recordset().setFilter({});
    datasetChanged();
}

// ---- the current record -----------------------------------------------------------------------

int ResultsGrid::currentRecord() const {
    const QModelIndex index = currentIndex();
    return index.isValid() ? index.row() : -1;
}

void ResultsGrid::setCurrentRecord(int row) {
    if (row < 0 || row >= m_model->rowCount()) {
        return;
    }
    int column = 0;
    // The current cell goes to the first visible column wider than 0, as a logical index, so that
    // it lands on a cell the operator can see.
    for (int pos = 0; pos < columnCount(); ++pos) {
        if (isColumnVisible(pos) && columnWidth(pos) > 0) {
            column = logicalAt(pos);
            break;
        }
    }
    m_model->recordset().moveTo(row);
    const QModelIndex index = m_model->index(row, column);
    selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

// ---- columns ----------------------------------------------------------------------------------

int ResultsGrid::logicalAt(int position) const {
    return m_columnModel.logicalAt(position);
}

int ResultsGrid::columnCount() const {
    return m_columnModel.count();
}

GridColumn &ResultsGrid::columnAt(int position) {
    return m_columnModel.at(position);
}

const GridColumn &ResultsGrid::columnAt(int position) const {
    return m_columnModel.at(position);
}

int ResultsGrid::positionOfField(const QString &fieldName) const {
    return m_columnModel.positionOfField(fieldName);
}

int ResultsGrid::fieldIndexAt(int position) const {
    return logicalAt(position);  // one column per field, in field order
}

int ResultsGrid::columnWidth(int position) const {
    return m_columnModel.width(position);
}

void ResultsGrid::setColumnWidth(int position, int width) {
    m_columnModel.setWidth(position, width);
}

bool ResultsGrid::isColumnVisible(int position) const {
    return m_columnModel.isVisible(position);
}

void ResultsGrid::setColumnVisible(int position, bool visible) {
    if (m_columnModel.setVisible(position, visible)) {
        syncFrozenView();
        m_footer->update();
    }
}

void ResultsGrid::moveColumn(int from, int to) {
    // Positions are visual indexes of the header; out-of-range or equal positions do nothing.
    if (from < 0 || to < 0 || from >= columnCount() || to >= columnCount() || from == to) {
        return;
    }
    // The sectionMoved handler still re-syncs the frozen view, but the flag keeps it from emitting
    // columnMoved.
    m_programMove = true;
    horizontalHeader()->moveSection(from, to);
    m_programMove = false;
}

bool ResultsGrid::isColumnShown(int position) const {
    return m_columnModel.isShown(position);
}

QList<GridColumnInfo> ResultsGrid::visibleColumns() const {
    return m_columnModel.visibleColumns(recordset());
}

QString ResultsGrid::displayText(int row, int position) const {
    if (row < 0 || row >= recordset().recordCount() || position < 0 || position >= columnCount()) {
        return {};
    }
    return FormatValue(recordset().valueAt(row, fieldIndexAt(position)),
                       columnAt(position).displayFormat);
}

void ResultsGrid::columnsChanged() {
    m_model->titlesChanged();
    m_footer->update();
}

// ---- grid settings ----------------------------------------------------------------------------

void ResultsGrid::setFrozenColumns(int count) {
    // Clamped so at least one column remains outside the frozen part, for example 5 over 3 columns
    // gives 2.
    m_frozen = std::clamp(count, 0, std::max(0, columnCount() - 1));
    syncFrozenView();
    m_footer->update();
}

void ResultsGrid::setFooterRowCount(int count) {
    // Any positive count means one footer row.
    m_footerRows = count > 0 ? 1 : 0;
    m_footer->setVisible(m_footerRows > 0);
    if (m_footerRows == 0) {
        // Hiding the footer gives the rows its margin back; showing it sets the margin in
        // updateGeometries.
        setViewportMargins(viewportMargins().left(), viewportMargins().top(), 0, 0);
    }
    updateGeometries();
}

QString ResultsGrid::footerText(int position) const {
    if (position < 0 || position >= columnCount()) {
        return {};
    }
    return FooterTextOf(columnAt(position), recordset(), currentRecord());
}

void ResultsGrid::setAutoFitColumns(bool on) {
    m_autoFit = on;
    horizontalScrollBar()->setEnabled(true);
    if (on) {
        fitColumns();
    }
}

// Stretches the visible columns in proportion to fill the grid's width.
void ResultsGrid::fitColumns() {
    int total = 0;
    for (int pos = 0; pos < columnCount(); ++pos) {
        total += isColumnVisible(pos) ? columnWidth(pos) : 0;
    }
    const int room = viewport()->width();
    if (total <= 0 || room <= 0 || total == room) {
        return;
    }
    for (int pos = 0; pos < columnCount(); ++pos) {
        if (isColumnVisible(pos)) {
            // Each visible width is scaled by room/total: widths 100 and 300 in an 800-pixel
            // viewport become 200 and 600; integer division can leave the sum a few pixels short.
            setColumnWidth(pos, columnWidth(pos) * room / total);
        }
    }
}

int ResultsGrid::rowHeight() const {
    return verticalHeader()->defaultSectionSize();
}

void ResultsGrid::setRowHeight(int height) {
    // Heights outside 1 to 1000 are ignored; both views get the same default row height.
    if (height <= 0 || height > 1000) {
        return;
    }
    verticalHeader()->setDefaultSectionSize(height);
    m_frozenView->verticalHeader()->setDefaultSectionSize(height);
}

int ResultsGrid::titleHeight() const {
    return m_titleHeight;
}

void ResultsGrid::setTitleHeight(int height) {
    if (height <= 0 || height > 1000) {
        return;
    }
    m_titleHeight = height;
    horizontalHeader()->setFixedHeight(height);
    m_frozenView->horizontalHeader()->setFixedHeight(height);
    updateGeometries();
}

void ResultsGrid::setSortMarker(int position, int marker) {
    m_columnModel.setSortMarker(position, marker);
}

// ---- look -------------------------------------------------------------------------------------

void ResultsGrid::setTitleStyle(int position, const QColor &color, bool bold) {
    if (position >= 0 && position < columnCount()) {
        m_model->setTitleStyle(logicalAt(position), color, bold);
    }
}

void ResultsGrid::clearTitleStyles() {
    m_model->clearTitleStyles();
}

void ResultsGrid::setRowBackground(std::function<QColor(int row)> colour) {
    m_model->setRowBackground(std::move(colour));
    viewport()->update();
}

// ---- frozen columns, footer and geometry -------------------------------------------------------

void ResultsGrid::syncFrozenView() {
    // The overlay is shown only for an open dataset with columns and at least one frozen column.
    if (m_frozen <= 0 || !m_open || columnCount() == 0) {
        m_frozenView->hide();
        return;
    }
    // follow() changes frozen header sections, so the header handlers are muted until it returns.
    m_syncing = true;
    m_frozenView->follow(horizontalHeader(), m_frozen, rowHeight());
    m_syncing = false;
    m_frozenView->show();
    placeOverlays();
}

void ResultsGrid::placeOverlays() {
    const QRect area = viewport()->geometry();
    if (!m_frozenView->isHidden()) {
        // The overlay covers the viewport up to the combined width of the first m_frozen positions
        // and tracks the vertical scroll.
        m_frozenView->place(area, frameWidth(), m_columnModel.leadingWidth(m_frozen),
                            horizontalHeader()->height(), verticalScrollBar()->value());
    }
    if (m_footerRows > 0) {
        // The footer sits in the bottom margin, directly under the viewport and as wide as it.
        m_footer->setGeometry(frameWidth(), area.bottom() + 1, area.right() + 1 - frameWidth(),
                              kFooterHeight);
        m_footer->raise();
        m_footer->update();
    }
}

void ResultsGrid::updateGeometries() {
    // A nested call returns at once, so the margin change and scroll-range fix below run once per
    // outer call.
    if (m_inGeometry) {
        return;
    }
    m_inGeometry = true;
    QTableView::updateGeometries();
    if (m_footerRows > 0) {
        const QMargins m = viewportMargins();
        setViewportMargins(m.left(), m.top(), m.right(), kFooterHeight);
        // The table sized its scroll range for the taller viewport; count the rows that fit.
        int room = viewport()->height();
        int fit = 0;
        // Rows are counted from the last upwards while their heights fit; with a 100-pixel
        // viewport and ten 20-pixel rows, 5 fit, giving a range of 0 to 5 and a page step of 5, so
        // the last row can scroll fully above the footer.
        for (int r = m_model->rowCount() - 1; r >= 0; --r) {
            room -= verticalHeader()->sectionSize(r);
            if (room < 0) {
                break;
            }
            ++fit;
        }
        verticalScrollBar()->setRange(0, std::max(0, m_model->rowCount() - fit));
        verticalScrollBar()->setPageStep(std::max(1, fit));
    }
    m_inGeometry = false;
    placeOverlays();
}

void ResultsGrid::resizeEvent(QResizeEvent *event) {
    QTableView::resizeEvent(event);
    if (m_autoFit) {
        fitColumns();
    }
    placeOverlays();
}

void ResultsGrid::scrollTo(const QModelIndex &index, ScrollHint hint) {
    // The horizontal position is saved because the base class may scroll sideways for a cell that
    // the overlay already shows.
    const int keep = horizontalScrollBar()->value();
    QTableView::scrollTo(index, hint);
    if (!index.isValid()) {
        return;
    }
    // Cells of frozen columns are always in view; other cells must not end under them.
    if (horizontalHeader()->visualIndex(index.column()) < m_frozen) {
        horizontalScrollBar()->setValue(keep);
        return;
    }
    const int frozenWidth = m_columnModel.leadingWidth(m_frozen);
    const int x = visualRect(index).x();
    if (x < frozenWidth) {
        // A cell left of the frozen edge is scrolled right by the gap: with a frozen width of 120
        // and the cell at x 80, the value drops by 40 and the cell starts at 120.
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + x - frozenWidth);
    }
}

bool ResultsGrid::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        emit mouseReleased();
    }
    // Every event is passed on unchanged; the filter only observes releases.
    return QTableView::eventFilter(watched, event);
}

}  // namespace corvane::gridkit
