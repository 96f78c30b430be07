/*
 * Reads, replaces and erases named sections of the layout INI file by treating it as a list of
 * text lines. Every function reads the whole file first. Section headers are matched through
 * sectionName and sameName, so a byte-order mark, blanks inside the brackets and the case of Latin
 * letters make no difference. Changes are made on the list of lines, and writeLines writes them to
 * a ".tmp" sibling file that is then renamed over the original.
 */
#include "gridkit/GridIni.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace corvane::gridkit {

namespace {

// Only space, tab, CR and LF count as blanks. CR matters because lines from a CRLF file keep their
// '\r' after getline.
std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// The section name of a "[name]" line, or nothing for any other line.
std::optional<std::string_view> sectionName(std::string_view line) {
    line = trimmed(line);
    if (line.size() >= 3 && line.starts_with("\xEF\xBB\xBF")) {
        line.remove_prefix(3);  // a byte-order mark before the first section
    }
    // "[x" is not a header, and "[]" is a header with an empty name.
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') {
        return std::nullopt;
    }
    // "[ Grid ]" gives the name "Grid".
    return trimmed(line.substr(1, line.size() - 2));
}

// Section names ignore the case of Latin letters, so a layout saved under "dbgrideh1…" is the
// same section as "DBGridEh1…".
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Only ASCII a–z are folded, so the bytes of multi-byte UTF-8 characters, such as the Chinese
    // parts of a name, must match exactly.
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z') {
            x = static_cast<char>(x - 'a' + 'A');
        }
        if (y >= 'a' && y <= 'z') {
            y = static_cast<char>(y - 'a' + 'A');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

std::optional<std::vector<std::string>> readLines(const std::string &path) {
    // Binary mode keeps each line's bytes, including a trailing '\r', so lines that are not
    // changed are written back as they were.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    std::string line;
    // A last line without a newline is still read, and an empty file gives an empty list rather
    // than nothing.
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// Writes a sibling file and renames it over the original, so a failed write loses nothing.
bool writeLines(const std::string &path, const std::vector<std::string> &lines) {
    // The temporary name is fixed, so a file already left under that name is truncated and reused.
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (const std::string &line : lines) {
            out << line << '\n';
        }
        // Flushing before the check makes a failed write show in the stream state while the file
        // is still open; the partial temporary file is then removed.
        out.flush();
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    std::error_code ec;
    // If the rename fails, the temporary file is removed and the original is left untouched.
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

// The lines of the file without the section; `found` tells whether it was there.
std::vector<std::string> withoutSection(std::vector<std::string> lines, const std::string &section,
                                        bool &found) {
    std::vector<std::string> kept;
    bool inErased = false;
    found = false;
    // Each header line decides whether it and the lines after it, up to the next header, are
    // dropped. Lines before the first header are always kept, and every section with a matching
    // name is dropped, not only the first one.
    for (std::string &line : lines) {
        if (auto name = sectionName(line)) {
            inErased = sameName(*name, trimmed(section));
            found = found || inErased;
        }
        if (!inErased) {
            kept.push_back(std::move(line));
        }
    }
    return kept;
}

}  // namespace

bool LayoutSectionExists(const std::string &iniPath, const std::string &section) {
    const auto lines = readLines(iniPath);
    if (!lines) {
        return false;
    }
    for (const std::string &line : *lines) {
        if (auto name = sectionName(line); name && sameName(*name, trimmed(section))) {
            return true;
        }
    }
    return false;
}

bool EraseLayoutSection(const std::string &iniPath, const std::string &section) {
    auto lines = readLines(iniPath);
    if (!lines) {
        // An unreadable file is treated the same way as a missing one.
        return true;  // no file, no section
    }
    bool found = false;
    std::vector<std::string> kept = withoutSection(std::move(*lines), section, found);
    // The file is rewritten only when the section was found; an absent section leaves the file
    // untouched and returns true.
    return !found || writeLines(iniPath, kept);
}

std::optional<IniEntries> ReadLayoutSection(const std::string &iniPath,
                                            const std::string &section) {
    const auto lines = readLines(iniPath);
    if (!lines) {
        return std::nullopt;
    }
    std::optional<IniEntries> entries;
    bool inSection = false;
    for (const std::string &line : *lines) {
        if (auto name = sectionName(line)) {
            inSection = sameName(*name, trimmed(section));
            // A section with no keys still gives an empty list rather than nothing. When the same
            // name appears twice, the entries of both sections are gathered into one list.
            if (inSection && !entries) {
                entries.emplace();
            }
            continue;
        }
        const auto eq = line.find('=');
        if (!inSection || eq == std::string::npos) {
            continue;
        }
        // Only the first '=' splits the line, so "a=b=c" gives the key "a" and the value "b=c".
        const std::string_view text(line);
        entries->emplace_back(std::string(trimmed(text.substr(0, eq))),
                              std::string(trimmed(text.substr(eq + 1))));
    }
    return entries;
}

bool WriteLayoutSection(const std::string &iniPath, const std::string &section,
                        const IniEntries &entries) {
    bool found = false;
    std::vector<std::string> lines =
        withoutSection(readLines(iniPath).value_or(std::vector<std::string>{}), section, found);
    lines.push_back("[" + section + "]");
    for (const auto &[key, value] : entries) {
        lines.push_back(key + "=" + value);
    }
    return writeLines(iniPath, lines);
}

std::string EraseLayoutFailedText(const std::string &iniPath) {
    return "表格布局文件无法改写，旧的表格布局没有删除：" + iniPath;
}

}  // namespace corvane::gridkit
