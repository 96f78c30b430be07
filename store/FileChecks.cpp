#include "store/FileChecks.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <thread>

#include "store/Connection.h"
#include "store/Errors.h"
#include "store/Schema.h"
#include "store/Security.h"

namespace corvane::store {

// A path that is not a plain file, as a reason: missing, unreachable, or something else.
Status checkRegularFile(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return Error{errno == ENOENT
                         ? "数据库文件不存在：" + path
                         : "无法访问数据库文件（" + SystemReason(errno) + "）：" + path};
    }
    if (!S_ISREG(st.st_mode)) {
        return Error{"不是数据库文件（" +
                     std::string(S_ISDIR(st.st_mode) ? "这是文件夹" : "不是普通文件") + "）：" +
                     path};
    }
    return {};
}

// Makes the file, owner-only, unless it exists. The engine later gives its journal files the
// same permissions as the file itself.
Status createPrivateFile(const std::string &path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno == EEXIST ? Status{} : Status{Error{SystemReason(errno)}};
    }
    ::close(fd);
    return {};
}

namespace {

// "file:" followed by the path with every byte but letters, digits and "/-._~" escaped.
std::string fileUri(const std::string &path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) != 0 || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += ch;
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

// Opens an immutable, read-only view of the file through the engine: no lock taken, no -wal or
// -shm made, nothing in the file or beside it changed. Within a process that holds other
// connections to the file, the engine shares their descriptors' locks and keeps them when the
// view closes (a descriptor opened and closed outside the engine would release them all).
sqlite3 *openUntouched(const std::string &path, std::string &reason) {
    sqlite3 *db = nullptr;
    const std::string uri = fileUri(path) + "?mode=ro&immutable=1";
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
        SQLITE_OK) {
        reason = db ? DatabaseReason(sqlite3_extended_errcode(db), sqlite3_errmsg(db),
                                     sqlite3_system_errno(db))
                    : std::string("内存不足");
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

}  // namespace

// The file's header as the engine reads it: an SQLite file carrying this program's application
// id. Checked before the file is opened for use, so that a foreign file is left exactly as it
// was. The id is written when the file is made and never changes. While another program copies
// its -wal into the file, the header can for a moment announce pages the file does not have yet
// (the engine calls that corrupt): the read is tried again for a while.
Status checkHeader(const std::string &path, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        std::string reason;
        sqlite3 *db = openUntouched(path, reason);
        if (db == nullptr) {
            return Error{"无法读取数据库文件（" + reason + "）：" + path};
        }
        sqlite3_stmt *stmt = nullptr;
        int rc = sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &stmt, nullptr);
        std::int64_t appId = -1;
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW) {
                appId = sqlite3_column_int64(stmt, 0);
            }
        }
        const int err = sqlite3_extended_errcode(db);
        reason = DatabaseReason(err, sqlite3_errmsg(db), sqlite3_system_errno(db));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        if (appId == static_cast<std::int64_t>(kApplicationId)) {
            return {};
        }
        if (appId >= 0 || (err & 0xff) == SQLITE_NOTADB) {
            return Error{"不是本系统的数据库文件：" + path};
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return Error{"无法读取数据库文件（" + reason + "）：" + path};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

Verdict judgeVerifier(const std::optional<std::string> &blob, const std::string &password,
                      std::string &reason) {
    if (!blob || blob->empty()) {
        return Verdict::Unreadable;
    }
    auto verifier = PasswordVerifier::parse(*blob);
    if (!verifier) {
        reason = verifier.error();
        return Verdict::Unreadable;
    }
    if (!verifier->matches(password)) {
        reason = "数据库口令不正确";
        return Verdict::WrongPassword;
    }
    return Verdict::Matches;
}

// Reads the verifier through an immutable view: used while no program has the file open (there is
// no -wal), so that a file of another password is left exactly as it was. A program that opens
// and writes the file meanwhile can make the read fail; the caller then tries again.
Verdict checkPasswordUntouched(const std::string &path, const std::string &password,
                               std::string &reason) {
    sqlite3 *db = openUntouched(path, reason);
    if (db == nullptr) {
        return Verdict::Unreadable;
    }
    sqlite3_stmt *stmt = nullptr;
    std::optional<std::string> blob;
    if (sqlite3_prepare_v2(db, "SELECT value FROM corvane_security WHERE name = 'password'", -1,
                           &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_TEXT) {
        blob = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    } else {
        reason = DatabaseReason(sqlite3_extended_errcode(db), sqlite3_errmsg(db),
                                sqlite3_system_errno(db));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return judgeVerifier(blob, password, reason);
}

Verdict checkPasswordOn(Connection &conn, const std::string &password, std::string &reason) {
    auto blob = conn.scalar("SELECT value FROM corvane_security WHERE name = 'password'");
    if (!blob) {
        reason = blob.error();
        return Verdict::Unreadable;
    }
    return judgeVerifier(
        blob->isText() ? std::optional<std::string>(blob->toText()) : std::optional<std::string>(),
        password, reason);
}

}  // namespace corvane::store
