#include "web/LibrarySettings.h"

#include "store/Location.h"
#include "store/ProgramDir.h"
#include "store/Settings.h"
#include "web/parlowen.h"

namespace corvane::web {

std::string LibrarySettingsPath() {
    const std::string libraryDir =
        store::ModuleDir(reinterpret_cast<const void *>(&ShowAll_Create));
    auto folder = store::FindDataFolder({}, libraryDir);
    const std::string dir = folder ? folder->path : libraryDir;
    // A page that names the server database of [database] url as its DataFn connects with the
    // role's password of [database] password (kept in memory, never in the URL).
    (void)store::DatabaseLocation(dir);
    return dir + store::kSettingsFileName;
}

}  // namespace corvane::web
