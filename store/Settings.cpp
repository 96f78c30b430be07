/*
 * Reads and rewrites INI settings files and loads Settings from one. forEachIniEntry is the one
 * parser. ReadIniValue stops at the first matching entry, and checkEachKeyOnce walks them all.
 * LoadSettings runs the duplicate check before any read, so the first-wins rule never hides a
 * second value. WriteIniValue keeps the other lines as they were and replaces the file in one
 * rename.
 */
#include "store/Settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "store/Rooms.h"
#include "store/Value.h"

namespace corvane::store {

namespace {

// Calls `use` with the section, key and value of each entry of an INI text, in order, until it
// returns false. Comments (; or #) and lines without "=" are skipped; blanks around names and
// values go.
template <typename Use>
void forEachIniEntry(std::istream &in, Use &&use) {
    // Entries above the first section header belong to section ""; "[ a ]" opens section a.
    std::string line, current;
    while (std::getline(in, line)) {
        const std::string_view t = TrimBlanks(line);
        if (t.empty() || t.front() == ';' || t.front() == '#') {
            continue;
        }
        if (t.front() == '[' && t.back() == ']') {
            current = std::string(TrimBlanks(t.substr(1, t.size() - 2)));
            continue;
        }
        const auto eq = t.find('=');
        if (eq != std::string_view::npos &&
            !use(current, TrimBlanks(t.substr(0, eq)), TrimBlanks(t.substr(eq + 1)))) {
            return;
        }
    }
}

}  // namespace

Result<std::string> ReadIniValue(const std::string &iniPath, const std::string &section,
                                 const std::string &key) {
    std::ifstream file(iniPath);
    if (!file) {
        return Error{"找不到设置文件：" + iniPath};
    }
    std::optional<std::string> found;
    forEachIniEntry(file, [&](const std::string &s, std::string_view k, std::string_view v) {
        if (s == section && k == key) {
            found = std::string(v);
        }
        // Returning !found stops the walk at the first match. "key=" gives an empty string, not an
        // error.
        return !found;
    });
    if (found) {
        return std::move(found).value();
    }
    return Error{"设置文件 " + iniPath + " 中缺少 [" + section + "] " + key};
}

Status WriteIniValue(const std::string &iniPath, const std::string &section, const std::string &key,
                     const std::string &value) {
    std::vector<std::string> lines;
    {
        std::ifstream file(iniPath);
        if (!file) {
            return Error{"找不到设置文件：" + iniPath};
        }
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
    }
    const std::string entry = key + "=" + value;
    std::string current;
    bool sectionSeen = false, done = false;
    std::size_t sectionEnd = lines.size();  // where a missing key of the section goes
    for (std::size_t i = 0; i < lines.size() && !done; ++i) {
        const std::string_view t = TrimBlanks(lines[i]);
        if (!t.empty() && t.front() == '[' && t.back() == ']') {
            // Reaching the next header marks where a new key of the section would go. Example: for
            // [a], x=1, blank, [b], adding y gives sectionEnd 3. The blank is then stepped back
            // over, so y=2 goes right after x=1 and the blank stays before [b].
            if (current == section) {
                sectionEnd = i;
            }
            current = std::string(TrimBlanks(t.substr(1, t.size() - 2)));
            sectionSeen = sectionSeen || current == section;
            continue;
        }
        const auto eq = t.find('=');
        // Requiring '=' also means t has a first character to test. Commented entries stay
        // untouched, and the replaced line loses its original spacing.
        if (current == section && eq != std::string_view::npos && t.front() != ';' &&
            t.front() != '#' && TrimBlanks(t.substr(0, eq)) == key) {
            lines[i] = entry;
            done = true;
        }
    }
    if (!done && sectionSeen) {
        while (sectionEnd > 0 && TrimBlanks(lines[sectionEnd - 1]).empty()) {
            --sectionEnd;
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), entry);
    } else if (!done) {
        lines.push_back("[" + section + "]");
        lines.push_back(entry);
    }
    std::string text;
    for (const auto &line : lines) {
        text += line + "\n";
    }
    const std::string partial = iniPath + ".partial";
    ::unlink(partial.c_str());
    // A leftover partial file is unlinked first so O_EXCL can create a fresh one. The rewritten
    // file ends up with mode 0600 whatever the old one had.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return Error{"无法写入设置文件：" + iniPath};
    }
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // The fsync comes before the rename, so a crash leaves either the old file or the complete new
    // one.
    const bool ok = written == text.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || std::rename(partial.c_str(), iniPath.c_str()) != 0) {
        ::unlink(partial.c_str());
        return Error{"无法写入设置文件：" + iniPath};
    }
    return {};
}

namespace {

// A key given twice in one section (often a section added again below the template's own) is an
// error: the programs would work with the first value while the operator meant the second.
Status checkEachKeyOnce(const std::string &iniPath) {
    std::ifstream file(iniPath);
    if (!file) {
        return Error{"找不到设置文件：" + iniPath};
    }
    std::set<std::pair<std::string, std::string>> seen;
    Status st;
    forEachIniEntry(file, [&](const std::string &section, std::string_view key, std::string_view) {
        // Sections and keys compare exactly, case included, and the first repeated pair stops the
        // walk with its error.
        if (!seen.emplace(section, std::string(key)).second) {
            st = Error{"设置文件 " + iniPath + " 中 [" + section + "] " + std::string(key) +
                       " 写了不止一次：请只保留一处"};
        }
        return st.ok();
    });
    return st;
}

}  // namespace

Result<Settings> LoadSettings(const std::string &iniPath) {
    if (Status st = checkEachKeyOnce(iniPath); !st) {
        return Error{st.error()};
    }
    Settings s;
    auto db = ReadIniValue(iniPath, "security", "database_password");
    if (!db) {
        return Error{db.error()};
    }
    // database_password must not be empty, while package_password may be.
    if (db->empty()) {
        return Error{"设置文件 " + iniPath + " 中 [security] database_password 为空"};
    }
    auto pkg = ReadIniValue(iniPath, "security", "package_password");
    if (!pkg) {
        return Error{pkg.error()};
    }
    auto room = ReadRoomName(iniPath);
    if (!room) {
        return Error{room.error()};
    }
    s.databasePassword = std::move(db).value();
    s.packagePassword = std::move(pkg).value();
    s.room = std::move(room).value();
    return s;
}

}  // namespace corvane::store
