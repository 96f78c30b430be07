#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/Result.h"

namespace corvane::exchange {

// A working folder that holds a package's files (the judges' passwords among them) while it is
// made or read. It is opened once, without following a link, and used only through that
// descriptor: another local user can neither take its name nor swap a file inside it. A folder
// that this user does not own, or that someone else may write into, is refused.
class PrivateFolder final {
public:
    // Opens the folder at `path`, making it (0700) when it does not exist; never deletes and
    // re-creates a name.
    static Result<PrivateFolder> open(const std::string &path);

    PrivateFolder(PrivateFolder &&other) noexcept;
    PrivateFolder &operator=(PrivateFolder &&other) noexcept;
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;
    ~PrivateFolder();

    const std::string &path() const { return m_path; }
    int fd() const { return m_fd; }

    // True when `name` is a plain file in the folder (not a link).
    bool has(const std::string &name) const;
    // The whole file; nothing when it is missing or not a plain file. A file over `limit` bytes
    // is an error.
    Result<std::optional<std::string>> read(const std::string &name, std::uintmax_t limit) const;
    // The file's modification time in milliseconds since 1970; 0 when missing.
    std::int64_t modifiedMs(const std::string &name) const;
    // Writes a new file readable by this user only; an existing file or link of the name is an
    // error, never followed or overwritten.
    Status write(const std::string &name, std::string_view bytes) const;
    // Removes everything inside the folder (links are removed, never followed).
    void clear() const;
    // True when `path` still names this very folder: a program given the path (the archiver)
    // has worked in it and not in one put in its place.
    bool stillAtPath() const;

private:
    PrivateFolder(int fd, std::string path);
    int m_fd = -1;
    std::string m_path;
};

// Opens `name` inside `parent` as a private folder, with the same checks.
Result<PrivateFolder> OpenPrivateSubfolder(const PrivateFolder &parent, const std::string &name);

// Moves the plain file `name` from one folder to another; false when it is not there.
bool MoveFileBetween(const PrivateFolder &from, const PrivateFolder &to, const std::string &name);

// Removes the folder at `path` with its contents when it is one of ours, through descriptors.
void RemovePrivateFolder(const std::string &path);

}  // namespace corvane::exchange
