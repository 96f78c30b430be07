/*
 * Keeps a working folder behind one open directory descriptor and resolves every later file name
 * against that descriptor, not against the path. open and OpenPrivateSubfolder create the folder
 * or reuse an existing one, then pass it through openChecked, which refuses links, non-folders,
 * folders of another owner, and group- or world-writable folders. read, write, has, modifiedMs and
 * MoveFileBetween refuse or skip links inside it. clear and RemovePrivateFolder empty trees
 * through clearInside, and stillAtPath compares the descriptor's folder with whatever the path
 * names now.
 */
#include "exchange/PrivateFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace corvane::exchange {

namespace {

// The operator's message for a refused folder, with the shown path appended; openChecked and
// OpenPrivateSubfolder both use it.
std::string unsafeFolder(const std::string &path) {
    return "临时文件夹不属于本用户或其他用户可以写入，为保护数据包内容拒绝使用：" + path;
}

// Opens a folder without following a link and checks that it is ours and closed to others'
// writing; the descriptor or -1 with `error` set.
int openChecked(int dirFd, const std::string &name, const std::string &shown, std::string &error) {
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // ELOOP comes from O_NOFOLLOW meeting a link and ENOTDIR from a non-folder; both count as
        // an unsafe folder, while any other failure is a plain open failure.
        error = (errno == ELOOP || errno == ENOTDIR) ? unsafeFolder(shown)
                                                     : "无法打开临时文件夹：" + shown;
        return -1;
    }
    struct stat st {};
    // The effective user must own the folder and neither group nor others may write: mode 0775
    // fails on S_IWGRP, while 0755 and 0700 pass; a failed fstat also refuses.
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        ::close(fd);
        error = unsafeFolder(shown);
        return -1;
    }
    return fd;
}

// Deletes every entry under dirFd depth-first but leaves dirFd itself; every failure is passed
// over silently.
void clearInside(int dirFd) {
    // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
    // listed and dirFd stays open for the removals below.
    const int listFd = ::dup(dirFd);
    if (listFd < 0) {
        return;
    }
    DIR *dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return;
    }
    // All names are collected before anything is removed, so readdir never walks a folder that is
    // changing under it.
    std::vector<std::string> names;
    while (const dirent *e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    for (const auto &name : names) {
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW makes a link to a folder look like a link, so it is unlinked as a
        // file and never entered.
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int sub =
                ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                ::fchmod(sub, 0700);  // read-only folders unpacked from an archive go too
                // Recursion depth equals the depth of the tree; the subfolder is emptied before
                // its own AT_REMOVEDIR below.
                clearInside(sub);
                ::close(sub);
            }
            ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(dirFd, name.c_str(), 0);
        }
    }
}

}  // namespace

// Only open calls this; the object owns fd from here on and closes it once.
PrivateFolder::PrivateFolder(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}

// The moved-from object is left with -1, so its destructor closes nothing.
PrivateFolder::PrivateFolder(PrivateFolder &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}

PrivateFolder &PrivateFolder::operator=(PrivateFolder &&other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

PrivateFolder::~PrivateFolder() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

Result<PrivateFolder> PrivateFolder::open(const std::string &path) {
    std::string plain = path;
    // Trailing slashes are stripped but a lone "/" stays, so "tmp/pkg//" becomes "tmp/pkg"; the
    // stored path gets one "/" back, so callers append names directly.
    while (plain.size() > 1 && plain.back() == '/') {
        plain.pop_back();
    }
    // mkdir never takes over an existing name: one that is there is checked like any other.
    if (::mkdir(plain.c_str(), 0700) != 0 && errno != EEXIST) {
        return Error{"无法建立临时文件夹：" + plain};
    }
    std::string error;
    // AT_FDCWD resolves a relative path against the current folder.
    const int fd = openChecked(AT_FDCWD, plain, plain, error);
    if (fd < 0) {
        return Error{error};
    }
    return PrivateFolder(fd, plain + "/");
}

Result<PrivateFolder> OpenPrivateSubfolder(const PrivateFolder &parent, const std::string &name) {
    // The folder is made relative to the parent's descriptor, but open below resolves
    // parent.path() + name by path, so the check further down ties the two together.
    if (::mkdirat(parent.fd(), name.c_str(), 0700) != 0 && errno != EEXIST) {
        return Error{"无法建立临时文件夹：" + parent.path() + name};
    }
    auto folder = PrivateFolder::open(parent.path() + name);
    if (!folder) {
        return folder;
    }
    // The path must lead to the folder inside the parent's descriptor, not to one put there.
    struct stat byFd {
    }, byPath{};
    // Equal inode and device mean both lookups reached the same folder.
    if (::fstatat(parent.fd(), name.c_str(), &byFd, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fstat(folder->fd(), &byPath) != 0 || byFd.st_ino != byPath.st_ino ||
        byFd.st_dev != byPath.st_dev) {
        return Error{unsafeFolder(parent.path() + name)};
    }
    return folder;
}

bool PrivateFolder::has(const std::string &name) const {
    struct stat st {};
    // A link to a plain file yields false, because the link itself is examined.
    return ::fstatat(m_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

Result<std::optional<std::string>> PrivateFolder::read(const std::string &name,
                                                       std::uintmax_t limit) const {
    // O_NOFOLLOW makes a link fail to open; O_NONBLOCK keeps a FIFO under the name from blocking
    // the open, and the S_ISREG test then rejects it.
    const int fd = ::openat(m_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Any open failure, a missing file or a link alike, gives an empty optional rather than an
        // error.
        return std::optional<std::string>{};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::optional<std::string>{};
    }
    // The size is checked up front and again while reading, since the file may grow: with limit
    // 100 a 150-byte file fails here before anything is read.
    if (static_cast<std::uintmax_t>(st.st_size) > limit) {
        ::close(fd);
        return Error{"数据文件太大：" + name};
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A read of 0 bytes is the end of the file; only a real error becomes an Error.
        if (n <= 0) {
            ::close(fd);
            if (n < 0) {
                return Error{"无法读取数据文件：" + name};
            }
            break;
        }
        bytes.append(buf, static_cast<std::size_t>(n));
        if (bytes.size() > limit) {
            ::close(fd);
            return Error{"数据文件太大：" + name};
        }
    }
    return std::optional<std::string>{std::move(bytes)};
}

std::int64_t PrivateFolder::modifiedMs(const std::string &name) const {
    struct stat st {};
    if (::fstatat(m_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return 0;
    }
    // Whole seconds plus truncated milliseconds: tv_sec 1 and tv_nsec 999999999 give 1999.
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

Status PrivateFolder::write(const std::string &name, std::string_view bytes) const {
    const int fd =
        ::openat(m_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return Error{"无法写入文件：" + m_path + name};
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes counts as failure, so the loop cannot spin forever.
        if (n <= 0) {
            ::close(fd);
            return Error{"无法写入文件：" + m_path + name};
        }
        done += static_cast<std::size_t>(n);
    }
    // A failed close is reported like a failed write.
    if (::close(fd) != 0) {
        return Error{"无法写入文件：" + m_path + name};
    }
    return {};
}

void PrivateFolder::clear() const {
    clearInside(m_fd);
}

bool PrivateFolder::stillAtPath() const {
    struct stat byFd {
    }, byPath{};
    // The descriptor's inode and device must match what the path names right now.
    return ::fstat(m_fd, &byFd) == 0 && ::lstat(m_path.c_str(), &byPath) == 0 &&
           byFd.st_ino == byPath.st_ino && byFd.st_dev == byPath.st_dev;
}

bool MoveFileBetween(const PrivateFolder &from, const PrivateFolder &to, const std::string &name) {
    struct stat st {};
    // Only plain files move; renameat replaces any entry of the same name in `to`, and fails
    // (false) when the folders lie on different devices.
    if (::fstatat(from.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    return ::renameat(from.fd(), name.c_str(), to.fd(), name.c_str()) == 0;
}

void RemovePrivateFolder(const std::string &path) {
    std::string plain = path;
    // Same trailing-slash stripping as open, so both functions see the same name.
    while (plain.size() > 1 && plain.back() == '/') {
        plain.pop_back();
    }
    std::string error;
    const int fd = openChecked(AT_FDCWD, plain, plain, error);
    if (fd < 0) {
        return;  // not there, or not ours: left alone
    }
    // The contents go through the checked descriptor; only the now-empty folder is removed by
    // path.
    clearInside(fd);
    ::close(fd);
    ::rmdir(plain.c_str());
}

}  // namespace corvane::exchange
