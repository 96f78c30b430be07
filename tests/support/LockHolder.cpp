/*
 * The holder's commit runs on its own thread, which sleeps until the waiter's busy handler fires
 * for the first time or finish asks it to stop. The handler keeps SQLite retrying every
 * millisecond, so the waiter takes the lock soon after the commit releases it.
 */
#include "tests/support/LockHolder.h"

#include <sqlite3.h>

#include <chrono>

namespace corvane::test {

CommitOnceWaitedFor::CommitOnceWaitedFor(store::Connection &holder, sqlite3 *waiter)
    : m_holder(holder), m_waiter(waiter) {
    sqlite3_busy_handler(waiter, &CommitOnceWaitedFor::busy, this);
    m_thread = std::thread([this] {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_waited || m_stop; });
        lock.unlock();
        m_committed = m_holder.commitTrans().ok();
    });
}

CommitOnceWaitedFor::~CommitOnceWaitedFor() {
    (void)finish();
    // Installing a busy timeout replaces this object's handler, which must not be called once the
    // object is gone.
    sqlite3_busy_timeout(m_waiter, 10000);
}

int CommitOnceWaitedFor::busy(void *self, int count) {
    auto *me = static_cast<CommitOnceWaitedFor *>(self);
    if (count == 0) {
        std::lock_guard lock(me->m_mutex);
        me->m_waited = true;
        me->m_wake.notify_all();
    }
    // Ten minutes of 1 ms steps: only a hang gets that far.
    if (count >= 600000) {
        // Returning 0 makes SQLite give up with a busy error instead of retrying.
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

bool CommitOnceWaitedFor::finish() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    std::lock_guard lock(m_mutex);
    // True only when a wait was seen before the commit; a commit made because finish stopped the
    // thread gives false.
    return m_waited && m_committed;
}

}  // namespace corvane::test
