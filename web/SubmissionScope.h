#pragma once

#include "store/Connection.h"
#include "store/Result.h"

namespace corvane::web {

// The writes of one submission: a transaction of their own, or, when the connection is already in
// a transaction (several submissions committed together), a savepoint in it, so that a refused
// submission undoes its own writes and nothing else. Undone unless committed.
class SubmissionScope final {
public:
    explicit SubmissionScope(store::Connection &conn) : m_conn(conn) {}
    ~SubmissionScope();
    SubmissionScope(const SubmissionScope &) = delete;
    SubmissionScope &operator=(const SubmissionScope &) = delete;

    Status begin();
    Status commit();

private:
    store::Connection &m_conn;
    bool m_active = false;
    bool m_savepoint = false;
};

}  // namespace corvane::web
