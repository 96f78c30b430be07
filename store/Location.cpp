#include "store/Location.h"

#include <map>
#include <mutex>

#include "store/Connection.h"
#include "store/Database.h"
#include "store/Settings.h"

namespace corvane::store {

namespace {

std::mutex g_mutex;
std::map<std::string, std::string> &passwords() {
    static auto *known = new std::map<std::string, std::string>();  // lives until exit
    return *known;
}

}  // namespace

bool IsServerLocation(const std::string &location) {
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::string RedactLocation(const std::string &location) {
    if (!IsServerLocation(location)) {
        return location;
    }
    std::string out = location;
    // postgresql://user:secret@host/... : the user info ends at the last '@' before the path.
    const std::size_t start = out.find("://") + 3;
    std::size_t end = out.find_first_of("/?", start);
    if (end == std::string::npos) {
        end = out.size();
    }
    const std::size_t at = out.rfind('@', end);
    if (at != std::string::npos && at >= start) {
        const std::size_t colon = out.find(':', start);
        if (colon != std::string::npos && colon < at) {
            out.replace(colon + 1, at - colon - 1, "***");
        }
    }
    // ...?password=secret&...
    for (std::size_t p = out.find("password="); p != std::string::npos;
         p = out.find("password=", p + 1)) {
        if (p > 0 && out[p - 1] != '?' && out[p - 1] != '&') {
            continue;
        }
        const std::size_t valueAt = p + 9;
        const std::size_t valueEnd = out.find('&', valueAt);
        out.replace(valueAt, (valueEnd == std::string::npos ? out.size() : valueEnd) - valueAt,
                    "***");
    }
    return out;
}

void SetServerPassword(const std::string &location, const std::string &password) {
    std::lock_guard lock(g_mutex);
    if (password.empty()) {
        passwords().erase(location);
    } else {
        passwords()[location] = password;
    }
}

std::string ServerPassword(const std::string &location) {
    std::lock_guard lock(g_mutex);
    const auto it = passwords().find(location);
    return it == passwords().end() ? std::string() : it->second;
}

Result<std::string> DatabaseLocation(const std::string &folder) {
    const std::string ini = folder + kSettingsFileName;
    auto url = ReadIniValue(ini, "database", "url");
    if (!url || url->empty()) {
        return folder + kDatabaseFileName;
    }
    if (!IsServerLocation(*url)) {
        return Error{"设置文件 " + ini + " 中 [database] url 不是 postgresql:// 地址：" +
                     RedactLocation(*url)};
    }
    if (auto password = ReadIniValue(ini, "database", "password"); password) {
        SetServerPassword(*url, *password);
    }
    return *url;
}

}  // namespace corvane::store
