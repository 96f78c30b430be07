// Small conversions shared by the two halves of the data exchange page.
#pragma once

#include <QString>
#include <string>

namespace corvane::desktop::exchange {

inline const QString kRarFilter = QStringLiteral("压缩文件(*.rar)");

inline QString qs(const std::string &s) {
    return QString::fromStdString(s);
}

inline std::string ss(const QString &s) {
    return s.toStdString();
}

// "Vitrel导入/" names the working folders "Vitrel导入-<pid>-XXXXXX/".
inline std::string prefixOf(const char *folderName) {
    std::string name = folderName;
    if (!name.empty() && name.back() == '/') {
        name.pop_back();
    }
    return name + "-";
}

}  // namespace corvane::desktop::exchange
