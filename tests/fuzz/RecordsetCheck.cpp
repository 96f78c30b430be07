/*
 * Checks recordset files built from raw fuzz bytes. A refused file must come with an error text.
 * An accepted one must save, load again, and match the first load in field count, record count and
 * every value compared with ==. Both files sit in the scratch folder under fixed names, so each
 * input overwrites the files of the one before.
 */
#include <fstream>
#include <string>

#include "store/Recordset.h"
#include "tests/fuzz/FuzzChecks.h"

namespace corvane::fuzz {

std::string CheckRecordsetFile(const std::uint8_t *data, std::size_t size) {
    const std::string path = ScratchFolder() + "/input.dat";
    const std::string again = ScratchFolder() + "/again.dat";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    auto loaded = store::Recordset::loadFromFile(path);
    if (!loaded) {
        // Refusing a file is no failure in itself; only a refusal with an empty reason is.
        return loaded.error().empty() ? "a refused file gave no reason" : std::string();
    }
    // What loads saves back and loads again to the same snapshot.
    if (Status st = loaded->saveToFile(again); !st) {
        return "saving a loaded file failed: " + st.error();
    }
    auto reloaded = store::Recordset::loadFromFile(again);
    if (!reloaded) {
        return "a saved file did not load: " + reloaded.error();
    }
    if (reloaded->fieldCount() != loaded->fieldCount() ||
        reloaded->recordCount() != loaded->recordCount()) {
        return "the reloaded snapshot has another shape";
    }
    // The counts were compared first, so these indexes fall within both snapshots.
    for (int r = 0; r < loaded->recordCount(); ++r) {
        for (int c = 0; c < loaded->fieldCount(); ++c) {
            if (!(reloaded->valueAt(r, c) == loaded->valueAt(r, c))) {
                return "row " + std::to_string(r) + " column " + std::to_string(c) +
                       " changed on reload";
            }
        }
    }
    return {};
}

}  // namespace corvane::fuzz
