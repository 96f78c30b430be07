#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::gridkit {

inline constexpr const char *kGridIniFileName = "Grid.ini";

// Grid.ini is a plain UTF-8 INI file: "[section]" lines, then "key=value" lines. Chinese keys and
// comma-separated values are kept verbatim, so the file is read and written line by line rather
// than through an INI library that escapes or splits them.

// Whether the file has the section. A missing file has no sections.
bool LayoutSectionExists(const std::string &iniPath, const std::string &section);

// Removes the section with all its keys and leaves every other line as it was. True when the
// section is gone afterwards (also when it never existed); false when the file could not be
// rewritten.
bool EraseLayoutSection(const std::string &iniPath, const std::string &section);

using IniEntries = std::vector<std::pair<std::string, std::string>>;

// The "key=value" lines of the section in file order (keys and values trimmed), or nothing when
// the file or the section is missing. Lines without "=" are skipped.
std::optional<IniEntries> ReadLayoutSection(const std::string &iniPath, const std::string &section);

// Replaces the section with the entries (the section is erased first and written at the end of
// the file), keeping every other line. False when the file could not be written; the old file is
// then left as it was.
bool WriteLayoutSection(const std::string &iniPath, const std::string &section,
                        const IniEntries &entries);

// What the program shows when EraseLayoutSection could not rewrite the file.
std::string EraseLayoutFailedText(const std::string &iniPath);

}  // namespace corvane::gridkit
