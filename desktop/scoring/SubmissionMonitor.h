#pragma once

#include <QGroupBox>

#include <vector>

#include "desktop/scoring/SubmissionLog.h"
#include "store/SignInLocks.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QWidget;

namespace corvane::desktop::shell {
class AppState;
}  // namespace corvane::desktop::shell

namespace corvane::desktop::scoring {

// The list of the judges' web submissions at the bottom of the score entry page. The main
// window's Timer2 refreshes it every second while the page is shown and the interview allows
// web scoring.
class SubmissionMonitor final : public QGroupBox {
    Q_OBJECT
public:
    explicit SubmissionMonitor(shell::AppState &state, QWidget *parent = nullptr);

    // Opens the list, or requeries it when it is open already.
    void start();
    // Timer2Timer: one refresh when web scoring is on, unless the previous one is still at work.
    void refreshTick();
    // Lifts the sign-in lock chosen in the lock-out line.
    void liftChosenLock();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitLastColumn();
    void widenToContents();
    void refresh();
    void showRows();
    void showEmpty();
    void refreshLocks(store::Connection &conn);

    shell::AppState &m_state;
    QTableWidget *m_grid;
    SubmissionLog m_log;
    SubmissionGridRule m_rule;
    // The judges' pages' sign-in lock-outs running now, with a way to lift one.
    QWidget *m_lockLine;
    QComboBox *m_lockList;
    QPushButton *m_liftButton;
    std::vector<store::signin::Lock> m_locks;
    // Why the list cannot be read now; hidden while it can.
    QLabel *m_status;
    bool m_busy = false;
};

}  // namespace corvane::desktop::scoring
