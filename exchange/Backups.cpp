#include "exchange/Backups.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <thread>

#include "exchange/DatabaseCopy.h"
#include "exchange/Packages.h"
#include "exchange/RarArchiver.h"
#include "store/Audit.h"
#include "store/Database.h"
#include "store/Settings.h"
#include "store/Utility.h"
#include "store/Value.h"

namespace fs = std::filesystem;

namespace corvane::exchange {

namespace {

// Every row of the table as one text, without its record number (column 0), which a re-saved
// row changes. With `firstScore`, rows without any score from that column on (all empty or 0,
// as the tally makes them for judges yet to score) count as no row.
Result<std::vector<std::string>> rowTexts(store::Connection &conn, const char *table,
                                          int firstScore = -1) {
    auto rs = conn.query(std::string("SELECT * FROM ") + table);
    if (!rs) {
        return Error{rs.error()};
    }
    std::vector<std::string> rows;
    rows.reserve(static_cast<std::size_t>(rs->recordCount()));
    for (int r = 0; r < rs->recordCount(); ++r) {
        if (firstScore > 0) {
            bool scored = false;
            for (int c = firstScore; c < rs->fieldCount() && !scored; ++c) {
                const store::Value &v = rs->valueAt(r, c);
                scored = !v.isNull() && !(v.isNumber() && v.toDouble() == 0.0);
            }
            if (!scored) {
                continue;
            }
        }
        std::string text;
        for (int c = 1; c < rs->fieldCount(); ++c) {
            const store::Value &v = rs->valueAt(r, c);
            text += (v.isNull() ? std::string("\x01") : v.toText()) + '\x1f';
        }
        rows.push_back(std::move(text));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The judge score rows (interview, candidate, judge, as compareWithBackup keys them) that the
// score history shows changed after `sinceMs` other than by a package import or an undo; nothing
// when the history cannot be read.
std::optional<std::set<std::string>> changedSince(store::Connection &live, std::int64_t sinceMs) {
    auto rs = live.query(
        "SELECT DISTINCT interview, candidate, judge FROM corvane_audit WHERE kind = '评委打分' "
        "AND "
        "time_ms > ? AND coalesce(source, '') NOT IN (?, ?)",
        {sinceMs, store::kAuditPackageImport, store::kAuditUndo});
    if (!rs) {
        return std::nullopt;
    }
    std::set<std::string> keys;
    for (int r = 0; r < rs->recordCount(); ++r) {
        keys.insert(rs->valueAt(r, 0).toText() + '\x1f' + rs->valueAt(r, 1).toText() + '\x1f' +
                    rs->valueAt(r, 2).toText() + '\x1f');
    }
    return keys;
}

// When a backup was made: the time in its name (local time), else its modification time.
std::int64_t backupTimeMs(const std::string &path) {
    const std::string name = fs::path(path).filename().string();
    if (name.size() >= 14 && std::all_of(name.begin(), name.begin() + 14, ::isdigit)) {
        std::tm tm{};
        tm.tm_year = std::stoi(name.substr(0, 4)) - 1900;
        tm.tm_mon = std::stoi(name.substr(4, 2)) - 1;
        tm.tm_mday = std::stoi(name.substr(6, 2));
        tm.tm_hour = std::stoi(name.substr(8, 2));
        tm.tm_min = std::stoi(name.substr(10, 2));
        tm.tm_sec = std::stoi(name.substr(12, 2));
        tm.tm_isdst = -1;
        const std::time_t t = std::mktime(&tm);
        if (t > 0) {
            return static_cast<std::int64_t>(t) * 1000;  // from the start of the second it names
        }
    }
    std::error_code ec;
    const auto written = fs::last_write_time(path, ec);
    if (ec) {
        return 0;
    }
    const auto sys = std::chrono::file_clock::to_sys(written);
    return std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count();
}

// The submissions of the live database that the backup lacks, and the judge scores (one per
// interview, candidate and judge) that differ between the two: what a restore would undo.
Result<std::pair<std::int64_t, std::int64_t>> compareWithBackup(store::Connection &live,
                                                                store::Connection &backup,
                                                                std::int64_t sinceMs) {
    auto liveSubmissions = rowTexts(live, "提交记录");
    auto oldSubmissions = rowTexts(backup, "提交记录");
    // 自动编号, 面试代号, 考生序号, 评委序号, then the total and the item scores.
    auto liveScores = rowTexts(live, "考官打分", 4);
    auto oldScores = rowTexts(backup, "考官打分", 4);
    for (const auto *r : {&liveSubmissions, &oldSubmissions, &liveScores, &oldScores}) {
        if (!*r) {
            return Error{r->error()};
        }
    }
    std::vector<std::string> newer;
    std::set_difference(liveSubmissions->begin(), liveSubmissions->end(), oldSubmissions->begin(),
                        oldSubmissions->end(), std::back_inserter(newer));
    // A score row's key is its interview, candidate and judge: the first three fields.
    auto key = [](const std::string &row) {
        std::size_t from = 0;
        for (int i = 0; i < 3; ++i) {
            const std::size_t sep = row.find('\x1f', from);
            if (sep == std::string::npos) {
                return row;
            }
            from = sep + 1;
        }
        return row.substr(0, from);
    };
    std::vector<std::string> changed;
    std::set_symmetric_difference(liveScores->begin(), liveScores->end(), oldScores->begin(),
                                  oldScores->end(), std::back_inserter(changed));
    std::set<std::string> keys;
    const auto later = changedSince(live, sinceMs);
    for (const auto &row : changed) {
        // An import's own changes are what the undo is for: only what came after the backup
        // from elsewhere (a web submission, an entry on page 2) is a loss.
        if (!later || later->count(key(row)) != 0) {
            keys.insert(key(row));
        }
    }
    return std::pair<std::int64_t, std::int64_t>{static_cast<std::int64_t>(newer.size()),
                                                 static_cast<std::int64_t>(keys.size())};
}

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

namespace {
Result<std::string> makeBackup(store::Connection &conn, const std::string &programDir,
                               const std::string &alsoKeep);

// A file's backup is a page-by-page online copy; a server's is the checked row-by-row copy into
// a database file of the same kind, protected by the configured password, so that the backups of
// both engines are the same files in the same folder and an undo reads either.
Status copyToNewFile(store::Connection &conn, const std::string &programDir,
                     const std::string &destination) {
    if (!OnServer(conn)) {
        return store::CopyDatabaseToNewFile(conn, destination);
    }
    auto settings = store::LoadSettings(WithBackslash(programDir) + store::kSettingsFileName);
    if (!settings) {
        return Error{settings.error()};
    }
    return CopyToNewFile(conn, destination, settings->databasePassword);
}
}  // namespace

Result<std::string> BackupBeforeImport(store::Connection &conn, const std::string &programDir) {
    return makeBackup(conn, programDir, {});
}

namespace {

Result<std::string> makeBackup(store::Connection &conn, const std::string &programDir,
                               const std::string &alsoKeep) {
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
    // Made under a temporary name, readable by its owner only, and named only when complete.
    const std::string partial = path + ".partial";
    fs::remove(partial, ec);
    if (Status st = copyToNewFile(conn, programDir, partial); !st) {
        return Error{st.error()};
    }
    fs::rename(partial, path, ec);
    if (ec) {
        fs::remove(partial, ec);
        return Error{"无法写入文件：" + path};
    }
    PruneBackups(programDir, path, LoadBackupLimits(programDir), alsoKeep);
    return path;
}

}  // namespace

namespace {

// The engine's side files of a backup ("-wal", "-shm", "-journal") whose backup is gone: an undo
// reading a backup can leave them, and they would outlive its pruning.
void removeOrphanSidecars(const std::string &folder) {
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        for (const char *side : {"-wal", "-shm", "-journal"}) {
            const std::string suffix = std::string(".mdb") + side;
            if (name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                const fs::path main =
                    e.path().parent_path() / name.substr(0, name.size() - std::string(side).size());
                if (!fs::exists(main, ec) && !e.is_symlink(ec)) {
                    fs::remove(e.path(), ec);
                }
            }
        }
    }
}

}  // namespace

BackupLimits LoadBackupLimits(const std::string &programDir) {
    BackupLimits limits;
    const std::string ini = WithBackslash(programDir) + store::kSettingsFileName;
    auto whole = [&ini](const char *key) -> std::int64_t {
        auto text = store::ReadIniValue(ini, "backup", key);
        const auto n = text ? store::ParseNumber(*text) : std::nullopt;
        return n && *n >= 1 && *n <= 1e9 && *n == std::floor(*n) ? static_cast<std::int64_t>(*n)
                                                                 : -1;
    };
    if (const auto n = whole("keep_count"); n > 0) {
        limits.count = static_cast<int>(n);
    }
    if (const auto n = whole("keep_megabytes"); n > 0) {
        limits.megabytes = static_cast<std::uint64_t>(n);
    }
    return limits;
}

int PruneBackups(const std::string &programDir, const std::string &keep, const BackupLimits &limits,
                 const std::string &alsoKeep) {
    struct Found {
        std::string name;
        fs::path path;
        std::uintmax_t size;
    };
    std::vector<Found> found;
    std::error_code ec;
    const std::string suffix = "备份.mdb";
    for (const auto &e :
         fs::directory_iterator(WithBackslash(programDir) + kBackupFolderName, ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_symlink(ec) || !e.is_regular_file(ec) || name.size() != 14 + suffix.size() ||
            name.compare(14, std::string::npos, suffix) != 0 ||
            !std::all_of(name.begin(), name.begin() + 14, ::isdigit)) {
            continue;
        }
        found.push_back({name, e.path(), e.file_size(ec)});
    }
    // Newest first by the time in the name; the one just made leads whatever its name.
    const fs::path kept = fs::path(keep).lexically_normal();
    std::sort(found.begin(), found.end(), [&kept](const Found &a, const Found &b) {
        const bool ka = a.path.lexically_normal() == kept, kb = b.path.lexically_normal() == kept;
        return ka != kb ? ka : a.name > b.name;
    });
    const std::uintmax_t budget = limits.megabytes * 1024 * 1024;
    std::uintmax_t total = 0;
    int count = 0, deleted = 0;
    for (const Found &f : found) {
        const bool isKept = f.path.lexically_normal() == kept;
        if (!alsoKeep.empty() &&
            f.path.lexically_normal() == fs::path(alsoKeep).lexically_normal()) {
            continue;  // the backup being restored stays, outside the count
        }
        if (isKept || (count < limits.count && total + f.size <= budget)) {
            ++count;
            total += f.size;
            continue;
        }
        if (fs::remove(f.path, ec)) {
            ++deleted;
        }
    }
    removeOrphanSidecars(WithBackslash(programDir) + kBackupFolderName);
    return deleted;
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

Result<RestorePlan> PlanRestore(store::Connection &conn, const std::string &programDir,
                                const std::string &undoFolder, const std::string &chosen,
                                const std::string &password) {
    RestorePlan plan;
    plan.source = chosen;
    if (fs::path(chosen).extension() != ".mdb") {
        // A package holding a whole database: only its Data.mdb is taken.
        auto unpacked = UnpackPackage(programDir, chosen, undoFolder, {"Data.mdb"});
        if (!unpacked) {
            return Error{unpacked.error()};
        }
        plan.source = WithBackslash(undoFolder) + "Data.mdb";
    }
    std::error_code ec;
    if (!fs::is_regular_file(plan.source, ec)) {
        return plan;
    }
    // Only a database of this program with the same password is taken.
    auto backup = store::Connection::open(plan.source, password);
    if (!backup) {
        return plan;
    }
    auto lost = compareWithBackup(conn, **backup, backupTimeMs(chosen));
    if (!lost) {
        return Error{lost.error()};
    }
    plan.valid = true;
    plan.lostSubmissions = lost->first;
    plan.lostScoreChanges = lost->second;
    return plan;
}

Result<RestoreOutcome> RestorePlanned(store::Connection &conn, const std::string &programDir,
                                      const RestorePlan &plan, const std::string &password) {
    if (!plan.valid) {
        return RestoreOutcome{};
    }
    auto backup = store::Connection::open(plan.source, password);
    if (!backup) {
        return RestoreOutcome{};
    }
    auto saved = makeBackup(conn, programDir, plan.source);
    if (!saved) {
        return Error{"备份数据失败：" + saved.error()};
    }
    // The trail outlives the undo: its rows the backup lacks are kept, and every score the
    // undo changes is recorded.
    auto trail = store::TakeAuditSnapshot(conn);
    if (!trail) {
        return Error{trail.error()};
    }
    if (OnServer(conn)) {
        // The server's rows are replaced in one transaction; its trail is never replaced, so it
        // keeps every row and records each score the undo removes and brings back.
        store::AuditScope scope(conn, store::kAuditUndo);
        if (auto copied = CopyRowsChecked(**backup, conn, CopyMode::Replace); !copied) {
            return Error{copied.error()};
        }
        return RestoreOutcome{true, *saved};
    }
    if (auto st = store::CopyDatabase(conn, **backup); !st) {
        return Error{st.error()};
    }
    if (auto st = store::RecordRestore(conn, *trail, store::kAuditUndo); !st) {
        return Error{"撤消已完成，但未能记录修改：" + st.error()};
    }
    return RestoreOutcome{true, *saved};
}

Result<RestoreOutcome> RestoreBackup(store::Connection &conn, const std::string &programDir,
                                     const std::string &undoFolder, const std::string &chosen,
                                     const std::string &password) {
    auto plan = PlanRestore(conn, programDir, undoFolder, chosen, password);
    if (!plan) {
        return Error{plan.error()};
    }
    return RestorePlanned(conn, programDir, *plan, password);
}

}  // namespace corvane::exchange
