#include "store/Settings.h"

#include <fstream>

#include "store/Value.h"

namespace corvane::store {

Result<std::string> ReadIniValue(const std::string &iniPath, const std::string &section,
                                 const std::string &key) {
    std::ifstream file(iniPath);
    if (!file) {
        return Error{"找不到设置文件：" + iniPath};
    }
    std::string line, current;
    while (std::getline(file, line)) {
        const std::string_view t = TrimBlanks(line);
        if (t.empty() || t.front() == ';' || t.front() == '#') {
            continue;
        }
        if (t.front() == '[' && t.back() == ']') {
            current = std::string(TrimBlanks(t.substr(1, t.size() - 2)));
            continue;
        }
        const auto eq = t.find('=');
        if (eq == std::string_view::npos || current != section) {
            continue;
        }
        if (TrimBlanks(t.substr(0, eq)) == key) {
            return std::string(TrimBlanks(t.substr(eq + 1)));
        }
    }
    return Error{"设置文件 " + iniPath + " 中缺少 [" + section + "] " + key};
}

Result<Settings> LoadSettings(const std::string &iniPath) {
    Settings s;
    auto db = ReadIniValue(iniPath, "security", "database_password");
    if (!db) {
        return Error{db.error()};
    }
    if (db->empty()) {
        return Error{"设置文件 " + iniPath + " 中 [security] database_password 为空"};
    }
    auto pkg = ReadIniValue(iniPath, "security", "package_password");
    if (!pkg) {
        return Error{pkg.error()};
    }
    s.databasePassword = std::move(db).value();
    s.packagePassword = std::move(pkg).value();
    return s;
}

}  // namespace corvane::store
