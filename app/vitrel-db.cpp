// vitrel-db: makes a fresh empty database, or copies a live one consistently.
#include <cstdio>
#include <string>

#include "store/Database.h"
#include "store/ProgramDir.h"
#include "store/Settings.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "用法：\n"
                 "  vitrel-db create 路径        建立新的空数据库（不覆盖已有文件）\n"
                 "  vitrel-db backup 源 目标     在线复制数据库\n");
    return 2;
}

int fail(const std::string &message) {
    std::fprintf(stderr, "错误：%s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    using namespace corvane::store;
    if (argc < 2) {
        return usage();
    }
    const std::string command = argv[1];
    if ((command == "create" && argc == 3) || (command == "backup" && argc == 4)) {
        auto settings = LoadSettings(ExecutableDir() + kSettingsFileName);
        if (!settings) {
            return fail(settings.error());
        }
        if (command == "backup") {
            if (auto st = BackupDatabase(argv[2], argv[3], settings->databasePassword); !st) {
                return fail(st.error());
            }
            std::printf("已备份到：%s\n", argv[3]);
            return 0;
        }
        if (auto st = CreateDatabase(argv[2], settings->databasePassword); !st) {
            return fail(st.error());
        }
        std::printf("已建立数据库：%s\n", argv[2]);
        return 0;
    }
    return usage();
}
