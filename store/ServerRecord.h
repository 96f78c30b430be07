#pragma once

#include <optional>
#include <string>

#include "store/Result.h"

namespace corvane::store {

// The judges' web server that serves a data folder, as it records itself there when it starts:
// the address it listens on and the port it took (which --port or a port of 0 may have made
// other than the settings say), so that the judges' sign-in cards point to it.
struct ServerRecord {
    long pid = 0;
    std::string listen;  // the address it listens on, "0.0.0.0" for every one
    int port = 0;
    bool tls = false;
};

inline constexpr const char *kServerRecordFileName = "parlowen-server.run";

// Writes the record into the folder (ending in "/"), replacing a record of an earlier start.
Status WriteServerRecord(const std::string &folder, const ServerRecord &record);

// Removes the folder's record when it is the one of process `pid`: a later server's stays.
void RemoveServerRecord(const std::string &folder, long pid);

// The folder's record while its server runs; nothing without a record, or when its process has
// ended (a server that was killed leaves its record behind).
std::optional<ServerRecord> ReadRunningServer(const std::string &folder);

}  // namespace corvane::store
