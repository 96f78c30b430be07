#include "store/Database.h"
#include "store/Utility.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "store/Audit.h"
#include "store/Errors.h"
#include "store/Schema.h"
#include "store/Security.h"

namespace corvane::store {

namespace {

constexpr const char *kFileOnly = "仅适用于数据库文件，不适用于数据库服务器：";

// Names the additions script a server database last ran, so that it runs again only when this
// version adds something.
std::string additionsMark() {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : ServerOwnAdditionsScript()) {
        h = (h ^ c) * 1099511628211ull;
    }
    return std::to_string(h);
}

// What the programs' role may do on a database another role made: read and write the rows of every
// table and take the next automatic numbers, nothing more. It owns nothing, so it can neither
// change nor drop a table nor switch off a trigger; and the trail of score changes takes only new
// rows from it, sealed once (the digest is filled in), never changed or removed. Nor may it make
// temporary tables here: one named like the trail would otherwise take the trail's place for an
// unqualified name in that session (the right is everyone's by default, so it is taken from
// everyone; the database's owner keeps it as owner).
Status grantProgramRole(Connection &c, const std::string &role) {
    auto owner = c.scalar("SELECT current_user");
    if (!owner) {
        return Error{owner.error()};
    }
    if (owner->toText() == role) {
        return Error{"程序使用的角色“" + role +
                     "”就是建立数据库的角色：请用数据库的所有者角色建立，再把使用权交给程序的角色"};
    }
    auto schema = c.scalar("SELECT current_schema()");
    if (!schema) {
        return Error{schema.error()};
    }
    const std::string to = " TO " + QuotedIdentifier(role) + ";\n";
    const std::string in = " IN SCHEMA " + QuotedIdentifier(schema->toText());
    std::string script = "GRANT USAGE ON SCHEMA " + QuotedIdentifier(schema->toText()) + to;
    script += "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES" + in + to;
    script += "GRANT USAGE, SELECT, UPDATE ON ALL SEQUENCES" + in + to;
    script += "REVOKE UPDATE, DELETE ON corvane_audit FROM " + QuotedIdentifier(role) + ";\n";
    script += "GRANT UPDATE (digest) ON corvane_audit" + to;
    auto database = c.scalar("SELECT current_database()");
    if (!database) {
        return Error{database.error()};
    }
    const std::string db = QuotedIdentifier(database->toText());
    script += "REVOKE TEMPORARY ON DATABASE " + db + " FROM PUBLIC;\n";
    script += "REVOKE TEMPORARY ON DATABASE " + db + " FROM " + QuotedIdentifier(role) + ";\n";
    return c.executeScript(script);
}

// A new server database: every table in one transaction, refused when the tables are there.
// With `programRole`, that role gets the rights the programs need, and only those.
Status createOnServer(const std::string &location, const std::string &password,
                      const std::string &programRole) {
    auto conn = Connection::openUnchecked(location, false);
    if (!conn) {
        return Error{conn.error()};
    }
    Connection &c = **conn;
    auto existing = c.scalar(
        "SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema() AND "
        "tablename IN ('面试名称', 'corvane_security')");
    if (!existing) {
        return Error{"无法建立数据库：" + existing.error()};
    }
    if (existing->toInt() > 0) {
        return Error{"数据库中已有本系统的表，不会覆盖：" + c.displayLocation()};
    }
    const std::string blob = PasswordVerifier::make(password).serialize();
    Status st = c.beginTrans();
    if (st) {
        st = RunServerScript(c, ServerSchemaScript());
    }
    if (st) {
        st = c.execute(
            "INSERT INTO corvane_security (name, value) VALUES ('password', ?), "
            "('additions', ?)",
            {Value(blob), Value(additionsMark())});
    }
    if (st && !programRole.empty()) {
        st = grantProgramRole(c, programRole);
    }
    if (st) {
        st = c.commitTrans();
    }
    if (!st) {
        (void)c.rollbackTrans();
        return Error{"无法建立数据库：" + st.error()};
    }
    return {};
}

}  // namespace

Status CreateDatabase(const std::string &path, const std::string &password,
                      const std::string &programRole) {
    if (IsServerLocation(path)) {
        return createOnServer(path, password, programRole);
    }
    if (!programRole.empty()) {
        return Error{"程序的角色只适用于数据库服务器，不适用于数据库文件：" + path};
    }
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        return Error{"文件已存在，不会覆盖：" + path};
    }
    auto conn = Connection::openUnchecked(path, true);
    if (!conn) {
        return Error{conn.error()};
    }
    const std::string blob = PasswordVerifier::make(password).serialize();
    Status st =
        (*conn)->executeScript(std::string("BEGIN;") + SchemaScript() + OwnAdditionsScript() +
                               "PRAGMA application_id=" + std::to_string(kApplicationId) + ";");
    if (st) {
        // A new file's trail starts with it: nothing was entered before it.
        st = (*conn)->execute(
            "INSERT INTO corvane_security (name, value) VALUES ('password', ?), "
            "('audit_baseline', '1')",
            {Value(blob)});
    }
    if (st) {
        st = (*conn)->executeScript("COMMIT;");
    }
    if (!st) {
        conn->reset();
        std::filesystem::remove(path, ec);
        std::filesystem::remove(path + "-wal", ec);
        std::filesystem::remove(path + "-shm", ec);
        return Error{"无法建立数据库：" + st.error()};
    }
    return {};
}

Status UpdateServerDatabase(const std::string &location, const std::string &password,
                            const std::string &programRole) {
    if (!IsServerLocation(location)) {
        return Error{"只适用于数据库服务器：" + location};
    }
    auto conn = Connection::open(location, password);
    if (!conn) {
        return Error{conn.error()};
    }
    if (Status st = AddOwnTables(**conn); !st) {
        return st;
    }
    if (programRole.empty()) {
        return {};
    }
    Connection &c = **conn;
    Status st = c.beginTrans();
    if (st) {
        st = grantProgramRole(c, programRole);
    }
    if (st) {
        st = c.commitTrans();
    }
    if (!st) {
        (void)c.rollbackTrans();
        return Error{"无法设定程序角色的权限：" + st.error()};
    }
    return {};
}

Status CopyDatabase(sqlite3 *to, sqlite3 *from, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        sqlite3_backup *backup = sqlite3_backup_init(to, "main", from, "main");
        if (backup == nullptr) {
            return Error{DatabaseReason(sqlite3_extended_errcode(to), sqlite3_errmsg(to),
                                        sqlite3_system_errno(to))};
        }
        // All pages at once: the source is read in one read transaction (which never blocks its
        // writers), so the copy never has to start over because a writer changed the source.
        const int rc = sqlite3_backup_step(backup, -1);
        sqlite3_backup_finish(backup);
        if (rc == SQLITE_DONE) {
            // A destination in WAL mode (the live database, on a restore) keeps nothing only in
            // its -wal; PASSIVE never waits for anyone.
            sqlite3_wal_checkpoint_v2(to, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            return {};
        }
        const int primary = rc & 0xff;
        if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) ||
            std::chrono::steady_clock::now() >= deadline) {
            return Error{DatabaseReason(rc, sqlite3_errstr(rc), 0)};
        }
        sqlite3_sleep(20);
    }
}

Status CopyDatabase(Connection &to, Connection &from, std::chrono::milliseconds patience) {
    if (to.engine() != Engine::Sqlite || from.engine() != Engine::Sqlite) {
        return Error{std::string(kFileOnly) + "整库复制"};
    }
    return CopyDatabase(to.handle(), from.handle(), patience);
}

Status CopyDatabaseToNewFile(Connection &from, const std::string &destination) {
    if (from.engine() != Engine::Sqlite) {
        return Error{std::string(kFileOnly) + "整库复制"};
    }
    const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return Error{errno == EEXIST
                         ? "文件已存在，不会覆盖：" + destination
                         : "无法建立备份文件（" + SystemReason(errno) + "）：" + destination};
    }
    ::close(fd);
    sqlite3 *dest = nullptr;
    Status st;
    if (sqlite3_open_v2(destination.c_str(), &dest, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        st = Error{"无法建立备份文件（" +
                   (dest ? DatabaseReason(sqlite3_extended_errcode(dest), sqlite3_errmsg(dest),
                                          sqlite3_system_errno(dest))
                         : std::string("内存不足")) +
                   "）：" + destination};
    } else {
        sqlite3_extended_result_codes(dest, 1);
        if (Status copied = CopyDatabase(dest, from.handle()); !copied) {
            st = Error{"备份失败：" + copied.error()};
        }
    }
    sqlite3_close(dest);
    if (!st) {
        std::error_code ec;
        for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
            std::filesystem::remove(destination + suffix, ec);
        }
    }
    return st;
}

Status BackupDatabase(const std::string &source, const std::string &destination,
                      const std::string &password) {
    // Read only, and only a file of this system with this password: the source stays as it was.
    auto src = Connection::openReadOnly(source, password);
    if (!src) {
        return Error{src.error()};
    }
    return CopyDatabaseToNewFile(**src, destination);
}

Result<std::unique_ptr<Connection>> OpenDatabase(const std::string &path,
                                                 const std::string &password) {
    auto conn = Connection::open(path, password);
    if (!conn) {
        return conn;
    }
    if (Status st = AddOwnTables(**conn); !st) {
        return Error{st.error()};
    }
    return conn;
}

Status AddOwnTables(Connection &conn) {
    if (conn.engine() == Engine::Postgres) {
        // A server database made by this version has them all; the statements would only wait
        // for the other rooms' writers.
        const std::string mark = additionsMark();
        auto present = conn.scalar(
            "SELECT count(*) FROM corvane_security WHERE name = 'additions' AND "
            "value = ?",
            {mark});
        if (!present) {
            return Error{"无法更新数据库结构：" + present.error()};
        }
        if (present->toInt() > 0) {
            return {};
        }
        Status st = conn.beginTrans();
        if (st) {
            st = conn.lockDatabase();
        }
        if (st) {
            st = RunServerScript(conn, ServerOwnAdditionsScript());
        }
        if (st) {
            st = conn.execute("DELETE FROM corvane_security WHERE name = 'additions'");
        }
        if (st) {
            st = conn.execute("INSERT INTO corvane_security (name, value) VALUES ('additions', ?)",
                              {mark});
        }
        if (st) {
            st = conn.commitTrans();
        }
        if (!st) {
            (void)conn.rollbackTrans();
            return Error{"无法更新数据库结构：" + st.error() +
                         "（表归另一角色所有时，请由该角色运行 vitrel-db update 服务器地址 --for "
                         "程序的角色）"};
        }
        return {};
    }
    if (Status st = conn.executeScript(OwnAdditionsScript()); !st) {
        return Error{"无法更新数据库结构：" + st.error()};
    }
    if (Status st = RecordScoresBeforeTrail(conn); !st) {
        return Error{"无法记录启用修改记录前已有的分数：" + st.error()};
    }
    return {};
}

Status ResyncRowNumbers(Connection &conn) {
    if (conn.engine() != Engine::Postgres) {
        return {};
    }
    auto columns = conn.query(
        "SELECT table_name::text, column_name::text FROM information_schema.columns WHERE "
        "table_schema = current_schema() AND is_identity = 'YES' ORDER BY 1, 2");
    if (!columns) {
        return Error{columns.error()};
    }
    for (columns->first(); !columns->eof(); columns->next()) {
        const std::string table = columns->field(0).toText(), column = columns->field(1).toText();
        // Names come from the server's own catalogue; the sequence is found by them as values.
        // It only ever moves on: numbers handed out before (rolled-back rows, rows an undo took
        // away) are not handed out again.
        if (Status st = conn.execute(
                "SELECT setval(s, m) FROM (SELECT CAST(pg_get_serial_sequence(?, ?) AS regclass) "
                "AS s, (SELECT max(" +
                    QuotedIdentifier(column) + ") FROM " + QuotedIdentifier(table) +
                    ") AS m) x WHERE m > coalesce(pg_sequence_last_value(s), 0)",
                {QuotedIdentifier(table), column});
            !st) {
            return st;
        }
    }
    return {};
}

Result<std::vector<std::string>> TableNames(Connection &conn) {
    auto rs = conn.query(conn.engine() == Engine::Postgres
                             ? "SELECT tablename::text FROM pg_catalog.pg_tables WHERE schemaname "
                               "= current_schema() ORDER BY tablename COLLATE \"C\""
                             : "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    if (!rs) {
        return Error{rs.error()};
    }
    std::vector<std::string> names;
    for (rs->first(); !rs->eof(); rs->next()) {
        names.push_back(rs->field(0).toText());
    }
    return names;
}

}  // namespace corvane::store
