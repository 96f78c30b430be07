/*
 * Scans /proc/locks line by line, counting POSIX locks owned by the given process whose device and
 * inode field ends in the file's inode.
 */
#include "tests/support/ProcLocks.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace corvane::test {

int LocksHeld(pid_t pid, const std::string &file) {
    struct stat st {};
    // A file that does not exist has no locks.
    if (::stat(file.c_str(), &st) != 0) {
        return 0;
    }
    // "1: POSIX  ADVISORY  READ 1234 fd:01:5678 128 128"; a blocked request starts with "->".
    std::ifstream locks("/proc/locks");
    std::string line;
    int held = 0;
    while (std::getline(locks, line)) {
        std::istringstream in(line);
        std::string id, kind, mode, access, where;
        long long owner = 0;
        if (!(in >> id >> kind)) {
            continue;
        }
        // Blocked requests have "->" in place of the lock kind and are not held.
        if (kind == "->") {
            continue;
        }
        if (!(in >> mode >> access >> owner >> where) || kind != "POSIX" || owner != pid) {
            continue;
        }
        // Only the number after the last colon is compared, e.g. 5678 in fd:01:5678; the device
        // part is ignored.
        const auto colon = where.rfind(':');
        if (colon != std::string::npos &&
            std::stoull(where.substr(colon + 1)) == static_cast<unsigned long long>(st.st_ino)) {
            ++held;
        }
    }
    return held;
}

bool HoldsDatabaseLocks(pid_t pid, const std::string &database) {
    return LocksHeld(pid, database) > 0 && LocksHeld(pid, database + "-shm") > 0;
}

}  // namespace corvane::test
