/*
 * Begins a transaction on a connection and rolls it back on destruction, unless it was committed
 * or begin failed.
 */
#include "store/Transaction.h"

#include "store/Connection.h"

namespace corvane::store {

Transaction::~Transaction() {
    if (m_active) {
        (void)m_conn.rollbackTrans();
    }
}

Status Transaction::begin() {
    Status st = m_conn.beginTrans();
    m_active = st.ok();
    return st;
}

Status Transaction::commit() {
    m_active = false;
    return m_conn.commitTrans();
}

}  // namespace corvane::store
