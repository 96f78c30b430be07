#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/Recordset.h"
#include "store/Result.h"
#include "store/Statement.h"
#include "store/Transaction.h"
#include "store/Value.h"

struct sqlite3;

namespace corvane::store {

// Where a file lives on disk: its device and inode, which a rename or copy over the path changes.
struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    bool operator==(const FileIdentity &) const = default;
};

// One connection to the database file. Write transactions are one level deep and always take
// the write lock at their start, so that two programs writing at once wait for each other
// instead of failing half-way.
class Connection final {
public:
    // Prepared statements kept per connection; the least recently used one goes beyond this.
    static constexpr std::size_t kStatementCacheSize = 64;
    // How long a read-only open tries to read the password verifier while others write.
    static constexpr std::chrono::milliseconds kVerifyPatience{10000};

    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Opens an existing database file and checks the password against the file's verifier.
    static Result<std::unique_ptr<Connection>> open(const std::string &path,
                                                    const std::string &password);
    // Opens an existing database file for reading only, after the same checks as open(). Nothing
    // in the file is changed, not even its journal mode.
    static Result<std::unique_ptr<Connection>> openReadOnly(const std::string &path,
                                                            const std::string &password);
    // Opens without a password check; used only to make a new file or for a temporary file. A
    // file it creates is readable and writable by its owner only, and so are its journal files.
    static Result<std::unique_ptr<Connection>> openUnchecked(const std::string &path, bool create);

    const std::string &path() const { return m_path; }
    sqlite3 *handle() const { return m_db; }
    // The file the connection opened, as it was when opened.
    const FileIdentity &fileIdentity() const { return m_identity; }
    // True while the path still names the file the connection opened (not replaced or removed).
    bool stillSameFile() const;
    // An error once the path names another file (or none): the connection then refuses every
    // statement outside a transaction, and is never closed, so that it cannot disturb the file
    // now at the path.
    Status checkStillSameFile();
    // Copies what is committed in the -wal into the file and empties the -wal, without waiting for
    // anyone. True when done; false when a reader or a writer was in the way (try again later).
    bool settle();
    // The last settle() (or the one after the last commit) left work to do.
    bool settlePending() const { return m_settlePending; }
    // How many prepared statements the connection keeps.
    std::size_t cachedStatementCount() const { return m_statements.size(); }

    // Runs a statement that returns no rows.
    Status execute(const std::string &sql, const Params &params = {});
    // Runs several statements without values (schema scripts).
    Status executeScript(const std::string &sql);
    // Reads a snapshot of the rows of a query. The result is read only.
    Result<Recordset> query(const std::string &sql, const Params &params = {});
    // Reads a snapshot of all columns of one table, with the rows given by the condition (may be
    // empty) and order (may be empty). Its rows can be changed and written back.
    Result<Recordset> openTable(const std::string &table, const std::string &where = {},
                                const Params &params = {}, const std::string &orderBy = {});
    // The first column of the first row, or NULL when there is no row.
    Result<Value> scalar(const std::string &sql, const Params &params = {});
    // A cached prepared statement, reset and bound. The pointer stays valid until the next
    // prepare() on this connection (which may drop the least recently used statement).
    Result<Statement *> prepare(const std::string &sql, const Params &params = {});

    std::int64_t lastInsertRowId() const;
    int changes() const;

    Status beginTrans();
    Status commitTrans();
    Status rollbackTrans();
    bool inTransaction() const { return m_inTransaction; }

    // The last error of the engine, as a reason for the operator.
    std::string lastError() const;

private:
    Connection(sqlite3 *db, std::string path);
    Status configure(bool readOnly);
    static Result<std::unique_ptr<Connection>> openChecked(const std::string &path,
                                                           const std::string &password,
                                                           bool readOnly);
    static Result<std::unique_ptr<Connection>> openFile(const std::string &path, int flags,
                                                        bool readOnly);
    static int afterCommit(void *self, sqlite3 *db, const char *name, int frames);

    struct CachedStatement {
        std::string sql;
        std::unique_ptr<Statement> statement;
    };

    sqlite3 *m_db;
    std::string m_path;
    FileIdentity m_identity;
    bool m_inTransaction = false;
    bool m_readOnly = false;
    bool m_stale = false;
    bool m_settlePending = false;
    // Most recently used first.
    std::list<CachedStatement> m_statementOrder;
    std::unordered_map<std::string, std::list<CachedStatement>::iterator> m_statements;
};

// The device and inode the path names now, or nothing when it cannot be reached.
std::optional<FileIdentity> IdentityOf(const std::string &path);

}  // namespace corvane::store
