#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "store/Connection.h"

struct sqlite3;

namespace corvane::test {

// Another writer holding a database file's write lock until a given connection is seen waiting
// for it, then committing: the test waits on the event itself, not on a guess of how long the
// waiting side takes to get there. The waiting connection's busy handler is replaced by one that
// reports the wait and keeps trying in 1 ms steps (for longer than any test runs).
class CommitOnceWaitedFor final {
public:
    // `holder` is inside its write transaction; `waiter` is the connection that will wait.
    CommitOnceWaitedFor(store::Connection &holder, sqlite3 *waiter);
    // Commits now if nobody waited, and joins. The waiter keeps a plain 10 s busy timeout.
    ~CommitOnceWaitedFor();
    CommitOnceWaitedFor(const CommitOnceWaitedFor &) = delete;
    CommitOnceWaitedFor &operator=(const CommitOnceWaitedFor &) = delete;

    // Waits for the commit (and the thread); true when the waiter waited and the commit succeeded.
    bool finish();

private:
    static int busy(void *self, int count);

    store::Connection &m_holder;
    sqlite3 *m_waiter;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_waited = false;
    bool m_stop = false;
    std::atomic<bool> m_committed{false};
    std::thread m_thread;
};

}  // namespace corvane::test
