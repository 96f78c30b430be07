#include "store/Database.h"

#include <sqlite3.h>

#include <filesystem>

#include "store/Schema.h"
#include "store/Security.h"

namespace corvane::store {

Status CreateDatabase(const std::string &path, const std::string &password) {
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
        (*conn)->executeScript(std::string("BEGIN;") + SchemaScript() +
                               "PRAGMA application_id=" + std::to_string(kApplicationId) + ";");
    if (st) {
        st = (*conn)->execute("INSERT INTO corvane_security (name, value) VALUES ('password', ?)",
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

Status BackupDatabase(const std::string &source, const std::string &destination) {
    auto src = Connection::openUnchecked(source, false);
    if (!src) {
        return Error{src.error()};
    }
    std::error_code ec;
    if (std::filesystem::exists(destination, ec)) {
        return Error{"文件已存在，不会覆盖：" + destination};
    }
    sqlite3 *dest = nullptr;
    if (sqlite3_open_v2(destination.c_str(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        Error err{"无法建立备份文件：" + std::string(dest ? sqlite3_errmsg(dest) : destination)};
        sqlite3_close(dest);
        return err;
    }
    sqlite3_backup *backup = sqlite3_backup_init(dest, "main", (*src)->handle(), "main");
    int rc = SQLITE_ERROR;
    if (backup != nullptr) {
        // Copy in steps and let a writer in between; the copy restarts if the source changes.
        do {
            rc = sqlite3_backup_step(backup, 256);
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
                sqlite3_sleep(20);
            }
        } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
        sqlite3_backup_finish(backup);
    }
    Status st;
    if (rc != SQLITE_DONE) {
        st = Error{"备份失败：" + std::string(sqlite3_errmsg(dest))};
    }
    sqlite3_close(dest);
    if (!st) {
        std::filesystem::remove(destination, ec);
    }
    return st;
}

Result<std::unique_ptr<Connection>> OpenDatabase(const std::string &path,
                                                 const std::string &password) {
    return Connection::open(path, password);
}

}  // namespace corvane::store
