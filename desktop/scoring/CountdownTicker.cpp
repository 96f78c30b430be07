/*
 * Runs a worker thread that waits on a condition variable until each steady-clock deadline, then
 * posts a queued call back to this object's thread, which emits ticked. stop wakes and joins the
 * thread and then increments m_generation, so ticks that were queued before the stop are dropped
 * when they run.
 */
#include "desktop/scoring/CountdownTicker.h"

#include <QMetaObject>

namespace corvane::desktop::scoring {

CountdownTicker::CountdownTicker(std::chrono::milliseconds period, QObject *parent)
    : QObject(parent), m_period(period) {}

CountdownTicker::~CountdownTicker() {
    stop();
}

void CountdownTicker::start() {
    stop();
    m_stopping = false;
    // The current generation is captured so that ticks from this run can be told apart from
    // earlier ones.
    m_thread = std::thread(&CountdownTicker::run, this, m_generation);
}

void CountdownTicker::stop() {
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
    // Ticks already posted by the finished thread carry the old generation and are dropped.
    ++m_generation;
}

void CountdownTicker::run(unsigned generation) {
    auto next = std::chrono::steady_clock::now();
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Each deadline is counted from the previous deadline, not from now, so one late wake-up
        // does not push back every later tick.
        next += m_period;
        if (m_wake.wait_until(lock, next, [this] { return m_stopping; }))
            return;
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (generation == m_generation)
                    emit ticked();
            },
            Qt::QueuedConnection);
    }
}

}  // namespace corvane::desktop::scoring
