#include "exchange/Backups.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "exchange/Packages.h"
#include "exchange/RarArchiver.h"
#include "store/Database.h"
#include "store/Utility.h"

namespace fs = std::filesystem;

namespace corvane::exchange {

namespace {

std::string timeLabel(const fs::path &file) {
    // Names made by the program start with yyyymmddhhmmss; others show their modification time.
    const std::string name = file.filename().string();
    if (name.size() >= 14 && std::all_of(name.begin(), name.begin() + 14, ::isdigit)) {
        return name.substr(0, 4) + "-" + name.substr(4, 2) + "-" + name.substr(6, 2) + " " +
               name.substr(8, 2) + ":" + name.substr(10, 2) + ":" + name.substr(12, 2);
    }
    return {};
}

}  // namespace

Result<std::string> BackupBeforeImport(store::Connection &conn, const std::string &programDir) {
    const std::string folder = WithBackslash(programDir) + kBackupFolderName;
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Names go by the second; a second backup within the same second waits for the next one
    // rather than replace the first (an undo backs up the state it replaces).
    std::string path = folder + store::LocalTimeText("%Y%m%d%H%M%S") + "备份.mdb";
    for (int tries = 0; fs::exists(path, ec) && tries < 12; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        path = folder + store::LocalTimeText("%Y%m%d%H%M%S") + "备份.mdb";
    }
    const std::string partial = path + ".partial";
    fs::remove(partial, ec);
    sqlite3 *dest = nullptr;
    if (sqlite3_open_v2(partial.c_str(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        Error err{"无法建立备份文件：" + std::string(dest ? sqlite3_errmsg(dest) : partial)};
        sqlite3_close(dest);
        return err;
    }
    ::chmod(partial.c_str(), 0600);
    Status st = store::CopyDatabase(dest, conn.handle());
    sqlite3_close(dest);
    if (st) {
        fs::rename(partial, path, ec);
        if (ec) {
            st = Error{ec.message()};
        }
    }
    if (!st) {
        fs::remove(partial, ec);
        return Error{st.error()};
    }
    return path;
}

std::vector<BackupEntry> ListBackups(const std::string &programDir) {
    std::vector<std::pair<fs::file_time_type, BackupEntry>> found;
    std::error_code ec;
    for (const auto &e :
         fs::directory_iterator(WithBackslash(programDir) + kBackupFolderName, ec)) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file(ec) || (ext != ".mdb" && ext != ".rar")) {
            continue;
        }
        const auto time = e.last_write_time(ec);
        std::string label = timeLabel(e.path());
        label = e.path().filename().string() + (label.empty() ? "" : "  （" + label + "）");
        found.push_back({time, {e.path().string(), label}});
    }
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : a.second.path > b.second.path;
    });
    std::vector<BackupEntry> list;
    for (auto &f : found) {
        list.push_back(std::move(f.second));
    }
    return list;
}

Result<RestoreOutcome> RestoreBackup(store::Connection &conn, const std::string &programDir,
                                     const std::string &undoFolder, const std::string &chosen,
                                     const std::string &password) {
    std::string source = chosen;
    if (fs::path(chosen).extension() != ".mdb") {
        // A package holding a whole database: only its Data.mdb is taken.
        auto unpacked = UnpackPackage(programDir, chosen, undoFolder, {"Data.mdb"});
        if (!unpacked) {
            return Error{unpacked.error()};
        }
        source = WithBackslash(undoFolder) + "Data.mdb";
    }
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) {
        return RestoreOutcome{};
    }
    // Only a database of this program with the same password is taken.
    auto backup = store::Connection::open(source, password);
    if (!backup) {
        return RestoreOutcome{};
    }
    auto saved = BackupBeforeImport(conn, programDir);
    if (!saved) {
        return Error{"备份数据失败：" + saved.error()};
    }
    if (auto st = store::CopyDatabase(conn.handle(), (*backup)->handle()); !st) {
        return Error{st.error()};
    }
    return RestoreOutcome{true, *saved};
}

}  // namespace corvane::exchange
