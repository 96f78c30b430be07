#pragma once

#include <string>

#include "store/Result.h"

namespace corvane::store {

// The program's settings, from Corvane.ini in the program directory.
struct Settings {
    std::string databasePassword;
    std::string packagePassword;
};

inline constexpr const char *kSettingsFileName = "Corvane.ini";

// Reads the settings file; a missing file or key is an error.
Result<Settings> LoadSettings(const std::string &iniPath);

// Reads one key of one section of a UTF-8 INI file.
Result<std::string> ReadIniValue(const std::string &iniPath, const std::string &section,
                                 const std::string &key);

}  // namespace corvane::store
