#pragma once

#include <QWidget>
#include <functional>

#include "store/Result.h"

class QLabel;
class QPushButton;

namespace corvane::store {
class Connection;
}

namespace corvane::desktop::shell {
class AppState;
}

namespace corvane::desktop::scoring {
class ScoringPage;
class CountdownPanel;
}  // namespace corvane::desktop::scoring

namespace corvane::desktop::dayflow {

// On the score entry page: the draw number of the candidate shown, "叫号" (call the candidate
// shown to this room) and "叫下一位" (show the next candidate in interview order and call them).
// The waiting room's calling screen shows the room's last call from the database.
class CallTools final : public QWidget {
    Q_OBJECT
public:
    CallTools(shell::AppState &state, scoring::ScoringPage &page);

    void callShown();
    void callNext();

private:
    void candidateShown(const QString &key);
    bool call(const QString &key);

    shell::AppState &m_state;
    scoring::ScoringPage &m_page;
    QLabel *m_number;
    QPushButton *m_call;
    QPushButton *m_next;
};

// Writes the room's countdown to the database as the operator starts and stops it and as it runs
// out, so that the candidate's timer screen follows Vitrel's countdown.
class RoomClockLink final : public QObject {
    Q_OBJECT
public:
    RoomClockLink(shell::AppState &state, scoring::CountdownPanel &panel);

private:
    void write(const QString &what, const std::function<Status(store::Connection &)> &change);

    shell::AppState &m_state;
    scoring::CountdownPanel &m_panel;
    bool m_warned = false;
};

}  // namespace corvane::desktop::dayflow
