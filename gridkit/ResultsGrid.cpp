#include "gridkit/ResultsGrid.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <algorithm>

#include "gridkit/GridFooter.h"
#include "gridkit/RecordsetGridModel.h"

namespace corvane::gridkit {

namespace {

constexpr int kDefaultRowHeight = 20;
constexpr int kFooterHeight = 20;

QFont dataFont() {
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(13);
    return font;
}

QFont titleFont() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    return font;
}

// The look shared by the grid and its frozen overlay.
void setUpView(QTableView *view) {
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setShowGrid(false);
    view->setFont(dataFont());
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView *titles = view->horizontalHeader();
    titles->setFont(titleFont());
    titles->setSectionsClickable(true);
    titles->setHighlightSections(true);
    titles->setMinimumSectionSize(0);
    titles->setDefaultAlignment(Qt::AlignCenter);
    titles->setFixedHeight(18);
    view->verticalHeader()->setDefaultSectionSize(kDefaultRowHeight);
    view->verticalHeader()->setMinimumSectionSize(1);
}

bool isNumericColumn(const store::Recordset &rs, int field) {
    const std::string &type = rs.columns()[static_cast<std::size_t>(field)].type;
    if (type == "INTEGER" || type == "REAL" || type == "NUMERIC") {
        return true;
    }
    if (!type.empty()) {
        return false;
    }
    for (int r = 0; r < rs.recordCount(); ++r) {
        const store::Value &v = rs.valueAt(r, field);
        if (!v.isNull()) {
            return v.isNumber();
        }
    }
    return false;
}

}  // namespace

ResultsGrid::ResultsGrid(QWidget *parent)
    : QTableView(parent),
      m_model(new RecordsetGridModel(m_columns, this)),
      m_frozenView(new QTableView(this)),
      m_footer(new GridFooter(this)) {
    m_model->setTitleFont(titleFont());
    setModel(m_model);
    setUpView(this);
    setHorizontalScrollMode(ScrollPerPixel);
    horizontalHeader()->setSectionsMovable(true);
    verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);

    // The frozen leading columns: a second view over the same model lying on top of the first
    // columns, with the same selection, scrolled only up and down.
    m_frozenView->setObjectName(QStringLiteral("FrozenColumns"));
    m_frozenView->setModel(m_model);
    m_frozenView->setSelectionModel(selectionModel());
    setUpView(m_frozenView);
    m_frozenView->setFocusPolicy(Qt::NoFocus);
    m_frozenView->verticalHeader()->hide();
    m_frozenView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozenView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozenView->setFrameShape(QFrame::NoFrame);
    m_frozenView->hide();
    viewport()->stackUnder(m_frozenView);
    m_footer->hide();

    QHeaderView *titles = horizontalHeader();
    connect(titles, &QHeaderView::sectionClicked, this,
            [this](int logical) { emit titleClicked(horizontalHeader()->visualIndex(logical)); });
    connect(m_frozenView->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int logical) { emit titleClicked(horizontalHeader()->visualIndex(logical)); });
    connect(titles, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (m_syncing) {
            return;
        }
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
                    horizontalHeader()->resizeSection(logical, size);
                }
            });
    connect(titles, &QHeaderView::sectionMoved, this, [this] {
        if (!m_syncing) {
            syncFrozenView();
            m_footer->update();
            if (!m_programMove) {
                emit columnMoved();
            }
        }
    });
    connect(verticalHeader(), &QHeaderView::sectionResized, this, [this](int row, int, int size) {
        m_frozenView->verticalHeader()->resizeSection(row, size);
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, m_frozenView->verticalScrollBar(),
            &QScrollBar::setValue);
    connect(m_frozenView->verticalScrollBar(), &QScrollBar::valueChanged, verticalScrollBar(),
            &QScrollBar::setValue);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, m_footer,
            qOverload<>(&QWidget::update));
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid()) {
                    m_model->recordset().moveTo(current.row());
                }
                m_footer->update();  // "字段值" footers show the current record
            });
    connect(m_frozenView, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        emit customContextMenuRequested(
            viewport()->mapFromGlobal(m_frozenView->viewport()->mapToGlobal(pos)));
    });
    for (QWidget *w : {viewport(), horizontalHeader()->viewport(), m_frozenView->viewport(),
                       m_frozenView->horizontalHeader()->viewport()}) {
        w->installEventFilter(this);
    }
}

ResultsGrid::~ResultsGrid() = default;

// ---- the dataset ------------------------------------------------------------------------------

void ResultsGrid::setRecordset(store::Recordset rs) {
    m_columns.clear();
    for (const store::Column &c : rs.columns()) {
        GridColumn column;
        column.fieldName = QString::fromStdString(c.name);
        column.caption = column.fieldName;
        m_columns.append(column);
    }
    m_hiddenWidths.clear();
    m_open = true;
    m_model->setRecordset(std::move(rs));
    // A new dataset starts from plain columns: field order, default widths, all shown.
    QHeaderView *titles = horizontalHeader();
    m_syncing = true;
    for (int l = 0; l < columnCount(); ++l) {
        titles->setSectionHidden(l, false);
        const int from = titles->visualIndex(l);
        if (from != l) {
            titles->moveSection(from, l);
        }
        titles->resizeSection(l, titles->defaultSectionSize());
    }
    m_syncing = false;
    applyFilter();
    m_model->reset();
    horizontalHeader()->setSortIndicatorShown(false);
    m_frozen = std::min(m_frozen, std::max(0, columnCount() - 1));
    syncFrozenView();
    setCurrentRecord(0);
    updateGeometries();
    m_footer->update();
}

void ResultsGrid::closeDataset() {
    m_open = false;
    m_columns.clear();
    m_model->setRecordset(store::Recordset());
    syncFrozenView();
}

bool ResultsGrid::isDatasetEmpty() const {
    return m_open && m_model->recordset().recordCount() == 0;
}

store::Recordset &ResultsGrid::recordset() {
    return m_model->recordset();
}

const store::Recordset &ResultsGrid::recordset() const {
    return m_model->recordset();
}

void ResultsGrid::datasetChanged() {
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
    rs.setFilter(predicate.ok() ? std::move(predicate).value() : store::Recordset::RowPredicate{});
}

Status ResultsGrid::setFilter(DatasetFilter filter) {
    if (!filter.compile) {
        return Error{"筛选条件无法使用"};
    }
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
    return horizontalHeader()->logicalIndex(position);
}

int ResultsGrid::columnCount() const {
    return static_cast<int>(m_columns.size());
}

GridColumn &ResultsGrid::columnAt(int position) {
    return m_columns[logicalAt(position)];
}

const GridColumn &ResultsGrid::columnAt(int position) const {
    return m_columns.at(logicalAt(position));
}

int ResultsGrid::positionOfField(const QString &fieldName) const {
    for (int l = 0; l < columnCount(); ++l) {
        if (m_columns.at(l).fieldName == fieldName) {
            return horizontalHeader()->visualIndex(l);
        }
    }
    return -1;
}

int ResultsGrid::fieldIndexAt(int position) const {
    return logicalAt(position);  // one column per field, in field order
}

int ResultsGrid::columnWidth(int position) const {
    const int l = logicalAt(position);
    if (horizontalHeader()->isSectionHidden(l)) {
        return m_hiddenWidths.value(l, horizontalHeader()->defaultSectionSize());
    }
    return horizontalHeader()->sectionSize(l);
}

void ResultsGrid::setColumnWidth(int position, int width) {
    const int l = logicalAt(position);
    width = std::max(0, width);
    if (horizontalHeader()->isSectionHidden(l)) {
        m_hiddenWidths.insert(l, width);
        return;
    }
    horizontalHeader()->resizeSection(l, width);
}

bool ResultsGrid::isColumnVisible(int position) const {
    return !horizontalHeader()->isSectionHidden(logicalAt(position));
}

void ResultsGrid::setColumnVisible(int position, bool visible) {
    const int l = logicalAt(position);
    QHeaderView *titles = horizontalHeader();
    if (visible == !titles->isSectionHidden(l)) {
        return;
    }
    if (!visible) {
        m_hiddenWidths.insert(l, titles->sectionSize(l));
        titles->setSectionHidden(l, true);
    } else {
        titles->setSectionHidden(l, false);
        titles->resizeSection(l, m_hiddenWidths.take(l));
    }
    syncFrozenView();
    m_footer->update();
}

void ResultsGrid::moveColumn(int from, int to) {
    if (from < 0 || to < 0 || from >= columnCount() || to >= columnCount() || from == to) {
        return;
    }
    m_programMove = true;
    horizontalHeader()->moveSection(from, to);
    m_programMove = false;
}

bool ResultsGrid::isColumnShown(int position) const {
    return isColumnVisible(position) && columnWidth(position) > 0;
}

QList<GridColumnInfo> ResultsGrid::visibleColumns() const {
    QList<GridColumnInfo> list;
    for (int pos = 0; pos < columnCount(); ++pos) {
        if (!isColumnVisible(pos)) {
            continue;
        }
        const int field = fieldIndexAt(pos);
        list.append(GridColumnInfo{columnAt(pos).fieldName, columnAt(pos).caption,
                                   isNumericColumn(recordset(), field), field});
    }
    return list;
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
    m_frozen = std::clamp(count, 0, std::max(0, columnCount() - 1));
    syncFrozenView();
    m_footer->update();
}

void ResultsGrid::setFooterRowCount(int count) {
    m_footerRows = count > 0 ? 1 : 0;
    m_footer->setVisible(m_footerRows > 0);
    if (m_footerRows == 0) {
        setViewportMargins(viewportMargins().left(), viewportMargins().top(), 0, 0);
    }
    updateGeometries();
}

QString ResultsGrid::footerText(int position) const {
    if (position < 0 || position >= columnCount()) {
        return {};
    }
    const GridColumn &column = columnAt(position);
    const store::Recordset &rs = recordset();
    switch (column.footer.type) {
        case FooterValueType::Non:
            return {};
        case FooterValueType::StaticText:
            return column.footer.text;
        case FooterValueType::Count:
            return QString::number(rs.recordCount());
        default:
            break;
    }
    const int field = rs.fieldIndex(column.footer.field.toStdString());
    if (field < 0) {
        return {};
    }
    if (column.footer.type == FooterValueType::FieldValue) {
        const int row = currentRecord();
        return row >= 0 ? FormatValue(rs.valueAt(row, field), column.displayFormat) : QString();
    }
    double sum = 0;
    for (int r = 0; r < rs.recordCount(); ++r) {
        const store::Value &v = rs.valueAt(r, field);
        sum += v.isNumber() ? v.toDouble() : store::ParseNumber(v.toText()).value_or(0.0);
    }
    if (column.footer.type == FooterValueType::Avg) {
        if (rs.recordCount() == 0) {
            return {};
        }
        sum /= rs.recordCount();
    }
    return FormatValue(store::Value(sum), column.displayFormat);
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
            setColumnWidth(pos, columnWidth(pos) * room / total);
        }
    }
}

int ResultsGrid::rowHeight() const {
    return verticalHeader()->defaultSectionSize();
}

void ResultsGrid::setRowHeight(int height) {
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
    for (GridColumn &c : m_columns) {
        c.sortMarker = 0;
    }
    QHeaderView *titles = horizontalHeader();
    if (position < 0 || position >= columnCount() || marker == 0) {
        titles->setSortIndicatorShown(false);
        return;
    }
    columnAt(position).sortMarker = marker;
    titles->setSortIndicatorShown(true);
    titles->setSortIndicator(logicalAt(position),
                             marker == 1 ? Qt::AscendingOrder : Qt::DescendingOrder);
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
    if (m_frozen <= 0 || !m_open || columnCount() == 0) {
        m_frozenView->hide();
        return;
    }
    m_syncing = true;
    QHeaderView *main = horizontalHeader();
    QHeaderView *frozen = m_frozenView->horizontalHeader();
    for (int v = 0; v < columnCount(); ++v) {
        const int from = frozen->visualIndex(main->logicalIndex(v));
        if (from != v) {
            frozen->moveSection(from, v);
        }
    }
    for (int l = 0; l < columnCount(); ++l) {
        const bool shown = main->visualIndex(l) < m_frozen && !main->isSectionHidden(l);
        frozen->setSectionHidden(l, !shown);
        if (shown) {
            frozen->resizeSection(l, main->sectionSize(l));
        }
    }
    m_frozenView->verticalHeader()->setDefaultSectionSize(rowHeight());
    m_syncing = false;
    m_frozenView->show();
    placeOverlays();
}

void ResultsGrid::placeOverlays() {
    const QRect area = viewport()->geometry();
    if (!m_frozenView->isHidden()) {
        int width = 0;
        for (int pos = 0; pos < m_frozen && pos < columnCount(); ++pos) {
            width += isColumnVisible(pos) ? columnWidth(pos) : 0;
        }
        m_frozenView->setGeometry(area.left(), frameWidth(), width,
                                  area.height() + horizontalHeader()->height());
        m_frozenView->verticalScrollBar()->setValue(verticalScrollBar()->value());
    }
    if (m_footerRows > 0) {
        m_footer->setGeometry(frameWidth(), area.bottom() + 1, area.right() + 1 - frameWidth(),
                              kFooterHeight);
        m_footer->raise();
        m_footer->update();
    }
}

void ResultsGrid::updateGeometries() {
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
    int frozenWidth = 0;
    for (int pos = 0; pos < m_frozen && pos < columnCount(); ++pos) {
        frozenWidth += isColumnVisible(pos) ? columnWidth(pos) : 0;
    }
    const int x = visualRect(index).x();
    if (x < frozenWidth) {
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + x - frozenWidth);
    }
}

bool ResultsGrid::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        emit mouseReleased();
    }
    return QTableView::eventFilter(watched, event);
}

}  // namespace corvane::gridkit
