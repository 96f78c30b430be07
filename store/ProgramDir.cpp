/*
 * Finds where the programs and the shared data live, and prepares a data folder. FindDataFolder
 * chooses the folder in order: a command-line option, then the environment variable, then a
 * writable program directory that holds settings, then the user's data folder. SettingsTemplate
 * picks the Corvane.ini to copy, and PrepareDataFolder makes the folder and writes the settings
 * file from that template, with a fresh random database password. Every folder passes through
 * withSlash, so file names can be appended to it directly.
 */
#include "store/ProgramDir.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "store/Database.h"
#include "store/Security.h"
#include "store/Settings.h"
#include "store/Value.h"

namespace fs = std::filesystem;

namespace corvane::store {

namespace {

// An empty path becomes "/", which is why FindDataFolder checks for an empty programDir before
// using it.
std::string withSlash(const fs::path &dir) {
    std::string s = dir.string();
    if (s.empty() || s.back() != '/') {
        s += '/';
    }
    return s;
}

// A relative folder is taken from the working directory. If that fails, the given text is used as
// it is. lexically_normal drops "." and ".." parts without touching the disk: "/data/./x/../y"
// becomes "/data/y/".
std::string absoluteFolder(const std::string &dir) {
    std::error_code ec;
    const fs::path abs = fs::absolute(dir, ec);
    return withSlash((ec ? fs::path(dir) : abs).lexically_normal());
}

// An unset variable and an empty one both give "".
std::string environment(const char *name) {
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// A path whose check fails counts as missing.
bool exists(const std::string &path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// 24 characters from letters and digits: about 143 bits.
std::string randomPassword() {
    // Each random byte picks one letter. Bytes at or above 256 − 256 % 57 = 228 are thrown away,
    // so each of the 57 letters comes from exactly four byte values.
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    constexpr std::size_t kLength = 24;
    constexpr unsigned kSize = sizeof(alphabet) - 1;
    std::string out;
    while (out.size() < kLength) {
        unsigned char byte = 0;
        SecureRandomBytes(&byte, 1);
        if (byte < 256 - 256 % kSize) {  // no bias towards the first letters
            out += alphabet[byte % kSize];
        }
    }
    return out;
}

// The template's lines with the database password replaced, when `password` is not empty.
std::string settingsText(std::istream &in, const std::string &password) {
    std::ostringstream out;
    std::string section;
    for (std::string line; std::getline(in, line);) {
        const std::string_view t = TrimBlanks(line);
        if (!t.empty() && t.front() == '[' && t.back() == ']') {
            section = std::string(TrimBlanks(t.substr(1, t.size() - 2)));
        } else if (!password.empty() && section == "security") {
            const auto eq = t.find('=');
            if (eq != std::string_view::npos &&
                TrimBlanks(t.substr(0, eq)) == "database_password") {
                line = "database_password=" + password;
            }
        }
        out << line << '\n';
    }
    return out.str();
}

}  // namespace

// Reads the /proc/self/exe link. When it cannot be read, the result is "./".
std::string ExecutableDir() {
    std::error_code ec;
    const auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("./") : withSlash(exe.parent_path());
}

// dladdr finds the object that holds `address`, and canonical resolves its links. If either fails,
// the executable's folder is used.
std::string ModuleDir(const void *address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return ExecutableDir();
    }
    std::error_code ec;
    const auto file = fs::canonical(info.dli_fname, ec);
    return ec ? ExecutableDir() : withSlash(file.parent_path());
}

Result<DataFolder> FindDataFolder(const std::string &option, const std::string &programDir) {
    if (!option.empty()) {
        return DataFolder{absoluteFolder(option), DataFolder::Source::Option};
    }
    if (const std::string dir = environment(kDataDirVariable); !dir.empty()) {
        return DataFolder{absoluteFolder(dir), DataFolder::Source::Environment};
    }
    // The program directory is used only when it already holds the settings file and this process
    // may write to it.
    const std::string program = withSlash(programDir);
    if (!programDir.empty() && exists(program + kSettingsFileName) &&
        ::access(program.c_str(), W_OK) == 0) {
        return DataFolder{program, DataFolder::Source::ProgramDir};
    }
    std::string base = environment("XDG_DATA_HOME");
    if (base.empty() || base.front() != '/') {  // a relative value is to be ignored
        const std::string home = environment("HOME");
        if (home.empty()) {
            return Error{"无法确定数据文件夹：没有设置 HOME，请用 --dir 指定文件夹"};
        }
        base = withSlash(home) + ".local/share";
    }
    return DataFolder{withSlash(fs::path(base) / "Corvane"), DataFolder::Source::UserData};
}

std::string SettingsTemplate(const std::string &programDir) {
    const fs::path program(withSlash(programDir));
    // Programs sit in <prefix>/bin, the library and helpers in <prefix>/lib/corvane.
    const fs::path prefix = program.parent_path().filename() == "corvane"
                                ? program.parent_path().parent_path().parent_path()
                                : program.parent_path().parent_path();
    for (const fs::path &candidate :
         {program / kSettingsFileName, fs::path("/etc/corvane") / kSettingsFileName,
          prefix / "share/corvane" / kSettingsFileName}) {
        if (exists(candidate)) {
            return candidate.string();
        }
    }
    return {};
}

Status PrepareDataFolder(const std::string &folder, const std::string &templatePath) {
    const std::string dir = withSlash(folder);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec) {
            return Error{"无法建立数据文件夹 " + dir + "：" + ec.message()};
        }
        // Permissions are set only on a folder made here; an existing folder keeps its own.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    const std::string ini = dir + kSettingsFileName;
    // An existing settings file is kept, and the template is not even looked at.
    if (exists(ini)) {
        return {};
    }
    std::ifstream in(templatePath);
    if (templatePath.empty() || !in) {
        return Error{"找不到设置文件：" + ini + "（也没有可用的设置模板）"};
    }
    // A database already there was made with the template's password; a new one gets its own.
    const std::string text =
        settingsText(in, exists(dir + kDatabaseFileName) ? std::string() : randomPassword());
    // Written whole under a temporary name, then linked to its name: link() never replaces a
    // file that another program made meanwhile, and a failure leaves no half file behind.
    std::string temp = dir + ".Corvane.ini.XXXXXX";
    // mkstemp fills in the XXXXXX, creates the file and opens it. The file's name starts with '.'.
    const int fd = ::mkstemp(temp.data());  // owner only
    if (fd < 0) {
        return Error{"无法建立设置文件 " + ini + "：" + std::strerror(errno)};
    }
    std::size_t done = 0;
    bool written = true;
    // Writing is retried after a signal. A zero or failed write stops the loop and marks the file
    // as not written.
    while (written && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        written = n > 0;
        done += written ? static_cast<std::size_t>(n) : 0;
    }
    // fsync comes before link, so the settings file never has a name before its content is on
    // disk. Each step keeps an earlier failure.
    written = ::fsync(fd) == 0 && written;
    written = ::close(fd) == 0 && written;
    // EEXIST counts as success: a Corvane.ini that another program linked meanwhile is kept. The
    // error text is read before unlink can change errno, and the temporary name is always removed.
    const bool linked = written && (::link(temp.c_str(), ini.c_str()) == 0 || errno == EEXIST);
    const std::string why = std::strerror(errno);
    ::unlink(temp.c_str());
    if (!linked) {
        return Error{"无法写入设置文件 " + ini + "：" + why};
    }
    return {};
}

}  // namespace corvane::store
