#include "web/LibrarySettings.h"

#include "store/ProgramDir.h"
#include "store/Settings.h"
#include "web/parlowen.h"

namespace corvane::web {

std::string LibrarySettingsPath() {
    const std::string libraryDir =
        store::ModuleDir(reinterpret_cast<const void *>(&ShowAll_Create));
    auto folder = store::FindDataFolder({}, libraryDir);
    return (folder ? folder->path : libraryDir) + store::kSettingsFileName;
}

}  // namespace corvane::web
