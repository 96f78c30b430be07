// The package's working folders and files, shared by export, import and undo.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "exchange/PackageRows.h"
#include "exchange/Packages.h"
#include "exchange/RarArchiver.h"
#include "store/Utility.h"

namespace fs = std::filesystem;
using corvane::store::Connection;
using corvane::store::Recordset;
using corvane::store::Value;

namespace corvane::exchange {

namespace {
constexpr std::uintmax_t kMaxPackageFileSize = 512ull * 1024 * 1024;
}  // namespace

Result<std::string> MakePrivateFolder(const std::string &parent, const std::string &prefix) {
    std::string pattern = WithBackslash(parent) + prefix + std::to_string(::getpid()) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        return Error{"无法建立临时文件夹：" + pattern};
    }
    return WithBackslash(pattern);
}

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
        const long pid = dash == std::string::npos ? 0 : std::atol(rest.substr(0, dash).c_str());
        if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) {
            continue;  // not ours, or its program still runs
        }
        std::error_code removeEc;
        fs::remove_all(e.path(), removeEc);
    }
}

const std::vector<std::string> &PackageFileNames() {
    static const std::vector<std::string> names{kStagingFile, kJudgesFile,     kInterviewFile,
                                                kItemsFile,   kCandidatesFile, kJudgeScoresFile,
                                                kResultsFile, kItemTalliesFile};
    return names;
}

bool CountsAsScored(const Value &value) {
    return std::nearbyint(value.toDouble()) >= 1.0;
}

Status UnpackPackage(const std::string &programDir, const std::string &archive,
                     const std::string &folder, const std::vector<std::string> &names) {
    const std::string target = WithBackslash(folder);
    ClearOrCopyFolder(target, {}, 0);
    std::error_code ec;
    // The package holds the judges' login passwords: the folder and its files are the user's own.
    fs::create_directories(fs::path(target).parent_path().parent_path(), ec);
    ::mkdir(target.c_str(), 0700);
    ::chmod(target.c_str(), 0700);
    // Everything lands in a scratch folder first; only the known plain files are taken from it.
    const std::string scratch = target + ".unpack/";
    fs::create_directories(scratch, ec);
    ::chmod(scratch.c_str(), 0700);
    auto unpacked = ArchivePackage(programDir, false, scratch, archive);
    Status result;
    if (!unpacked) {
        result = Error{unpacked.error()};
    } else {
        for (const auto &name : names.empty() ? PackageFileNames() : names) {
            const fs::path from = fs::path(scratch) / name;
            const auto status = fs::symlink_status(from, ec);
            if (ec || !fs::is_regular_file(status)) {
                continue;
            }
            if (fs::file_size(from, ec) > kMaxPackageFileSize) {
                result = Error{"数据文件太大：" + name};
                break;
            }
            ::chmod(from.c_str(), 0600);
            fs::rename(from, fs::path(target) / name, ec);
        }
    }
    ClearOrCopyFolder(scratch, {}, 0);
    return result;
}

Result<Recordset> LoadPackageFile(Connection &conn, const std::string &folder,
                                  const std::string &file, const std::string &table) {
    auto rs = Recordset::loadFromFile(WithBackslash(folder) + file);
    if (!rs) {
        return Error{rs.error()};
    }
    auto local = conn.query("SELECT * FROM " + store::QuotedIdentifier(table) + " LIMIT 0");
    if (!local) {
        return Error{local.error()};
    }
    const auto &a = rs->columns();
    const auto &b = local->columns();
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

bool RequiredFilesPresent(const std::string &folder) {
    std::error_code ec;
    for (const char *f : {kStagingFile, kCandidatesFile, kInterviewFile, kJudgesFile}) {
        if (!fs::is_regular_file(WithBackslash(folder) + f, ec)) {
            return false;
        }
    }
    return true;
}

}  // namespace corvane::exchange
