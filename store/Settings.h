#pragma once

#include <string>

#include "store/Result.h"

namespace corvane::store {

// The program's settings, from Corvane.ini in the program directory.
struct Settings {
    std::string databasePassword;
    std::string packagePassword;
    std::string room;  // [centre] room: this program's room of a centre; empty for a single room
};

inline constexpr const char *kSettingsFileName = "Corvane.ini";

// Reads the settings file; a missing file or key is an error.
Result<Settings> LoadSettings(const std::string &iniPath);

// Sets one key of one section of a UTF-8 INI file, keeping every other line as it was (the
// section or key is added when missing). The file is written whole under a temporary name,
// readable and writable by its owner only, and renamed over the old one.
Status WriteIniValue(const std::string &iniPath, const std::string &section, const std::string &key,
                     const std::string &value);

// Reads one key of one section of a UTF-8 INI file.
Result<std::string> ReadIniValue(const std::string &iniPath, const std::string &section,
                                 const std::string &key);

}  // namespace corvane::store
