#pragma once

#include <string>

namespace corvane::web {

// Corvane.ini of the data folder, found by the same rule as the programs', with this library's
// folder as the program directory: beside the library in a program directory, else in
// $CORVANE_DATA_DIR (which parlowen-server sets for the library it loads), else in the host
// user's $XDG_DATA_HOME/Corvane. The database itself is the one each CountPf names: a file, or
// a PostgreSQL URL (the role's password for the URL of [database] url is taken from
// [database] password here).
std::string LibrarySettingsPath();

}  // namespace corvane::web
