#include "web/SubmissionScope.h"

namespace corvane::web {

SubmissionScope::~SubmissionScope() {
    if (!m_active) {
        return;
    }
    if (!m_savepoint) {
        (void)m_conn.rollbackTrans();
    } else if (m_conn.inTransaction()) {
        // Undo this submission's writes only; the enclosing transaction goes on. (When the engine
        // has already rolled the whole transaction back, there is nothing left to undo here.)
        if (m_conn.rollbackToSavepoint("submission")) {
            (void)m_conn.releaseSavepoint("submission");
        }
    }
}

Status SubmissionScope::begin() {
    m_savepoint = m_conn.inTransaction();
    Status st = m_savepoint ? m_conn.savepoint("submission") : m_conn.beginTrans();
    m_active = st.ok();
    return st;
}

Status SubmissionScope::commit() {
    Status st = m_savepoint ? m_conn.releaseSavepoint("submission") : m_conn.commitTrans();
    m_active = m_savepoint && !st;  // a failed commit has rolled back already
    return st;
}

}  // namespace corvane::web
