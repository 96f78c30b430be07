#pragma once

#include <string>
#include <vector>

#include "store/Connection.h"
#include "store/Result.h"

namespace corvane::exchange {

inline constexpr const char *kBackupFolderName = "备份数据/";

// Copies the open database with SQLite's online backup (consistent while the web component
// writes) to "备份数据/yyyymmddhhmmss备份.mdb" in the program directory, replacing a file of that
// name. Returns the backup's full path.
Result<std::string> BackupBeforeImport(store::Connection &conn, const std::string &programDir);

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

// Restores the chosen backup into the live database through the open connection, after backing
// up the current state. Other programs keep their connections and see the restored rows. An
// error is the archiver's or the database's; a file that is not a backup gives restored false.
Result<RestoreOutcome> RestoreBackup(store::Connection &conn, const std::string &programDir,
                                     const std::string &undoFolder, const std::string &chosen,
                                     const std::string &password);

}  // namespace corvane::exchange
