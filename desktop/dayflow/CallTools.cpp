/*
 * Puts the calling buttons on the score entry page and mirrors the countdown into the database for
 * the room's screens. CallTools reads the subject's ordered candidates from the store again for
 * each shown candidate and each call. It turns the chosen candidate into a planned call and
 * records it with the room, the interview code, the subject and a millisecond timestamp.
 * RoomClockLink turns each start, stop and expiry of the countdown panel into one clock write for
 * the room, and warns the operator on the first failure only.
 */
#include "desktop/dayflow/CallTools.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "desktop/dayflow/CallPlan.h"
#include "desktop/scoring/CountdownPanel.h"
#include "desktop/scoring/ScoringPage.h"
#include "desktop/scoring/WriteWhileWaiting.h"
#include "desktop/shell/AppState.h"
#include "store/RoomScreens.h"
#include "ui/Prompter.h"

namespace corvane::desktop::dayflow {

namespace {

Result<std::vector<scoring::CandidateEntry>> orderedCandidates(shell::AppState &state,
                                                               const QString &subject) {
    // Without a connection, the connection error comes back as the failure, so a success means a
    // connection was there when the candidates were read.
    if (!state.connection())
        return Error{state.connectionError().toStdString()};
    return scoring::ScoreEntryStore(*state.connection(), state.currentCode()).candidates(subject);
}

}  // namespace

CallTools::CallTools(shell::AppState &state, scoring::ScoringPage &page)
    : QWidget(&page),
      m_state(state),
      m_page(page),
      m_number(new QLabel(this)),
      m_call(new QPushButton(QStringLiteral("叫号"), this)),
      m_next(new QPushButton(QStringLiteral("叫下一位"), this)) {
    setObjectName(QStringLiteral("CallTools"));
    m_number->setObjectName(QStringLiteral("DrawNumberShown"));
    m_call->setObjectName(QStringLiteral("CallCandidate"));
    m_next->setObjectName(QStringLiteral("CallNext"));
    m_call->setToolTip(QStringLiteral("在候考室叫号屏上叫本考生（只显示号码）"));
    m_next->setToolTip(QStringLiteral("按抽签顺序转到下一位考生并叫号"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_number);
    layout->addWidget(m_call);
    layout->addWidget(m_next);
    connect(m_call, &QPushButton::clicked, this, &CallTools::callShown);
    connect(m_next, &QPushButton::clicked, this, &CallTools::callNext);
    connect(&page, &scoring::ScoringPage::candidateShown, this, &CallTools::candidateShown);
    // Sets the starting state: with no candidate, 叫号 is off and the label is empty.
    candidateShown({});
}

void CallTools::candidateShown(const QString &key) {
    m_call->setEnabled(!key.isEmpty());
    // 叫下一位 needs only a subject. With no candidate shown, nextKey gets an empty key and moves to
    // the first in order.
    m_next->setEnabled(!m_page.chosenSubject().isEmpty());
    m_number->clear();
    if (key.isEmpty())
        return;
    auto ordered = orderedCandidates(m_state, m_page.chosenSubject());
    if (!ordered)
        return;
    // A failed read, or a key missing from the list, leaves the label empty.
    for (const auto &c : ordered.value()) {
        if (c.key == key)
            m_number->setText(c.drawNumber > 0 ? QStringLiteral("抽签号：%1").arg(c.drawNumber)
                                               : QStringLiteral("未抽签"));
    }
}

void CallTools::callShown() {
    call(m_page.shownCandidateKey());
}

void CallTools::callNext() {
    auto ordered = orderedCandidates(m_state, m_page.chosenSubject());
    if (!ordered) {
        m_state.prompter().error(this, QString::fromStdString(ordered.error()));
        return;
    }
    const QString next = nextKey(ordered.value(), m_page.shownCandidateKey());
    if (next.isEmpty()) {
        m_state.prompter().information(this, QStringLiteral("本科目已没有下一位考生。"));
        return;
    }
    // Calls only when the page has actually switched to the next candidate.
    if (m_page.showCandidate(next))
        call(next);
}

bool CallTools::call(const QString &key) {
    const QString subject = m_page.chosenSubject();
    auto ordered = orderedCandidates(m_state, subject);
    if (!ordered) {
        m_state.prompter().error(this, QString::fromStdString(ordered.error()));
        return false;
    }
    const auto planned = planCall(ordered.value(), key);
    // A key that is not among the subject's candidates, such as an empty one, fails without a
    // message.
    if (!planned)
        return false;
    const store::screens::Call call{m_state.room(),        m_state.currentCode().toStdString(),
                                    subject.toStdString(), planned->number,
                                    planned->next,         QDateTime::currentMSecsSinceEpoch()};
    // The call is captured by value, so the write works on its own copy.
    Status st = scoring::writeWhileWaiting(*m_state.connection(), [call](store::Connection &c) {
        return store::screens::RecordCall(c, call);
    });
    if (!st) {
        m_state.prompter().error(
            this, QStringLiteral("叫号时错误：") + QString::fromStdString(st.error()));
        return false;
    }
    // The button keeps showing the last number called until the next successful call.
    m_call->setText(QStringLiteral("叫号（已叫 %1 号）").arg(planned->number));
    return true;
}

RoomClockLink::RoomClockLink(shell::AppState &state, scoring::CountdownPanel &panel)
    : QObject(&panel), m_state(state), m_panel(panel) {
    const auto now = [] { return QDateTime::currentMSecsSinceEpoch(); };
    connect(&panel, &scoring::CountdownPanel::started, this, [this, now](int seconds) {
        // The room and the time are taken when the signal fires, before the write, so the record
        // carries the moment of the event.
        const std::string room = m_state.room();
        const std::int64_t at = now();
        write(QStringLiteral("开始"), [room, seconds, at](store::Connection &c) {
            return store::screens::StartClock(c, room, seconds, at);
        });
    });
    connect(&panel, &scoring::CountdownPanel::stopped, this, [this, now](int left) {
        const std::string room = m_state.room();
        const std::int64_t at = now();
        write(QStringLiteral("停止"), [room, left, at](store::Connection &c) {
            return store::screens::StopClock(c, room, left, at);
        });
    });
    connect(&panel, &scoring::CountdownPanel::expired, this, [this, now] {
        const std::string room = m_state.room();
        const std::int64_t at = now();
        write(QStringLiteral("结束"),
              [room, at](store::Connection &c) { return store::screens::EndClock(c, room, at); });
    });
}

void RoomClockLink::write(const QString &what,
                          const std::function<Status(store::Connection &)> &change) {
    store::Connection *conn = m_state.connection();
    // Without a connection, the change is dropped without a word.
    if (!conn)
        return;
    // The desktop countdown runs whatever the screen does; the operator hears of a failure once.
    Status st = scoring::writeWhileWaiting(*conn, change);
    // m_warned is never reset, so later failures of any of the three writes stay silent for as
    // long as this link exists.
    if (!st && !m_warned) {
        m_warned = true;
        m_state.prompter().warning(&m_panel, QStringLiteral("考生计时屏未能跟随倒计时%1：%2")
                                                 .arg(what, QString::fromStdString(st.error())));
    }
}

}  // namespace corvane::desktop::dayflow
