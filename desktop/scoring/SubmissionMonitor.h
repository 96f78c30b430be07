#pragma once

#include <QGroupBox>

#include "desktop/scoring/SubmissionLog.h"

class QTableWidget;
class QTimer;

namespace corvane::desktop {

class AppState;

// The list of the judges' web submissions at the bottom of the score entry page, refreshed
// every second by Timer2 while the page is shown and the interview allows web scoring.
class SubmissionMonitor final : public QGroupBox {
    Q_OBJECT
public:
    explicit SubmissionMonitor(AppState &state, QWidget *parent = nullptr);

    // Opens the list or requeries it, and starts Timer2 unless it runs.
    void start();
    // Stops Timer2; the list stays as it is.
    void stop();
    bool isRefreshing() const;

    // Timer2Timer: one refresh, unless the previous one is still at work.
    void refreshTick();

private:
    void refresh();
    void showRows();
    void showEmpty();

    AppState &m_state;
    QTableWidget *m_grid;
    QTimer *m_timer;
    SubmissionLog m_log;
    SubmissionGridRule m_rule;
    bool m_busy = false;
    bool m_errorShown = false;
};

}  // namespace corvane::desktop
