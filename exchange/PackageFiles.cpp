// The package's working folders and files, shared by export, import and undo.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "exchange/PackageContents.h"
#include "exchange/PackageRows.h"
#include "exchange/Packages.h"
#include "exchange/PrivateFolder.h"
#include "exchange/RarArchiver.h"
#include "store/Utility.h"

namespace fs = std::filesystem;
using corvane::store::Connection;
using corvane::store::Recordset;
using corvane::store::Value;

namespace corvane::exchange {

namespace {
// The cap on a package file, 512 × 1024 × 1024 = 536,870,912 bytes, applies both when a file is
// taken out of the archive and when it is read back.
constexpr std::uintmax_t kMaxPackageFileSize = 512ull * 1024 * 1024;
}  // namespace

// mkdtemp replaces the six X's with unique characters and creates the folder readable by this user
// only; the process id in the name lets RemoveLeftoverFolders tell later whether the program that
// made it still runs. With prefix "p" and pid 4321 the name is like "p4321-a8Kq2z".
Result<std::string> MakePrivateFolder(const std::string &parent, const std::string &prefix) {
    std::string pattern = WithBackslash(parent) + prefix + std::to_string(::getpid()) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        return Error{"无法建立临时文件夹：" + pattern};
    }
    return WithBackslash(pattern);
}

// Removes only what a stopped run of this user left: the entry must start with `prefix`, be a real
// folder (lstat does not follow links) and be owned by this user. A parent that cannot be listed
// removes nothing.
void RemoveLeftoverFolders(const std::string &parent, const std::string &prefix) {
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(parent, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) != 0) {
            continue;
        }
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::getuid()) {
            continue;
        }
        const std::string rest = name.substr(prefix.size());
        const auto dash = rest.find('-');
        // For "p4321-a8Kq2z" the text between prefix and first dash gives 4321; no dash or no
        // number gives 0, and such a folder is kept.
        const long pid = dash == std::string::npos ? 0 : std::atol(rest.substr(0, dash).c_str());
        // Signal 0 only probes the process; EPERM means it exists under another user, so the
        // folder stays too.
        if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) {
            continue;  // not ours, or its program still runs
        }
        std::error_code removeEc;
        fs::remove_all(e.path(), removeEc);
    }
}

// Built once on first use.
const std::vector<std::string> &PackageFileNames() {
    static const std::vector<std::string> names{kStagingFile, kJudgesFile,     kInterviewFile,
                                                kItemsFile,   kCandidatesFile, kJudgeScoresFile,
                                                kResultsFile, kItemTalliesFile};
    return names;
}

bool CountsAsScored(const Value &value) {
    // Rounded to the nearest whole number in the default rounding mode, so 0.5 gives 0 and is not
    // scored, while 0.6 gives 1 and is.
    return std::nearbyint(value.toDouble()) >= 1.0;
}

Status UnpackPackage(const std::string &programDir, const std::string &archive,
                     const std::string &folder, const std::vector<std::string> &names) {
    auto target = PrivateFolder::open(folder);
    if (!target) {
        return Error{target.error()};
    }
    // The target is emptied first, so files of an earlier package never mix with this one.
    target->clear();
    // Everything lands in a scratch folder first; only the known plain files are taken from it.
    auto scratch = OpenPrivateSubfolder(*target, ".unpack");
    if (!scratch) {
        return Error{scratch.error()};
    }
    auto unpacked = ArchivePackage(programDir, false, scratch->path(), archive);
    Status result;
    if (!unpacked) {
        result = Error{unpacked.error()};
    } else if (!scratch->stillAtPath()) {
        result = Error{"临时文件夹在解压时被替换，拒绝导入：" + scratch->path()};
    } else {
        // An empty list takes every package file.
        for (const auto &name : names.empty() ? PackageFileNames() : names) {
            struct stat st {};
            // Missing entries, links and anything but plain files are skipped without error.
            if (::fstatat(scratch->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(st.st_mode)) {
                continue;
            }
            // A file over the cap stops the loop; files moved before it stay in the target.
            if (static_cast<std::uintmax_t>(st.st_size) > kMaxPackageFileSize) {
                result = Error{"数据文件太大：" + name};
                break;
            }
            // Moved, not copied: the file keeps the time it was written when the package was
            // made, which the merge question compares with local changes.
            if (MoveFileBetween(*scratch, *target, name)) {
                ::fchmodat(target->fd(), name.c_str(), 0600, 0);
            }
        }
    }
    // Runs on every path, so the scratch folder never outlives the call.
    scratch->clear();
    ::unlinkat(target->fd(), ".unpack", AT_REMOVEDIR);
    return result;
}

Result<Recordset> LoadPackageFile(Connection &conn, const std::string &folder,
                                  const std::string &file, const std::string &table) {
    auto dir = PrivateFolder::open(folder);
    if (!dir) {
        return Error{dir.error()};
    }
    return LoadPackageFile(conn, *dir, file, table);
}

Result<Recordset> LoadPackageFile(Connection &conn, const PrivateFolder &dir,
                                  const std::string &file, const std::string &table) {
    auto bytes = dir.read(file, kMaxPackageFileSize);
    if (!bytes) {
        return Error{bytes.error()};
    }
    // The read succeeded but found no such file; a package made with files inside a subfolder also
    // lands here.
    if (!*bytes) {
        return Error{"数据包不完整，缺少数据文件" + file +
                     "（文件须直接放在压缩包中，不能放在文件夹里）。"};
    }
    auto rs = Recordset::fromBytes(std::move(**bytes), file);
    if (!rs) {
        return Error{rs.error()};
    }
    // LIMIT 0 gives the local table's columns without reading any row.
    auto local = conn.query("SELECT * FROM " + store::QuotedIdentifier(table) + " LIMIT 0");
    if (!local) {
        return Error{local.error()};
    }
    const auto &a = rs->columns();
    const auto &b = local->columns();
    // Columns must match one to one in order, by name and type, so a reordered column also refuses
    // the file.
    const bool same = a.size() == b.size() &&
                      std::equal(a.begin(), a.end(), b.begin(), [](const auto &x, const auto &y) {
                          return x.name == y.name && x.type == y.type;
                      });
    if (!same) {
        return Error{"数据文件" + file + "的数据列与本机数据库的" + table +
                     "表不一致（版本不同或文件已损坏），无法导入。"};
    }
    return rs;
}

// Only these four files are required; items, judges' scores, results and item tallies may be
// absent. A folder that cannot be opened counts as incomplete.
bool RequiredFilesPresent(const std::string &folder) {
    auto dir = PrivateFolder::open(folder);
    if (!dir) {
        return false;
    }
    for (const char *f : {kStagingFile, kCandidatesFile, kInterviewFile, kJudgesFile}) {
        if (!dir->has(f)) {
            return false;
        }
    }
    return true;
}

}  // namespace corvane::exchange
