/*
 * Wraps one connection for repeated use. Each open, openTable and execSql first drops the previous
 * result, then asks the connection; with no connection, each fails with the same error. openTable
 * remembers its table, filter, order and values, so requery reopens that same editable snapshot;
 * otherwise requery runs the current text again.
 */
#include "store/Query.h"

namespace corvane::store {

namespace {
Error noConnection() {
    return Error{"数据库没有连接"};
}
}  // namespace

Status Query::open() {
    close();
    // Forgetting the table makes a later requery run this text instead of reopening a table.
    m_table.clear();
    if (m_conn == nullptr) {
        return noConnection();
    }
    auto rs = m_conn->query(m_sql, m_params);
    if (!rs) {
        return Error{rs.error()};
    }
    m_result = std::move(rs).value();
    m_open = true;
    return {};
}

Status Query::openTable(const std::string &table, const std::string &where, Params params,
                        const std::string &orderBy) {
    close();
    if (m_conn == nullptr) {
        return noConnection();
    }
    m_table = table;
    m_where = where;
    m_orderBy = orderBy;
    m_params = std::move(params);
    auto rs = m_conn->openTable(table, where, m_params, orderBy);
    if (!rs) {
        return Error{rs.error()};
    }
    m_result = std::move(rs).value();
    m_open = true;
    return {};
}

Status Query::execSql() {
    close();
    if (m_conn == nullptr) {
        return noConnection();
    }
    return m_conn->execute(m_sql, m_params);
}

Status Query::requery() {
    if (!m_table.empty()) {
        return openTable(m_table, m_where, m_params, m_orderBy);
    }
    return open();
}

Result<bool> RunSql(Query &dataTemp, const std::string &sql, bool execute, const Params &params) {
    if (sql.empty()) {
        return false;
    }
    dataTemp.close();
    dataTemp.setSql(sql, params);
    Status st = execute ? dataTemp.execSql() : dataTemp.open();
    if (!st) {
        return Error{st.error()};
    }
    return true;
}

}  // namespace corvane::store
