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

class PgSession;

// Which engine a connection speaks to: the embedded SQLite file (the default, one room) or a
// PostgreSQL server shared by the rooms of a centre.
enum class Engine { Sqlite, Postgres };

// True when the location names a database server ("postgresql://…" or "postgres://…") rather
// than a database file.
bool IsServerLocation(const std::string &location);

// Where a file lives on disk: its device and inode, which a rename or copy over the path changes.
struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    bool operator==(const FileIdentity &) const = default;
};

// One connection to the database: a file (SQLite) or a server (PostgreSQL), named by its
// location. Write transactions are one level deep. On a file they take the write lock at their
// start, so that two programs writing at once wait for each other instead of failing half-way; on
// a server the same holds through advisory locks: a transaction waits for every other writer,
// unless its first step is lockSubject(), which makes it wait only for writers of the same
// interview and subject (and for writers of the whole database).
class Connection final {
public:
    // Prepared statements kept per connection; the least recently used one goes beyond this.
    static constexpr std::size_t kStatementCacheSize = 64;
    // How long a read-only open tries to read the password verifier while others write.
    static constexpr std::chrono::milliseconds kVerifyPatience{10000};

    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Opens an existing database (file or server location) and checks the password against the
    // database's verifier.
    static Result<std::unique_ptr<Connection>> open(const std::string &path,
                                                    const std::string &password);
    // Opens an existing database file for reading only, after the same checks as open(). Nothing
    // in the file is changed, not even its journal mode.
    static Result<std::unique_ptr<Connection>> openReadOnly(const std::string &path,
                                                            const std::string &password);
    // Opens without a password check; used only to make a new file or for a temporary file. A
    // file it creates is readable and writable by its owner only, and so are its journal files.
    static Result<std::unique_ptr<Connection>> openUnchecked(const std::string &path, bool create);

    // The location as given: a file path, or a server URL (which may carry a password: never
    // show it, show displayLocation()).
    const std::string &path() const { return m_path; }
    const std::string &location() const { return m_path; }
    // The location as it may be shown or logged.
    std::string displayLocation() const;
    Engine engine() const { return m_pg ? Engine::Postgres : Engine::Sqlite; }
    // The SQLite handle; null on a server connection.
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
    // Runs a statement that returns no rows once for each set of values, in order, stopping at
    // the first error; on a server all of them go in one round trip.
    Status executeMany(const std::string &sql, const std::vector<Params> &rows);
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

    // Inside a write transaction, before anything is read: waits until no other transaction
    // of this interview and subject (and no writer of the whole database) runs, and keeps them
    // out until this one ends. Tallies and rankings of a subject call it as soon as the subject
    // is known. On a file the transaction already excludes every other writer.
    Status lockSubject(const std::string &interviewCode, const std::string &subject);
    // Inside a write transaction: waits until no other writer runs and keeps all of them out
    // until it ends (what every transaction that does not call lockSubject() first gets anyway).
    Status lockDatabase();
    // Savepoints inside the current transaction: undo or keep part of it.
    Status savepoint(const std::string &name);
    Status rollbackToSavepoint(const std::string &name);
    Status releaseSavepoint(const std::string &name);
    // A setting of a server session (set_config), kept over reconnects; nothing on a file.
    Status setServerSetting(const std::string &name, const std::string &value);
    std::string serverSetting(const std::string &name) const;
    // True when the transaction the connection started is gone or can only be rolled back: the
    // engine rolled it back after an error, or the server connection was lost.
    bool transactionAborted() const;

    // The last error of the engine, as a reason for the operator.
    std::string lastError() const;

private:
    friend class Statement;
    Connection(sqlite3 *db, std::string path);
    Connection(std::unique_ptr<PgSession> pg, std::string location);
    static Result<std::unique_ptr<Connection>> openServer(const std::string &location,
                                                          const std::string *password,
                                                          bool readOnly);
    Status takeDatabaseLockIfPending();
    // Measures the server's tables that hold rows but were never measured.
    void freshenServerStatistics();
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
    // Server connections only.
    std::unique_ptr<PgSession> m_pg;
    enum class LockState { None, Pending, Subject, Database };
    LockState m_lock = LockState::None;
    // Most recently used first.
    std::list<CachedStatement> m_statementOrder;
    std::unordered_map<std::string, std::list<CachedStatement>::iterator> m_statements;
};

// The device and inode the path names now, or nothing when it cannot be reached.
std::optional<FileIdentity> IdentityOf(const std::string &path);

}  // namespace corvane::store
