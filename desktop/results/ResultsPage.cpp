/*
 * Shows the stored results of the current interview in a grid, either by judges' totals or by
 * structure items, with an optional room filter above it. RefreshResults is the hub: pageShown, a
 * change of display type and a change of room all call it. It loads a snapshot through
 * loadResults, sets the score captions from column 4 on, refills the room filter, and then
 * restores a saved layout from the grid ini file or computes one. The layout section depends on
 * both the display type and the interview code, so each pair keeps its own widths. Width drags are
 * saved on mouse release and column moves at once; title clicks sort within subjects, and rows are
 * coloured by their subject's place in the roster.
 */
#include "desktop/results/ResultsPage.h"

#include <QAction>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "desktop/audit/AuditHistoryWindow.h"
#include "desktop/results/ResultsData.h"
#include "desktop/shell/AppState.h"
#include "desktop/shell/InterviewQueries.h"
#include "gridkit/GridCommands.h"
#include "gridkit/GridIni.h"
#include "gridkit/GridLayout.h"
#include "gridkit/ResultsGrid.h"
#include "ui/Prompter.h"

namespace corvane::desktop::results {

namespace {

// Shown when display by items is chosen for an interview with no structure items; RefreshResults
// then falls back to judges' totals.
const QString kUnstructuredMessage =
    QStringLiteral("当前选定的面试没有输入面试结构内容，为非结构化面试，只能按评委总分统计打印！");

// Entry 0 of the room filter, which stands for no room, so chosenRoom returns an empty string for
// it.
const QString kAllRooms = QStringLiteral("全部考场");

// Row backgrounds: a subject at an even index of the roster gets this green, and every other row
// gets silver.
const QColor kMoneyGreen(192, 220, 192);
const QColor kSilver(192, 192, 192);

}  // namespace

// Label23 and ComboBox14 are created here but stay hidden until fillTabPanel moves them onto the
// tab panel.
ResultsPage::ResultsPage(shell::AppState &state, QWidget *parent)
    : shell::WorkPage(parent),
      m_state(state),
      m_grid(new gridkit::ResultsGrid(this)),
      m_label23(new QLabel(QStringLiteral("显示数据类型："), this)),
      m_comboBox14(new QComboBox(this)),
      m_roomLabel(new QLabel(QStringLiteral("考场："), this)),
      m_roomFilter(new QComboBox(this)) {
    setObjectName(QStringLiteral("TabSheet4"));
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The room filter stands over the grid, shown only for an interview entered in several rooms.
    m_roomBar = new QWidget(this);
    auto *roomRow = new QHBoxLayout(m_roomBar);
    roomRow->setContentsMargins(4, 2, 4, 2);
    roomRow->addWidget(m_roomLabel);
    roomRow->addWidget(m_roomFilter);
    roomRow->addStretch(1);
    // Hidden until fillRoomFilter is given at least one room.
    m_roomBar->hide();
    layout->addWidget(m_roomBar);
    layout->addWidget(m_grid);

    m_label23->setObjectName(QStringLiteral("Label23"));
    m_label23->hide();
    m_comboBox14->setObjectName(QStringLiteral("ComboBox14"));
    m_comboBox14->addItems({QStringLiteral("按评委打分的总分平均分显示"),
                            QStringLiteral("按面试结构的单项分总分显示")});
    // The index is set before the signal is connected, so building the page does not trigger a
    // refresh.
    m_comboBox14->setCurrentIndex(kShowByJudges);
    m_comboBox14->hide();
    // A change of type also changes layoutSection, so the refresh applies the other type's saved
    // layout.
    connect(m_comboBox14, &QComboBox::currentIndexChanged, this, [this] { RefreshResults(); });
    // Only a centre's interview, entered in several rooms, has rooms to choose from.
    m_roomLabel->setObjectName(QStringLiteral("LabelRoom"));
    m_roomFilter->setObjectName(QStringLiteral("ComboBoxRoom"));
    m_roomFilter->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // fillRoomFilter blocks this signal while it refills the list, so its own refill does not
    // start another refresh.
    connect(m_roomFilter, &QComboBox::currentIndexChanged, this, [this] { RefreshResults(); });

    // The grid menu exists from start-up.
    m_gridMenu = gridkit::BuildGridMenu(this, [this](QAction *item) { GridMenuClick(item); });
    // The grid takes focus, then the menu opens at the click point, mapped from viewport
    // coordinates to the screen.
    connect(m_grid, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        m_grid->setFocus();
        m_gridMenu->popup(m_grid->viewport()->mapToGlobal(pos));
    });
    connect(m_grid, &gridkit::ResultsGrid::titleClicked, this, &ResultsPage::DBGridEh1TitleClick);
    // A drag only sets the flag here; DBGridEh1MouseUp saves once on release instead of on every
    // step of the drag.
    connect(m_grid, &gridkit::ResultsGrid::columnWidthsChanged, this,
            [this] { m_layoutChanged = true; });
    // A column dragged to another place is saved at once: the header moves it only after the
    // mouse button is released, so the release itself comes too early to see the move.
    connect(m_grid, &gridkit::ResultsGrid::columnMoved, this, &ResultsPage::saveLayout);
    connect(m_grid, &gridkit::ResultsGrid::mouseReleased, this, &ResultsPage::DBGridEh1MouseUp);
    // Each row's background comes from rowColour; an invalid colour comes back for rows past the
    // end of the dataset.
    m_grid->setRowBackground([this](int row) { return rowColour(row); });
}

void ResultsPage::fillTabPanel(QFrame *panel) {
    auto *layout = new QHBoxLayout(panel);
    layout->setContentsMargins(4, 0, 4, 0);
    // Reparenting moves both widgets out of the page into the panel, where they are shown at the
    // end of this method.
    m_label23->setParent(panel);
    m_comboBox14->setParent(panel);
    layout->addWidget(m_label23);
    layout->addWidget(m_comboBox14, 1);
    auto *history = new QPushButton(QStringLiteral("查看修改记录"), panel);
    history->setObjectName(QStringLiteral("BtnAuditHistory"));
    layout->addWidget(history);
    connect(history, &QPushButton::clicked, this, [this] {
        // The chosen row's candidate, by its subject and number.
        const int row = m_grid->isDatasetOpen() ? m_grid->currentRecord() : -1;
        const auto field = [&](const char *name) {
            return QString::fromStdString(
                m_grid->recordset().valueAt(row, m_grid->recordset().fieldIndex(name)).toText());
        };
        audit::ShowCandidateRowHistory(
            m_state.connection(), m_state.prompter(), gridIniPath(), m_state.currentCode(),
            row >= 0 ? field("考试科目") : QString(), row >= 0 ? field("序号") : QString(), this);
    });
    m_label23->show();
    m_comboBox14->show();
}

// For example, code A01 gives DBGridEh1JGA01 when showing by items and DBGridEh1A01 when showing
// by judges.
QString ResultsPage::layoutSection() const {
    const QString prefix = m_comboBox14->currentIndex() == kShowByItems
                               ? QStringLiteral("DBGridEh1JG")
                               : QStringLiteral("DBGridEh1");
    return prefix + m_state.currentCode();
}

QString ResultsPage::gridIniPath() const {
    return m_state.programDir() + QString::fromLatin1(gridkit::kGridIniFileName);
}

void ResultsPage::RefreshResults() {
    store::Connection *conn = m_state.connection();
    // Without a connection nothing changes, and the current grid stays as it is.
    if (conn == nullptr) {
        return;
    }
    const QString code = m_state.currentCode();
    int type = m_comboBox14->currentIndex();
    if (type == kShowByItems) {
        auto items = shell::countStructureItems(*conn, code);
        // If the count fails, the error is shown and the previous results stay in the grid.
        if (!items) {
            m_state.prompter().error(this, QString::fromStdString(items.error()));
            return;
        }
        if (*items == 0) {
            // Behind the message the page shows an empty grid, not the results of the interview
            // shown before (nor, with the grid's painting held, whatever page was there before).
            m_grid->closeDataset();
            m_grid->setFocus();
            m_state.prompter().information(this, kUnstructuredMessage);
            // The blocker keeps the index reset from re-entering RefreshResults; the local type
            // carries the fallback to judges.
            const QSignalBlocker blocker(m_comboBox14);
            m_comboBox14->setCurrentIndex(kShowByJudges);
            type = kShowByJudges;
        }
    }
    // The grid does not repaint while the results are rebuilt, whatever happens.
    m_grid->setUpdatesEnabled(false);
    // The destructor turns updates back on at every return below, the load error included.
    struct Resume {
        QWidget *w;
        ~Resume() { w->setUpdatesEnabled(true); }
    } resume{m_grid};

    auto results = loadResults(*conn, code, type, chosenRoom());
    // On error, whatever the grid held before stays, or nothing if the dataset was just closed
    // above.
    if (!results) {
        m_state.prompter().error(this, QString::fromStdString(results.error()));
        return;
    }
    // The new recordset can have another number of columns; ApplyResultsLayout freezes three
    // columns again when it computes a layout.
    m_grid->setFrozenColumns(0);
    m_grid->setRecordset(std::move(results->rows));
    // Score captions start after 考试科目, 序号, 姓名 and 笔试得分; for example, three judges fill columns 4,
    // 5 and 6.
    for (int i = 0; i < results->scoreCaptions.size(); ++i) {
        m_grid->columnAt(4 + i).caption = results->scoreCaptions.at(i);
    }
    m_grid->clearTitleStyles();
    // The new dataset is unsorted, so the next title click sorts descending first.
    m_sortText.clear();
    // The room list is refilled after the load, so a room that is still present stays chosen.
    fillRoomFilter(results->rooms);
    auto subjects = shell::loadSubjects(*conn, code);
    // If the subjects cannot be read, the list is empty and every row is painted silver.
    m_subjects = subjects ? *subjects : QStringList();
    // 20 pixels are added to each computed column width.
    ApplyResultsLayout(*m_grid, layoutSection(), 20);
    // The layout just applied is not a change made by the user, so it is not saved on the next
    // mouse release.
    m_layoutChanged = false;
}

// Returns false only when no saved section exists and the dataset is closed; a failed save is
// reported but still returns true.
bool ResultsPage::ApplyResultsLayout(gridkit::ResultsGrid &grid, const QString &section,
                                     int extraWidth) {
    gridkit::SetCurrentLayoutSection(section);
    const QString ini = gridIniPath();
    // A saved section wins entirely, and nothing below runs.
    if (gridkit::LayoutSectionExists(ini.toStdString(), section.toStdString())) {
        gridkit::RestoreGridLayout(grid, ini);
        return true;
    }
    if (!grid.isDatasetOpen()) {
        return false;
    }
    const QFontMetrics metrics(grid.font());
    const int count = grid.columnCount();
    // Widths are measured from the current record, or from row 0 when there is none (-1 becomes
    // 0).
    const int row = std::max(0, grid.currentRecord());
    for (int i = 0; i < count; ++i) {
        gridkit::GridColumn &column = grid.columnAt(i);
        // A width of 0 hides 备注, and the check below then skips measuring it.
        if (column.fieldName == QStringLiteral("备注")) {
            grid.setColumnWidth(i, 0);
        }
        column.alignment = Qt::AlignCenter;
        if (!grid.isColumnVisible(i) || grid.columnWidth(i) == 0) {
            continue;
        }
        // Two decimals from the written score on, except the two rank columns and the rooms.
        if (i > 2 && column.fieldName != QStringLiteral("面试排名") &&
            column.fieldName != QStringLiteral("总排名") &&
            column.fieldName != QString::fromUtf8(kRoomColumn)) {
            column.displayFormat = QStringLiteral("0.00");
        }
        // Width is the padding plus the wider of cell text and caption: for example, text 40 and
        // title 60 give 20 + 60 = 80.
        const int text = metrics.horizontalAdvance(grid.displayText(row, i));
        const int title = metrics.horizontalAdvance(column.caption);
        grid.setColumnWidth(i, extraWidth + std::max(text, title));
    }
    if (count >= 3) {
        grid.setFrozenColumns(3);  // subject, number and name stay in view
    }
    grid.columnsChanged();
    // The computed layout is written only while its section is still absent, so it is saved once
    // per section.
    if (!gridkit::LayoutSectionExists(ini.toStdString(), section.toStdString()) &&
        !gridkit::SaveGridLayout(grid, ini, section)) {
        m_state.prompter().error(this, QStringLiteral("保存表格格式时错误：无法写入 ") + ini);
    }
    return true;
}

void ResultsPage::DBGridEh1TitleClick(int position) {
    if (!m_grid->isDatasetOpen() || position < 0 || position >= m_grid->columnCount()) {
        return;
    }
    // Styles are cleared before the sort, so a failed sort leaves no title marked while m_sortText
    // keeps the old order.
    m_grid->clearTitleStyles();
    // The direction is that of the sort text's end, so a column whose name holds "desc" cannot
    // stop the alternation.
    const bool wasDescending = m_sortText.endsWith(QStringLiteral(" DESC"));
    const QString field = m_grid->columnAt(position).fieldName;
    // For example, clicking 面试得分 gives 考试科目,面试得分 DESC, then ASC on the next click; the subject
    // always stays the first key.
    const QString order = QStringLiteral("考试科目,") + field +
                          (wasDescending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    const Status sorted = m_grid->sortDataset(order);
    if (!sorted) {
        m_state.prompter().error(this, QString::fromStdString(sorted.error()));
        return;
    }
    m_sortText = order;
    // Marker 1 and a red title after an ascending sort, marker 2 and a blue title after a
    // descending one.
    m_grid->setSortMarker(position, wasDescending ? 1 : 2);
    m_grid->setTitleStyle(position, wasDescending ? Qt::red : Qt::blue, true);
}

void ResultsPage::DBGridEh1MouseUp() {
    // Saves only when a width changed since the last save or refresh.
    if (m_layoutChanged) {
        saveLayout();
    }
}

void ResultsPage::saveLayout() {
    m_layoutChanged = false;
    const QString section = layoutSection();
    // The current section is set before saving, as ApplyResultsLayout also does before it restores
    // or saves.
    gridkit::SetCurrentLayoutSection(section);
    if (!gridkit::SaveGridLayout(*m_grid, gridIniPath(), section)) {
        m_state.prompter().error(this,
                                 QStringLiteral("保存表格格式时错误：无法写入 ") + gridIniPath());
    }
}

void ResultsPage::GridMenuClick(QAction *item) {
    gridkit::RunGridCommand(item, {m_grid, window(), &m_state.prompter(), gridIniPath()});
}

QString ResultsPage::chosenRoom() const {
    // Index 0 (全部考场) gives an empty string, which loadResults treats as all candidates.
    return m_roomFilter->currentIndex() > 0 ? m_roomFilter->currentText() : QString();
}

void ResultsPage::fillRoomFilter(const QStringList &rooms) {
    // The choice is read before clearing; if the room is gone, findText returns -1 and the filter
    // falls back to index 0.
    const QString chosen = chosenRoom();
    const QSignalBlocker blocker(m_roomFilter);
    m_roomFilter->clear();
    m_roomFilter->addItem(kAllRooms);
    m_roomFilter->addItems(rooms);
    m_roomFilter->setCurrentIndex(std::max(0, m_roomFilter->findText(chosen)));
    m_roomBar->setVisible(!rooms.isEmpty());
}

QColor ResultsPage::rowColour(int row) const {
    if (m_rowMark) {
        // A valid mark colour overrides the subject colour.
        if (const QColor mark = m_rowMark(row); mark.isValid())
            return mark;
    }
    if (!m_grid->isDatasetOpen() || row >= m_grid->recordset().recordCount()) {
        return {};
    }
    const QString subject = QString::fromStdString(m_grid->recordset().valueAt(row, 0).toText());
    const auto index = m_subjects.indexOf(subject);
    // With subjects 语文, 数学, 英语: 语文 and 英语 rows are green, 数学 rows silver, and a subject missing
    // from the list is silver.
    return index >= 0 && index % 2 == 0 ? kMoneyGreen : kSilver;
}

}  // namespace corvane::desktop::results
