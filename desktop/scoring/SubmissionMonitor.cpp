#include "desktop/scoring/SubmissionMonitor.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "desktop/scoring/GridLook.h"
#include "desktop/shell/AppState.h"
#include "store/Utility.h"
#include "ui/Prompter.h"

namespace corvane::desktop {

namespace {

struct ColumnSpec {
    const char *title;
    int width;
};
const std::array<ColumnSpec, 8> kColumns{{{"序号", 32},
                                          {"提交时间", 98},
                                          {"面试名称", 159},
                                          {"考试科目", 127},
                                          {"考生序号", 58},
                                          {"评委姓名", 58},
                                          {"评委评分", 145},
                                          {"评委IP", 115}}};
constexpr int kRowGutter = 6;

// Rows without Qt's numbers in the gutter: column 0 holds the list's own numbers.
void untitledRows(QTableWidget *grid) {
    for (int r = 0; r < grid->rowCount(); ++r)
        grid->setVerticalHeaderItem(r, new QTableWidgetItem());
}

}  // namespace

SubmissionMonitor::SubmissionMonitor(AppState &state, QWidget *parent)
    : QGroupBox(QStringLiteral("显示评委在网页提交考生面试成绩的情况"), parent),
      m_state(state),
      m_grid(new QTableWidget(1, static_cast<int>(kColumns.size()), this)) {
    setObjectName(QStringLiteral("ShowResultGroup"));
    m_grid->setObjectName(QStringLiteral("Mgrid2"));

    ApplyScoreGridLook(m_grid);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // A narrow untitled gutter left of the rows: dragging a line in it resizes the rows.
    m_grid->verticalHeader()->setVisible(true);
    m_grid->verticalHeader()->setFixedWidth(kRowGutter);
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    for (int c = 0; c < static_cast<int>(kColumns.size()); ++c) {
        m_grid->setHorizontalHeaderItem(c,
                                        new QTableWidgetItem(QString::fromUtf8(kColumns[c].title)));
        m_grid->setColumnWidth(c, kColumns[c].width);
    }
    untitledRows(m_grid);
    InstallFontMenu(m_grid, QStringLiteral("PopupMenu2"),
                    {QStringLiteral("N4"), QStringLiteral("N5"), QStringLiteral("N6")});

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_grid);

    // The last column takes what the others leave, so the list needs no sideways scrolling at
    // the window's width; it follows the grid's width and every change of the other columns.
    m_grid->viewport()->installEventFilter(this);
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column) {
        if (column != m_grid->columnCount() - 1)
            fitLastColumn();
    });
}

bool SubmissionMonitor::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_grid->viewport() && event->type() == QEvent::Resize)
        fitLastColumn();
    return QGroupBox::eventFilter(watched, event);
}

void SubmissionMonitor::fitLastColumn() {
    const int last = m_grid->columnCount() - 1;
    int others = 0;
    for (int c = 0; c < last; ++c)
        others += m_grid->columnWidth(c);
    const int room = m_grid->viewport()->width() - others;
    m_grid->setColumnWidth(last, std::max(room, m_grid->horizontalHeader()->sectionSizeHint(last)));
}

void SubmissionMonitor::start() {
    refresh();
}

void SubmissionMonitor::refreshTick() {
    if (m_busy)
        return;
    m_busy = true;
    if (m_state.current() && m_state.webScoringTicked())
        refresh();
    m_busy = false;
}

void SubmissionMonitor::refresh() {
    store::Connection *conn = m_state.connection();
    const Status st =
        conn ? m_log.refresh(*conn, QString::fromStdString(store::LocalTimeText("%Y-%m-%d")))
             : Status(Error{"数据库没有连接"});
    if (!st) {
        // Reported once until a refresh succeeds again, not once a second.
        if (!m_errorShown) {
            m_errorShown = true;
            m_state.prompter().error(this, QString::fromStdString(st.error()));
        }
        return;
    }
    m_errorShown = false;
    switch (m_rule.apply(static_cast<int>(m_log.rows().size()))) {
        case SubmissionGridRule::Action::ShowEmpty:
            showEmpty();
            break;
        case SubmissionGridRule::Action::Rebuild:
            showRows();
            break;
        case SubmissionGridRule::Action::Keep:
            break;
    }
}

void SubmissionMonitor::showEmpty() {
    m_grid->setRowCount(1);
    untitledRows(m_grid);
    for (int c = 0; c < m_grid->columnCount(); ++c)
        m_grid->setItem(0, c, new QTableWidgetItem());
}

void SubmissionMonitor::showRows() {
    const auto &rows = m_log.rows();
    m_grid->setRowCount(static_cast<int>(rows.size()));
    untitledRows(m_grid);
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        m_grid->setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
        for (int c = 0; c < rows[r].size() && c + 1 < m_grid->columnCount(); ++c)
            m_grid->setItem(r, c + 1, new QTableWidgetItem(rows[r][c]));
    }
}

}  // namespace corvane::desktop
