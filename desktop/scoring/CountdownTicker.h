#pragma once

#include <QObject>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace corvane::desktop::scoring {

// A periodic tick from a thread of its own, paced by the steady clock so that it does not drift
// with the load of the window's event queue. Each tick is delivered on the thread that owns this
// object (the user-interface thread) as the ticked signal.
class CountdownTicker final : public QObject {
    Q_OBJECT
public:
    explicit CountdownTicker(std::chrono::milliseconds period = std::chrono::seconds(1),
                             QObject *parent = nullptr);
    ~CountdownTicker() override;

    void start();
    // Cancels the timer; no tick arrives after this returns, not even one already on its way.
    void stop();
    bool isActive() const { return m_thread.joinable(); }

signals:
    void ticked();

private:
    void run(unsigned generation);

    std::chrono::milliseconds m_period;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    unsigned m_generation = 0;  // changed only on the owning thread
};

}  // namespace corvane::desktop::scoring
