#pragma once

#include <string>

#include "store/Result.h"

namespace corvane::store {

// The folder holding the running executable, ending in "/".
std::string ExecutableDir();

// The folder holding the shared object or executable that contains `address`, ending in "/".
std::string ModuleDir(const void *address);

// The folder of Data.mdb, Corvane.ini, Grid.ini and 备份数据/, and why it was chosen.
struct DataFolder {
    enum class Source { Option, Environment, ProgramDir, UserData };
    std::string path;  // ends in "/"
    Source source = Source::ProgramDir;
};

// Names the data folder for every program of the system, so that all of them find the same
// Data.mdb:
//   1. `option` (the --dir of a program's command line) when not empty;
//   2. the folder in $CORVANE_DATA_DIR when set;
//   3. `programDir` when it holds Corvane.ini and is writable: a program directory built or
//      copied as a whole keeps its data beside the programs;
//   4. the user's data folder $XDG_DATA_HOME/Corvane (~/.local/share/Corvane).
// Relative folders are taken from the working directory. An error only when no home is known.
Result<DataFolder> FindDataFolder(const std::string &option, const std::string &programDir);

inline constexpr const char *kDataDirVariable = "CORVANE_DATA_DIR";

// The settings template for a new data folder: Corvane.ini of the program directory itself (a
// built or copied one), else a site's own /etc/corvane/Corvane.ini, else the one installed with
// the programs (<prefix>/share/corvane/Corvane.ini for programs in <prefix>/bin or
// <prefix>/lib/corvane). Empty when there is none.
std::string SettingsTemplate(const std::string &programDir);

// Makes the data folder (owner only) when it is missing and gives it a Corvane.ini from the
// template when it has none: readable by its owner only, with a fresh random database password
// unless the folder already holds a Data.mdb (which was made with the template's password). An
// existing Corvane.ini is never touched.
Status PrepareDataFolder(const std::string &folder, const std::string &templatePath);

}  // namespace corvane::store
