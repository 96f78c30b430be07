/*
 * Shows the judges' web submissions in a read-only grid, with a red error line above it and a line
 * of sign-in lock-outs below. Each refresh reads SubmissionLog again. It lets SubmissionGridRule
 * decide whether to blank, keep or rebuild the grid, and it rereads the lock-outs only after a
 * successful read. The columns start at set widths and grow to fit their text. The last column
 * takes up whatever viewport width the others leave, refitted on every viewport resize and every
 * resize of another column. refreshTick skips a tick that finds a refresh already running.
 */
#include "desktop/scoring/SubmissionMonitor.h"

#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <chrono>

#include "desktop/scoring/GridLook.h"
#include "desktop/shell/AppState.h"
#include "store/Utility.h"
#include "ui/Prompter.h"

namespace corvane::desktop::scoring {

namespace {

struct MonitorColumn {
    const char *title;
    int width;
};
// Eight columns: the list's own row number followed by the seven texts of a SubmissionLog row.
// Widths are starting widths in pixels.
const std::array<MonitorColumn, 8> kColumns{{{"序号", 32},
                                             {"提交时间", 98},
                                             {"面试名称", 159},
                                             {"考试科目", 127},
                                             {"考生序号", 58},
                                             {"评委姓名", 58},
                                             {"评委评分", 145},
                                             {"评委IP", 115}}};
constexpr int kRowGutter = 6;
constexpr int kCellPadding = 8;  // the cell's frame and a little air on both sides

// A lock with a judge number greater than 0 names the interview (its name, or its code when the
// name is empty), the judge and the address. Otherwise it names the address, locked for all
// judges. untilMs is shown as local HH:mm:ss.
QString lockText(const store::signin::Lock &lock) {
    const QString until =
        QDateTime::fromMSecsSinceEpoch(lock.untilMs).toString(QStringLiteral("HH:mm:ss"));
    const QString who =
        lock.judge > 0
            ? QStringLiteral("%1 评委%2，来自 %3")
                  .arg(QString::fromStdString(lock.interviewName.empty() ? lock.interview
                                                                         : lock.interviewName))
                  .arg(lock.judge)
                  .arg(QString::fromStdString(lock.address))
            : QStringLiteral("地址 %1（所有评委）").arg(QString::fromStdString(lock.address));
    return QStringLiteral("%1：密码错 %2 次，%3 前不能登录").arg(who).arg(lock.failures).arg(until);
}

// Wall-clock milliseconds since the epoch, the same scale that lockText reads untilMs in.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Rows without Qt's numbers in the gutter: column 0 holds the list's own numbers.
void untitledRows(QTableWidget *grid) {
    // setRowCount gives new rows Qt's default numbers again, so this runs after every change of
    // the row count.
    for (int r = 0; r < grid->rowCount(); ++r)
        grid->setVerticalHeaderItem(r, new QTableWidgetItem());
}

}  // namespace

// The grid starts with a single row, which stays blank until the first refresh fills it.
SubmissionMonitor::SubmissionMonitor(shell::AppState &state, QWidget *parent)
    : QGroupBox(QStringLiteral("显示评委在网页提交考生面试成绩的情况"), parent),
      m_state(state),
      m_grid(new QTableWidget(1, static_cast<int>(kColumns.size()), this)),
      m_lockLine(new QWidget(this)),
      m_lockList(new QComboBox(m_lockLine)),
      m_liftButton(new QPushButton(QStringLiteral("解除锁定"), m_lockLine)),
      m_status(new QLabel(this)) {
    setObjectName(QStringLiteral("ShowResultGroup"));
    m_grid->setObjectName(QStringLiteral("Mgrid2"));

    applyScoreGridLook(m_grid);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // A narrow untitled gutter left of the rows: dragging a line in it resizes the rows.
    m_grid->verticalHeader()->setVisible(true);
    // The gutter stays narrow but shown, because row resizing is done by dragging in it.
    m_grid->verticalHeader()->setFixedWidth(kRowGutter);
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    for (int c = 0; c < static_cast<int>(kColumns.size()); ++c) {
        m_grid->setHorizontalHeaderItem(c,
                                        new QTableWidgetItem(QString::fromUtf8(kColumns[c].title)));
        m_grid->setColumnWidth(c, kColumns[c].width);
    }
    untitledRows(m_grid);
    installFontMenu(m_grid, QStringLiteral("PopupMenu2"),
                    {QStringLiteral("N4"), QStringLiteral("N5"), QStringLiteral("N6")});

    m_status->setObjectName(QStringLiteral("MonitorStatus"));
    m_status->setWordWrap(true);
    m_status->setStyleSheet(QStringLiteral("color: #b00000"));
    m_status->setVisible(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_status);
    layout->addWidget(m_grid);
    m_lockList->setObjectName(QStringLiteral("SignInLocks"));
    m_liftButton->setObjectName(QStringLiteral("LiftSignInLock"));
    auto *lockLayout = new QHBoxLayout(m_lockLine);
    lockLayout->setContentsMargins(0, 0, 0, 0);
    lockLayout->addWidget(new QLabel(QStringLiteral("网页登录暂停："), m_lockLine));
    lockLayout->addWidget(m_lockList, 1);
    lockLayout->addWidget(m_liftButton);
    layout->addWidget(m_lockLine);
    // Stays hidden until refreshLocks finds at least one lock.
    m_lockLine->setVisible(false);
    connect(m_liftButton, &QPushButton::clicked, this, &SubmissionMonitor::liftChosenLock);

    // The last column takes what the others leave, so the list needs no sideways scrolling at
    // the window's width; it follows the grid's width and every change of the other columns.
    m_grid->viewport()->installEventFilter(this);
    // A resize of the last column is ignored, since fitLastColumn itself sizes that column and
    // would otherwise call itself again.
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

// Example with the starting widths and a 900 px viewport: the first seven columns add up to 677,
// so the last column gets 223. It never gets narrower than its header's size hint, so a narrow
// window scrolls sideways instead.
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

// Refreshes only while an interview is current and web scoring is on.
void SubmissionMonitor::refreshTick() {
    if (m_busy)
        return;
    m_busy = true;
    if (m_state.current() && m_state.webScoringTicked())
        refresh();
    m_busy = false;
}

void SubmissionMonitor::refresh() {
    // In a room of a centre the list holds this room's submissions only, and says so.
    const QString title =
        QStringLiteral("显示评委在网页提交考生面试成绩的情况") +
        (m_state.room().empty()
             ? QString()
             : QStringLiteral("（本考场：%1）").arg(QString::fromStdString(m_state.room())));
    // The title is set only when it changes, so a tick with no change does not touch the widget.
    if (this->title() != title)
        setTitle(title);
    store::Connection *conn = m_state.connection();
    // A missing connection is reported the same way as a failed read.
    const Status st =
        conn ? m_log.refresh(*conn, QString::fromStdString(store::LocalTimeText("%Y-%m-%d")),
                             m_state.room())
             : Status(Error{"数据库没有连接"});
    if (!st) {
        // The operator did nothing: no dialog, a line above the list that stays until a refresh
        // (the next tick, on a connection made again by itself) succeeds.
        m_status->setText(QStringLiteral("暂时无法读取评委的提交情况，每秒自动重试：") +
                          QString::fromStdString(st.error()));
        m_status->setVisible(true);
        return;
    }
    // The lock-outs and the grid are updated only after a successful read. A failed read leaves
    // the grid as it was.
    m_status->setVisible(false);
    refreshLocks(*conn);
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

void SubmissionMonitor::refreshLocks(store::Connection &conn) {
    auto locks = store::signin::Current(conn, nowMs());
    if (!locks) {
        return;  // a file the table cannot be read from shows no lock-outs
    }
    // Locks are compared field by field. The interview name is not compared, so a change in the
    // name alone does not rebuild the list.
    const bool same =
        locks->size() == m_locks.size() &&
        std::equal(locks->begin(), locks->end(), m_locks.begin(), [](const auto &a, const auto &b) {
            return a.interview == b.interview && a.judge == b.judge && a.address == b.address &&
                   a.untilMs == b.untilMs && a.failures == b.failures;
        });
    if (same) {
        return;
    }
    // Keeps the chosen position, clamped to the new list. For example, 3 with two locks becomes 1,
    // and -1 becomes 0. An empty list gives min(0, -1) = -1, which selects nothing.
    const int chosen = m_lockList->currentIndex();
    m_locks = std::move(*locks);
    m_lockList->clear();
    for (const auto &lock : m_locks)
        m_lockList->addItem(lockText(lock));
    m_lockList->setCurrentIndex(std::min(std::max(chosen, 0), m_lockList->count() - 1));
    m_lockLine->setVisible(!m_locks.empty());
}

// Does nothing unless a lock is chosen and a connection exists. A failed lift shows an error
// dialog. A successful one rereads the locks straight away instead of waiting for the next tick.
void SubmissionMonitor::liftChosenLock() {
    const int i = m_lockList->currentIndex();
    store::Connection *conn = m_state.connection();
    if (i < 0 || i >= static_cast<int>(m_locks.size()) || !conn)
        return;
    if (Status st = store::signin::Lift(*conn, m_locks[static_cast<std::size_t>(i)]); !st) {
        m_state.prompter().error(this, QString::fromStdString(st.error()));
        return;
    }
    refreshLocks(*conn);
}

void SubmissionMonitor::showEmpty() {
    // Shrinks the grid to one row of empty items, clearing every cell including column 0.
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
        // Column 0 numbers the rows from 1 in list order, which is newest first. Each row's texts
        // move one column to the right. Texts beyond the last column are dropped.
        m_grid->setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
        for (int c = 0; c < rows[r].size() && c + 1 < m_grid->columnCount(); ++c)
            m_grid->setItem(r, c + 1, new QTableWidgetItem(rows[r][c]));
    }
    widenToContents();
}

// The cells draw their text centred on one line: a column narrower than its text would cut it
// at both ends. A column grows to its widest text, never shrinks below its set width, and the
// last one keeps taking what the others leave.
void SubmissionMonitor::widenToContents() {
    const QFontMetrics metrics(m_grid->font());
    // Every column except the last grows to its widest text. For example, 90 px of text in a 58 px
    // column makes it 98 px wide.
    for (int c = 0; c + 1 < m_grid->columnCount(); ++c) {
        int widest = 0;
        for (int r = 0; r < m_grid->rowCount(); ++r) {
            if (const QTableWidgetItem *item = m_grid->item(r, c))
                widest = std::max(widest, metrics.horizontalAdvance(item->text()));
        }
        if (widest + kCellPadding > m_grid->columnWidth(c))
            m_grid->setColumnWidth(c, widest + kCellPadding);
    }
    fitLastColumn();
}

}  // namespace corvane::desktop::scoring
