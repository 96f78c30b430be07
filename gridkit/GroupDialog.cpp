/*
 * Builds the group statistics screens on top of a results grid. ShowGroupDialog opens GroupDialog
 * only for a grid whose dataset is open and has records. The dialog splits the grid's visible
 * columns into a grouping list and a summary list, keeping a GroupColumn vector beside each list
 * in the same order as its items. On 确定, runGrouping opens the temporary database, copies the
 * grid's recordset into it under a GaugeWindow, runs the built query and hands the GroupStatistics
 * and the result to a GroupResultWindow. That window owns the statistics and drops the temporary
 * table when it finishes or is destroyed, and its finishing also accepts the group dialog.
 */
#include "gridkit/GroupDialog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "gridkit/ResultsGrid.h"
#include "ui/Prompter.h"

namespace corvane::gridkit {

namespace {

QFont songti12() {
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    return font;
}

// Centres using the widget's present size, so each caller sizes the widget before calling this.
// Without a primary screen the widget stays where it is.
void centreOnScreen(QWidget *widget) {
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        widget->move(screen->geometry().center() - widget->rect().center());
}

QPushButton *button(QWidget *parent, const char *name, const char *text) {
    auto *b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    // Keeps the button from becoming the dialog's default when it takes focus, so Enter does not
    // press it.
    b->setAutoDefault(false);
    return b;
}

// With no prompter in the context, the error is dropped without a message.
void showError(const GridCommandContext &context, QWidget *parent, const std::string &error) {
    if (context.prompter != nullptr)
        context.prompter->error(parent,
                                QStringLiteral("分组统计错误：") + QString::fromStdString(error));
}

}  // namespace

// The folder of the Grid.ini path as an absolute path; only when no such path is known does it
// fall back to the executable's folder.
QString ProgramDirOf(const GridCommandContext &context) {
    if (!context.gridIniPath.isEmpty())
        return QFileInfo(context.gridIniPath).absolutePath();
    return QCoreApplication::applicationDirPath();
}

GaugeWindow::GaugeWindow() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool) {
    setObjectName(QStringLiteral("TFrmgauge"));
    setWindowTitle(QStringLiteral("请稍候"));
    setFixedSize(302, 22);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    m_gauge = new QProgressBar(this);
    m_gauge->setObjectName(QStringLiteral("Gauge"));
    m_gauge->setTextVisible(true);
    m_gauge->setStyleSheet(
        QStringLiteral("QProgressBar { color: olive; text-align: center; } QProgressBar::chunk { "
                       "background: blue; }"));
    layout->addWidget(m_gauge);
    centreOnScreen(this);
}

void GaugeWindow::setProgress(int done, int total) {
    // A total of 0 would give a 0..0 range, which QProgressBar draws as a busy indicator, so the
    // maximum is at least 1.
    m_gauge->setMaximum(std::max(total, 1));
    m_gauge->setValue(done);
    if (isHidden())
        show();
    // The copy runs on the GUI thread inside one loop, so the bar is painted at once and events
    // are pumped here; user input is excluded so the operator cannot act on the dialogs mid-copy.
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

GroupResultWindow::GroupResultWindow(std::unique_ptr<GroupStatistics> stats,
                                     store::Recordset result, const GridCommandContext &context)
    : QDialog(context.window), m_stats(std::move(stats)), m_context(context) {
    setObjectName(QStringLiteral("TFormDisplay"));
    setWindowTitle(QStringLiteral("分组统计后结果"));
    setFont(songti12());
    resize(688, 453);
    auto *layout = new QVBoxLayout(this);
    m_grid = new ResultsGrid(this);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    layout->addWidget(m_grid, 1);
    auto *strip = new QHBoxLayout;
    strip->addStretch();
    QPushButton *close = button(this, "btn3", "关闭(&C)");
    strip->addWidget(close);
    layout->addLayout(strip);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // finished fires on accept, reject or close and drops the table at once; the destructor calls
    // dropTable again and m_dropped makes that call do nothing.
    connect(this, &QDialog::finished, this, &GroupResultWindow::dropTable);

    // Sums are shown with thousands separators and two decimals.
    std::vector<bool> decimal(static_cast<std::size_t>(result.fieldCount()), false);
    // A column gets the decimal format if any record holds a real value in it. The scan must run
    // before the recordset is moved into the grid.
    for (int r = 0; r < result.recordCount(); ++r) {
        for (int c = 0; c < result.fieldCount(); ++c) {
            if (result.valueAt(r, c).isReal())
                decimal[static_cast<std::size_t>(c)] = true;
        }
    }
    m_grid->setRecordset(std::move(result));
    for (int position = 0; position < m_grid->columnCount(); ++position) {
        // fieldIndexAt maps the grid position to the field index that `decimal` is indexed by.
        if (decimal[static_cast<std::size_t>(m_grid->fieldIndexAt(position))])
            m_grid->columnAt(position).displayFormat = QStringLiteral("###,##0.00");
        if (m_grid->columnWidth(position) > 100)
            m_grid->setColumnWidth(position, 100);
    }
    // The count needs a second column beside the label, so a one-column result gets no footer.
    if (m_grid->columnCount() > 1) {
        m_grid->columnAt(0).footer = {FooterValueType::StaticText, {}, QStringLiteral("记录数")};
        m_grid->columnAt(1).footer = {FooterValueType::Count, {}, {}};
        m_grid->setFooterRowCount(1);
    }
    m_grid->columnsChanged();

    // The menu's context points at this window's own grid and window, so its commands act on the
    // grouped result and not on the source grid.
    GridCommandContext own = context;
    own.grid = m_grid;
    own.window = this;
    m_context = own;
    // The lambda reads m_context when the item is chosen, not when the menu is built.
    m_menu = BuildGridMenu(this, [this](QAction *item) { RunGridCommand(item, m_context); });
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { m_menu->popup(m_grid->viewport()->mapToGlobal(at)); });
    centreOnScreen(this);
}

GroupResultWindow::~GroupResultWindow() {
    dropTable();
}

void GroupResultWindow::dropTable() {
    // Runs at most once, and does nothing without statistics. A failed drop is reported but still
    // counts as done.
    if (m_dropped || !m_stats)
        return;
    m_dropped = true;
    if (Status st = m_stats->dropGroupTable(); !st)
        showError(m_context, this, st.error());
}

GroupDialog::GroupDialog(const GridCommandContext &context)
    : QDialog(context.window), m_context(context) {
    setObjectName(QStringLiteral("TFormGroup"));
    setWindowTitle(QStringLiteral("分组统计"));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setFont(songti12());
    resize(371, 359);
    auto *layout = new QVBoxLayout(this);
    auto *lists = new QHBoxLayout;
    auto *groupBox = new QGroupBox(QStringLiteral("分类选择"), this);
    auto *sumBox = new QGroupBox(QStringLiteral("汇总选择"), this);
    m_grouping = new QListWidget(groupBox);
    m_grouping->setObjectName(QStringLiteral("chklst1"));
    m_summary = new QListWidget(sumBox);
    m_summary->setObjectName(QStringLiteral("chklst2"));
    (new QVBoxLayout(groupBox))->addWidget(m_grouping);
    (new QVBoxLayout(sumBox))->addWidget(m_summary);
    lists->addWidget(groupBox);
    lists->addWidget(sumBox);
    layout->addLayout(lists, 1);
    auto *buttons = new QHBoxLayout;
    QPushButton *all = button(this, "btn3", "全选(&S)");
    QPushButton *none = button(this, "btn4", "全不选(&N)");
    QPushButton *ok = button(this, "btn1", "确定(&O)");
    QPushButton *cancel = button(this, "btn2", "取消(&C)");
    for (QPushButton *b : {all, none, ok, cancel})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    connect(all, &QPushButton::clicked, this, [this] { tickAll(true); });
    connect(none, &QPushButton::clicked, this, [this] { tickAll(false); });
    connect(ok, &QPushButton::clicked, this, &GroupDialog::runGrouping);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The visible columns in column order: decimal numbers to sum, everything else to group by.
    // A column narrowed to nothing (the person key under 备注) is hidden as well.
    ResultsGrid &grid = *context.grid;
    const auto &fields = grid.recordset().columns();
    for (int position = 0; position < grid.columnCount(); ++position) {
        // Columns narrowed to width 0 are left out even when they are marked visible.
        if (!grid.isColumnVisible(position) || grid.columnWidth(position) == 0)
            continue;
        const int field = grid.fieldIndexAt(position);
        const GridColumn &column = grid.columnAt(position);
        const std::string type = field >= 0 && field < static_cast<int>(fields.size())
                                     ? fields[field].type
                                     : std::string();
        GroupColumn slot{fields.at(static_cast<std::size_t>(field)).name,
                         column.caption.toStdString()};
        QListWidget *list = m_grouping;
        // Only types that columnTypeOf maps to REAL are summed. Each list and its slot vector grow
        // together, so item i of a list and slot i of its vector are the same column; runGrouping
        // depends on this.
        if (GroupKindOf(type) == GroupFieldKind::Summary) {
            list = m_summary;
            m_summarySlots.push_back(slot);
        } else {
            m_groupingSlots.push_back(slot);
        }
        auto *item = new QListWidgetItem(column.caption, list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
    }
    centreOnScreen(this);
}

void GroupDialog::tickAll(bool ticked) {
    for (QListWidget *list : {m_grouping, m_summary}) {
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
}

void GroupDialog::runGrouping() {
    // Picks the slots of the checked items by index, relying on the pairing the constructor set
    // up.
    auto ticked = [](QListWidget *list, const std::vector<GroupColumn> &columns) {
        std::vector<GroupColumn> out;
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->checkState() == Qt::Checked)
                out.push_back(columns[static_cast<std::size_t>(i)]);
        }
        return out;
    };
    const std::vector<GroupColumn> grouping = ticked(m_grouping, m_groupingSlots);
    const std::vector<GroupColumn> sums = ticked(m_summary, m_summarySlots);
    // Both lists need at least one tick; otherwise the dialog simply stays open.
    if (grouping.empty() || sums.empty())
        return;

    const QString path =
        QString::fromStdString(TempDatabasePath(ProgramDirOf(m_context).toStdString()));
    auto stats = GroupStatistics::open(path.toStdString());
    if (!stats) {
        showError(m_context, this, stats.error());
        return;
    }
    Status copied;
    {
        // The gauge lives in this block so the progress window is gone as soon as the copy ends,
        // before the query runs or an error is shown.
        GaugeWindow gauge;
        copied = (*stats)->copyToTempTable(
            m_context.grid->recordset(),
            [&gauge](int done, int total) { gauge.setProgress(done, total); });
    }
    if (!copied) {
        showError(m_context, this, copied.error());
        return;
    }
    auto result = (*stats)->run(GroupStatistics::buildGroupQuery(grouping, sums));
    if (!result) {
        showError(m_context, this, result.error());
        return;
    }
    // The result window takes this dialog as its parent window, and `stats` moves into it, so the
    // temporary database stays open as long as the window does.
    GridCommandContext context = m_context;
    context.window = this;
    m_result = new GroupResultWindow(std::move(*stats), std::move(*result), context);
    m_result->setAttribute(Qt::WA_DeleteOnClose);
    // Clears m_result before the delete-on-close window is freed, then accepts this dialog, which
    // ShowGroupDialog also marks delete-on-close.
    connect(m_result, &QDialog::finished, this, [this] {
        m_result = nullptr;
        accept();
    });
    // open() shows the window modally to its parent and returns at once.
    m_result->open();
}

GroupDialog *ShowGroupDialog(const GridCommandContext &context) {
    // A missing grid or a closed or empty dataset gives no dialog and a null result.
    if (context.grid == nullptr || !context.grid->isDatasetOpen() || context.grid->isDatasetEmpty())
        return nullptr;
    auto *dialog = new GroupDialog(context);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

}  // namespace corvane::gridkit
