#pragma once

#include <string>

#include "store/Result.h"

namespace corvane::store {

// A database location is either a file path (SQLite) or the URL of a PostgreSQL database
// ("postgresql://role@host:port/name?sslmode=…"). See IsServerLocation() in Connection.h.

// The location with any password it carries replaced by "***", for messages and logs.
std::string RedactLocation(const std::string &location);

// The password of the server role for connections to `location` (a URL), given by the settings
// and kept in this process's memory only: it never goes into a URL, a command line or a log.
// Without one, libpq's own ways apply (PGPASSFILE, ~/.pgpass).
void SetServerPassword(const std::string &location, const std::string &password);
std::string ServerPassword(const std::string &location);

// The database of a data folder: Corvane.ini [database] url when it is set (a server), else
// the folder's Data.mdb. The role's password in [database] password, if any, is remembered for
// that URL (SetServerPassword). `folder` ends in "/".
Result<std::string> DatabaseLocation(const std::string &folder);

}  // namespace corvane::store
