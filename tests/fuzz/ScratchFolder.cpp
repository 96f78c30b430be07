#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tests/fuzz/FuzzChecks.h"

namespace corvane::fuzz {

namespace {

std::string g_folder;

void removeFolder() {
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
}

}  // namespace

const std::string &ScratchFolder() {
    if (g_folder.empty()) {
        // A memory-backed folder when the system has one: the checks write files and commit
        // transactions on every input, and waiting for the disk would slow fuzzing to a crawl.
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "corvane-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        g_folder = pattern;
        std::atexit(removeFolder);
    }
    return g_folder;
}

}  // namespace corvane::fuzz
