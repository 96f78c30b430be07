// ZLib.DLL: the program's archiver. It accepts the RAR console command lines the program
// produces and does the work with 7-Zip (7zz): 7z archives, AES-256, file names encrypted with
// -hp. Progress percentages go to standard output, errors to standard error with a non-zero
// exit status, so the caller can tell success from its output as it would with RAR.
//
//   ZLib.DLL a -m<0..5> -hp[<password>] [-O+|-O-] -ep1 "archive" "folder/mask" ...
//   ZLib.DLL x -hp[<password>] [-O+|-O-] -ep1 "archive" "folder/"
//
// "-hp" (or "-p") without a password reads it from the first line of standard input. The
// password is handed to 7zz the same way (7zz asks for it and reads standard input when that is
// no terminal), so no command line of either program carries it.

#include "exchange/ZLibAdapter.h"

#include <fnmatch.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "exchange/RarArchiver.h"
#include "exchange/RedirectedConsole.h"

namespace fs = std::filesystem;
using corvane::exchange::TRedirectedConsole;

namespace {

volatile std::sig_atomic_t g_stop = 0;

struct Command {
    char verb = 0;  // 'a' or 'x'
    int level = 3;
    std::string password;
    bool encryptNames = false;
    char overlay = 0;  // '+', '-' or 0
    std::string archive;
    std::vector<std::string> items;
};

// Why a command failed; runArchiverCommand() reports it.
struct Failure {
    std::string text;
};

[[noreturn]] void fail(const std::string &text) {
    throw Failure{text};
}

// The password from the first line of standard input (without its line end).
std::string readPasswordLine() {
    std::string line;
    for (int ch = std::getchar(); ch != EOF && ch != '\n'; ch = std::getchar()) {
        line += static_cast<char>(ch);
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

Command parse(int argc, char **argv) {
    if (argc < 2 || (std::string(argv[1]) != "a" && std::string(argv[1]) != "x")) {
        fail(std::string("用法：ZLib.DLL a|x -hp[密码] [-m0..5] [-O+|-O-] -ep1 压缩文件 "
                         "文件或目录...\n（-hp 后不写密码时从标准输入读取；") +
             corvane::exchange::kPasswordOnInputMarker + "）");
    }
    Command c;
    c.verb = argv[1][0];
    int i = 2;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string s = argv[i];
        if (s.size() == 3 && s.compare(0, 2, "-m") == 0 && s[2] >= '0' && s[2] <= '5') {
            c.level = s[2] - '0';
        } else if (s.compare(0, 3, "-hp") == 0) {
            c.password = s.size() > 3 ? s.substr(3) : readPasswordLine();
            c.encryptNames = true;
        } else if (s.compare(0, 2, "-p") == 0) {
            c.password = s.size() > 2 ? s.substr(2) : readPasswordLine();
        } else if (s == "-O+" || s == "-O-") {
            c.overlay = s[2];
        } else if (s == "-ep1" || s == "-y") {
            // names are always stored without folders; no questions are ever asked
        } else {
            fail("不支持的参数：" + s);
        }
    }
    if (c.password.empty()) {
        fail("缺少压缩文件密码（-hp 或 -p）");
    }
    if (i >= argc) {
        fail("缺少压缩文件名");
    }
    c.archive = argv[i++];
    for (; i < argc; ++i) {
        c.items.emplace_back(argv[i]);
    }
    if (c.items.empty() || (c.verb == 'x' && c.items.size() != 1)) {
        fail(c.verb == 'a' ? "缺少要压缩的文件" : "需要且只能有一个解压目录");
    }
    return c;
}

std::string findSevenZip() {
    const char *path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        const std::string candidate = dirs.substr(start, end - start) + "/7zz";
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    fail("找不到 7-Zip 程序 7zz（请安装 7zip 软件包）");
}

// Runs 7zz, turning its progress into "N%" lines and keeping its error text.
int runSevenZip(std::vector<std::string> args, const std::string &workDir, const Command &c,
                std::string &errors) {
    TRedirectedConsole console(std::move(args));
    console.setWorkingDirectory(workDir);
    // 7zz asks for the password and reads it from standard input (asked once more for a check
    // by some versions when packing; a line too many is never read).
    console.setInput(c.password + "\n" + c.password + "\n");
    int lastShown = -1;
    std::string pending;
    console.OnStdOut = [&](TRedirectedConsole &, std::string_view chunk) {
        pending.append(chunk);
        for (std::size_t p = pending.find('%'); p != std::string::npos; p = pending.find('%')) {
            std::size_t b = p;
            while (b > 0 && pending[b - 1] >= '0' && pending[b - 1] <= '9') {
                --b;
            }
            if (b < p) {
                const int n = std::atoi(pending.substr(b, p - b).c_str());
                if (n != lastShown && n < 100) {
                    std::printf("%3d%%\n", n);
                    std::fflush(stdout);
                    lastShown = n;
                }
            }
            pending.erase(0, p + 1);
        }
        if (pending.size() > 64) {
            pending.erase(0, pending.size() - 8);
        }
    };
    console.OnStdErr = [&errors](TRedirectedConsole &, std::string_view chunk) {
        errors.append(chunk);
    };
    console.OnTick = [](TRedirectedConsole &run) {
        if (g_stop != 0) {
            run.stop();
        }
    };
    if (!console.run()) {
        fail("无法启动 7zz");
    }
    return console.exitCode();
}

std::string explain(const std::string &errors, const std::string &archive) {
    if (errors.find("Wrong password") != std::string::npos) {
        return "密码错误或压缩文件已损坏：" + archive;
    }
    if (errors.find("Cannot open the file as archive") != std::string::npos ||
        errors.find("Data Error") != std::string::npos ||
        errors.find("CRC Failed") != std::string::npos ||
        errors.find("Unexpected end") != std::string::npos) {
        return "压缩文件已损坏或不是有效的压缩文件：" + archive;
    }
    return "压缩工具出错：" + archive;
}

// Packing with "-p" and no password makes 7zz ask for one; reading needs no switch: 7zz asks
// when the archive is encrypted.
std::vector<std::string> baseArgs(const std::string &tool, const Command &c) {
    std::vector<std::string> args{tool, std::string(1, c.verb), "-bsp1", "-bso1", "-bse2", "-y"};
    if (c.verb == 'a') {
        args.emplace_back("-p");
    }
    return args;
}

int pack(const std::string &tool, const Command &c, const std::string &archive) {
    // Each entry is a folder and a name or mask in it; only plain files are taken, without their
    // folders and without subfolders.
    std::map<std::string, std::vector<std::string>> byFolder;
    for (const auto &item : c.items) {
        const fs::path p(item);
        std::string folder = p.parent_path().string();
        const std::string mask = p.filename().string();
        if (folder.empty()) {
            folder = ".";
        }
        std::error_code ec;
        bool any = false;
        for (const auto &e : fs::directory_iterator(folder, ec)) {
            const std::string name = e.path().filename().string();
            if (e.is_regular_file(ec) && !e.is_symlink(ec) &&
                ::fnmatch(mask.c_str(), name.c_str(), FNM_PERIOD) == 0) {
                byFolder[folder].push_back("./" + name);
                any = true;
            }
        }
        if (!any) {
            fail("找不到要压缩的文件：" + item);
        }
    }
    static const char *const levels[] = {"-mx0", "-mx1", "-mx3", "-mx5", "-mx7", "-mx9"};
    for (const auto &[folder, names] : byFolder) {
        auto args = baseArgs(tool, c);
        args.insert(args.end(), {"-t7z", levels[c.level], "-sae", "-spd", "-snl-"});
        if (c.encryptNames) {
            args.emplace_back("-mhe=on");
        }
        args.emplace_back("--");
        args.push_back(archive);
        args.insert(args.end(), names.begin(), names.end());
        std::string errors;
        const int rc = runSevenZip(std::move(args), folder, c, errors);
        if (rc != 0) {
            fail(explain(errors, archive) + "\n" + errors);
        }
    }
    return 0;
}

// The plain files at the top of the archive: entries with a folder part, "..", an absolute path,
// folders and links are never extracted.
std::vector<std::string> safeEntries(const std::string &tool, const Command &c,
                                     const std::string &archive) {
    std::vector<std::string> args{tool, "l", "-slt", "-bso1", "-bse2", "--", archive};
    TRedirectedConsole console(std::move(args));
    console.setInput(c.password + "\n");
    std::string listing, errors;
    console.OnStdOut = [&listing](TRedirectedConsole &, std::string_view s) { listing.append(s); };
    console.OnStdErr = [&errors](TRedirectedConsole &, std::string_view s) { errors.append(s); };
    if (!console.run()) {
        fail("无法启动 7zz");
    }
    if (console.exitCode() != 0) {
        fail(explain(errors, archive) + "\n" + errors);
    }
    std::vector<std::string> names;
    const auto body = listing.find("\n----------\n");
    if (body == std::string::npos) {
        return names;
    }
    struct Entry {
        std::string path;
        bool unsafe = false;
    };
    std::vector<Entry> entries;
    std::size_t pos = body + 12;
    while (pos < listing.size()) {
        std::size_t end = listing.find('\n', pos);
        if (end == std::string::npos) {
            end = listing.size();
        }
        const std::string line = listing.substr(pos, end - pos);
        pos = end + 1;
        if (line.rfind("Path = ", 0) == 0) {
            entries.push_back({line.substr(7)});
        } else if (!entries.empty() &&
                   (line == "Folder = +" || (line.rfind("Attributes = ", 0) == 0 &&
                                             line.find(" l") != std::string::npos))) {
            entries.back().unsafe = true;
        }
    }
    for (const auto &e : entries) {
        if (!e.unsafe && !e.path.empty() && e.path.find('/') == std::string::npos &&
            e.path.find('\\') == std::string::npos && e.path != "." && e.path != "..") {
            names.push_back(e.path);
        }
    }
    return names;
}

int unpack(const std::string &tool, const Command &c, const std::string &archive) {
    std::error_code ec;
    if (!fs::is_regular_file(archive, ec)) {
        fail("压缩文件不存在：" + archive);
    }
    const std::vector<std::string> names = safeEntries(tool, c, archive);
    if (names.empty()) {
        fail("压缩文件中没有可以解压的文件：" + archive);
    }
    fs::create_directories(c.items.front(), ec);
    auto args = baseArgs(tool, c);
    args.push_back("-o" + c.items.front());
    args.emplace_back(c.overlay == '+' ? "-aoa" : "-aos");
    args.emplace_back("-spd");
    args.emplace_back("--");
    args.push_back(archive);
    args.insert(args.end(), names.begin(), names.end());
    std::string errors;
    const int rc = runSevenZip(std::move(args), {}, c, errors);
    if (rc != 0) {
        fail(explain(errors, archive) + "\n" + errors);
    }
    return 0;
}

}  // namespace

namespace corvane::exchange {

void stopArchiverCommand() {
    g_stop = 1;
}

int runArchiverCommand(int argc, char **argv) {
    try {
        const Command c = parse(argc, argv);
        const std::string tool = findSevenZip();
        std::error_code ec;
        const std::string archive = fs::absolute(c.archive, ec).string();
        const int rc = c.verb == 'a' ? pack(tool, c, archive) : unpack(tool, c, archive);
        if (g_stop != 0) {
            fail("已停止");
        }
        std::printf("100%%\n");
        return rc;
    } catch (const Failure &failure) {
        std::fprintf(stderr, "%s\n", failure.text.c_str());
        return 2;
    }
}

}  // namespace corvane::exchange
