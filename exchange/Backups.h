#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/Connection.h"
#include "store/Result.h"

namespace corvane::exchange {

inline constexpr const char *kBackupFolderName = "备份数据/";

// Copies the open database with the engine's online backup (consistent while the web component
// writes) to "备份数据/yyyymmddhhmmss备份.mdb" in the program directory, replacing a file of that
// name, then keeps the backup folder within its limits (PruneBackups). Returns the backup's full
// path.
Result<std::string> BackupBeforeImport(store::Connection &conn, const std::string &programDir);

// How many of the program's own backups are kept, and how much room they take at most.
struct BackupLimits {
    int count = 30;
    std::uint64_t megabytes = 500;
};
// The limits from Corvane.ini, [backup] keep_count and keep_megabytes; a missing or unusable
// value keeps its default.
BackupLimits LoadBackupLimits(const std::string &programDir);

// Deletes the oldest backups the program made ("yyyymmddhhmmss备份.mdb") beyond the limits: the
// newest are kept as long as both their number and their total size stay within them. The backup
// `keep` (the one just made) is never deleted. Other files of the folder are left alone.
// Returns how many backups were deleted.
// `alsoKeep` (the backup an undo restores from) is spared as well.
int PruneBackups(const std::string &programDir, const std::string &keep, const BackupLimits &limits,
                 const std::string &alsoKeep = {});

// A file of the backup folder that an undo can restore from.
struct BackupEntry {
    std::string path;
    std::string label;  // file name with its date and time, for the chooser
};

// The plain backups (".mdb") and packages holding Data.mdb (".rar") of the backup folder, newest
// first.
std::vector<BackupEntry> ListBackups(const std::string &programDir);

// What an undo did: restored (and the path of the backup of the state before it), or refused
// because the chosen file holds no database of this program.
struct RestoreOutcome {
    bool restored = false;
    std::string savedCurrent;
};

// What restoring a chosen backup would do: whether it holds a database of this program, the
// file to restore from, and what of the current state would be lost.
struct RestorePlan {
    bool valid = false;
    std::string source;
    std::int64_t lostSubmissions = 0;   // rows of 提交记录 that the backup lacks
    std::int64_t lostScoreChanges = 0;  // judge scores (candidate and judge) that differ
};
// Prepares the undo: unpacks a package holding Data.mdb into `undoFolder`, checks the file and
// compares it with the live database. Changes nothing in the database.
Result<RestorePlan> PlanRestore(store::Connection &conn, const std::string &programDir,
                                const std::string &undoFolder, const std::string &chosen,
                                const std::string &password);
// Restores a valid plan's backup after backing up the current state.
Result<RestoreOutcome> RestorePlanned(store::Connection &conn, const std::string &programDir,
                                      const RestorePlan &plan, const std::string &password);

// Restores the chosen backup into the live database through the open connection, after backing
// up the current state. Other programs keep their connections and see the restored rows. An
// error is the archiver's or the database's; a file that is not a backup gives restored false.
Result<RestoreOutcome> RestoreBackup(store::Connection &conn, const std::string &programDir,
                                     const std::string &undoFolder, const std::string &chosen,
                                     const std::string &password);

}  // namespace corvane::exchange
