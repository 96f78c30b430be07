#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/Result.h"
#include "store/Value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace corvane::store {

using Params = std::vector<Value>;
class PgSession;
struct PgStatement;

// A prepared statement with bound values. Owned by the connection's cache; reset on every use.
class Statement final {
public:
    Statement(sqlite3 *db, sqlite3_stmt *stmt);
    // A statement of a server connection: run when first stepped, its rows read then.
    Statement(PgSession *session, std::string name, const std::string &sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Status bind(const Params &params);
    // Steps once: true while a row is available, false when done, an error otherwise.
    Result<bool> step();
    // Runs the statement once for each set of values (on a server all in one round trip); for
    // statements whose rows are not read. The statement is reset afterwards.
    Status runMany(const std::vector<Params> &rows);
    void reset();

    int columnCount() const;
    std::string columnName(int i) const;
    std::string columnDeclType(int i) const;
    Value column(int i) const;
    // Typed reads for hot loops: a number column as double (NULL and text read 0), and an
    // integer column as an integer when it holds one.
    double columnDouble(int i) const;
    std::optional<std::int64_t> columnInteger(int i) const;
    // Stepped and not yet reset: a caller is still reading its rows.
    bool busy() const;

    // The result's columns as the caller asked for them (a server's hidden rowid left out).
    bool isServer() const { return m_pg != nullptr; }
    // The name the server knows a server statement by.
    std::string serverName() const;

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    std::unique_ptr<PgStatement> m_pg;
};

}  // namespace corvane::store
