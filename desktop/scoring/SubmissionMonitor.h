#pragma once

#include <QGroupBox>

#include "desktop/scoring/SubmissionLog.h"

class QTableWidget;

namespace corvane::desktop {

class AppState;

// The list of the judges' web submissions at the bottom of the score entry page. The main
// window's Timer2 refreshes it every second while the page is shown and the interview allows
// web scoring.
class SubmissionMonitor final : public QGroupBox {
    Q_OBJECT
public:
    explicit SubmissionMonitor(AppState &state, QWidget *parent = nullptr);

    // Opens the list, or requeries it when it is open already.
    void start();
    // Timer2Timer: one refresh when web scoring is on, unless the previous one is still at work.
    void refreshTick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitLastColumn();
    void refresh();
    void showRows();
    void showEmpty();

    AppState &m_state;
    QTableWidget *m_grid;
    SubmissionLog m_log;
    SubmissionGridRule m_rule;
    bool m_busy = false;
    bool m_errorShown = false;
};

}  // namespace corvane::desktop
