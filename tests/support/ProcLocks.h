#pragma once

#include <sys/types.h>
#include <string>

namespace corvane::test {

// The POSIX locks a process holds on a file, as the kernel lists them in /proc/locks (matched by
// the file's inode). A database connection in WAL mode holds a lock on the database file and on
// its -shm for as long as it is open.
int LocksHeld(pid_t pid, const std::string &file);

// Both locks of an open connection: on the database file and on its -shm.
bool HoldsDatabaseLocks(pid_t pid, const std::string &database);

}  // namespace corvane::test
