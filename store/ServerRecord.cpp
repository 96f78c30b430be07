/*
 * Keeps a small INI record of the judges' server in its data folder. WriteServerRecord writes it
 * through a temporary file and a rename. RemoveServerRecord deletes it only for the process that
 * wrote it. ReadRunningServer trusts it only while that process is alive and named
 * parlowen-server.
 */
#include "store/ServerRecord.h"

#include <signal.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "store/Settings.h"

namespace corvane::store {

namespace {

constexpr const char *kSection = "server";
constexpr const char *kProgramName = "parlowen-server";

// A value counts only when stol consumes all of it. "8080" gives 8080; "8080x", an empty value, an
// out-of-range number or a missing key give nothing.
std::optional<long> readNumber(const std::string &file, const char *key) {
    auto text = ReadIniValue(file, kSection, key);
    if (!text)
        return std::nullopt;
    try {
        std::size_t used = 0;
        const long value = std::stol(text.value(), &used);
        return used == text->size() ? std::optional<long>(value) : std::nullopt;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The process runs and is a judges' server, not another program that took over its number.
bool serverRuns(long pid) {
    // Signal 0 only tests whether the process exists. EPERM means it exists under another user, so
    // it still counts.
    if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM))
        return false;
    // A reused process number is told apart by its name, whose 15 characters are the most comm
    // holds. An unreadable file leaves the name empty, which never matches.
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name == kProgramName;
}

}  // namespace

Status WriteServerRecord(const std::string &folder, const ServerRecord &record) {
    const std::string path = folder + kServerRecordFileName;
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "; written by parlowen-server at its start, removed when it stops\n"
            << "[" << kSection << "]\n"
            << "pid=" << record.pid << "\n"
            << "listen=" << record.listen << "\n"
            << "port=" << record.port << "\n"
            << "tls=" << (record.tls ? 1 : 0) << "\n";
        out.close();
        if (!out)
            return Error{"无法写入 " + temporary};
    }
    std::error_code error;
    // rename replaces an earlier record in one step, so a reader sees the old file or the new one,
    // never half of one.
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return Error{"无法写入 " + path};
    }
    return Status::success();
}

void RemoveServerRecord(const std::string &folder, long pid) {
    const std::string path = folder + kServerRecordFileName;
    // nullopt compares unequal to any pid, so a missing or unreadable record removes nothing.
    if (readNumber(path, "pid") == pid) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
}

std::optional<ServerRecord> ReadRunningServer(const std::string &folder) {
    const std::string path = folder + kServerRecordFileName;
    const auto pid = readNumber(path, "pid");
    const auto port = readNumber(path, "port");
    const auto listen = ReadIniValue(path, kSection, "listen");
    if (!pid || !port || !listen || *port <= 0 || *port > 65535 || !serverRuns(*pid))
        return std::nullopt;
    return ServerRecord{*pid, listen.value(), static_cast<int>(*port),
                        readNumber(path, "tls").value_or(0) != 0};
}

}  // namespace corvane::store
