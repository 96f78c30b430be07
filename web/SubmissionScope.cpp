#include "web/SubmissionScope.h"

#include <sqlite3.h>

namespace corvane::web {

SubmissionScope::~SubmissionScope() {
    if (!m_active) {
        return;
    }
    if (!m_savepoint) {
        (void)m_conn.rollbackTrans();
    } else if (!sqlite3_get_autocommit(m_conn.handle())) {
        // Undo this submission's writes only; the enclosing transaction goes on. (When the engine
        // has already rolled the whole transaction back, there is nothing left to undo here.)
        sqlite3_exec(m_conn.handle(), "ROLLBACK TO submission; RELEASE submission", nullptr,
                     nullptr, nullptr);
    }
}

Status SubmissionScope::begin() {
    m_savepoint = m_conn.inTransaction();
    Status st = m_savepoint ? m_conn.execute("SAVEPOINT submission") : m_conn.beginTrans();
    m_active = st.ok();
    return st;
}

Status SubmissionScope::commit() {
    Status st = m_savepoint ? m_conn.execute("RELEASE submission") : m_conn.commitTrans();
    m_active = m_savepoint && !st;  // a failed commit has rolled back already
    return st;
}

}  // namespace corvane::web
