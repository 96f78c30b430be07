#pragma once

#include <string>

#include "store/Connection.h"
#include "store/Recordset.h"

namespace corvane::store {

// A query object bound to a connection: closed, given a new text and opened for each use.
class Query final {
public:
    explicit Query(Connection *conn = nullptr) : m_conn(conn) {}

    void setConnection(Connection *conn) {
        close();
        m_conn = conn;
    }
    void close() {
        m_result = Recordset();
        m_open = false;
    }
    void setSql(std::string sql, Params params = {}) {
        m_sql = std::move(sql);
        m_params = std::move(params);
    }
    const std::string &sql() const { return m_sql; }
    bool isOpen() const { return m_open; }

    // Opens a read-only snapshot of the current text.
    Status open();
    // Opens an editable snapshot of all columns of one table.
    Status openTable(const std::string &table, const std::string &where = {}, Params params = {},
                     const std::string &orderBy = {});
    // Runs the current text as a statement without rows.
    Status execSql();
    // Runs the same text again.
    Status requery();

    Recordset &result() { return m_result; }
    Recordset *operator->() { return &m_result; }

private:
    Connection *m_conn;
    std::string m_sql;
    Params m_params;
    std::string m_table, m_where, m_orderBy;
    Recordset m_result;
    bool m_open = false;
};

// Runs a statement on the shared query: closes it, gives it the text and either executes it or
// opens it (the result stays open on the query for the caller). An empty text does nothing and
// gives false.
Result<bool> RunSql(Query &dataTemp, const std::string &sql, bool execute,
                    const Params &params = {});

}  // namespace corvane::store
