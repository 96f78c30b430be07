// parlowen-server: the judges' web server. Judges sign in from phones and tablets on the room's
// network and submit their scores, which the web scoring object stores and tallies in the
// Data.mdb of the data folder, the same folder Vitrel and vitrel-db use.
//
//   parlowen-server [--port N] [--qr] [--dir FOLDER]
//
// Settings come from Corvane.ini ([security] database_password; [web] listen, port, tls_cert,
// tls_key, display, display_key, call, call_key, timer, timer_key). --dir names the data folder
// holding Corvane.ini and Data.mdb.
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "store/Connection.h"
#include "store/Database.h"
#include "store/Location.h"
#include "store/ProgramDir.h"
#include "store/ServerRecord.h"
#include "store/Settings.h"
#include "web/server/JudgeServer.h"
#include "web/server/ServerConfig.h"

namespace {

using namespace corvane;

// The same text as the manual page parlowen-server(1).
constexpr const char *kHelp =
    "用法：parlowen-server [--port 端口] [--qr] [--dir 文件夹]\n"
    "\n"
    "评委网页打分服务器：评委用手机或平板登录并提交评分。\n"
    "\n"
    "选项：\n"
    "  --port 端口    监听端口（默认取 Corvane.ini [web] port，未设置时为 8080）\n"
    "  --qr           为每个地址显示二维码\n"
    "  --dir 文件夹   数据文件夹（Corvane.ini 与 Data.mdb 所在的文件夹）\n"
    "  --help         显示本说明\n"
    "\n"
    "数据文件夹依次取：--dir；环境变量 CORVANE_DATA_DIR；程序文件夹（其中有 Corvane.ini\n"
    "且可写时）；$XDG_DATA_HOME/Corvane（默认 ~/.local/share/Corvane）。\n"
    "Ctrl+C 或 SIGTERM 在处理完进行中的请求后停止服务器。\n";

struct Arguments {
    std::string port;  // empty: from the settings
    bool qr = false;
    bool help = false;
    std::string dir;
};

int fail(const std::string &message) {
    std::fprintf(stderr, "parlowen-server: %s\n", message.c_str());
    return 2;
}

bool parse(int argc, char **argv, Arguments &args, std::string &error) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--qr") {
            args.qr = true;
        } else if (a == "--help") {
            args.help = true;
        } else if ((a == "--port" || a == "--dir") && i + 1 < argc) {
            (a == "--port" ? args.port : args.dir) = argv[++i];
        } else {
            error = "用法：parlowen-server [--port 端口] [--qr] [--dir 文件夹]";
            return false;
        }
    }
    return true;
}

void printUrl(const std::string &name, const std::string &url, bool qr) {
    std::printf("  %-10s %s\n", name.c_str(), url.c_str());
    // No code for an address of this machine only: no phone can open it.
    if (qr && webserver::ReachableFromOtherDevices(url)) {
        auto code = webserver::QrText(url, isatty(STDOUT_FILENO) != 0);
        std::printf("%s\n", code ? code->c_str() : code.error().c_str());
    }
}

void printAddresses(const webserver::JudgeServer &server, const webserver::ServerConfig &config,
                    bool qr) {
    const auto addresses = webserver::JudgeAddresses(config.listen, server.port(), server.tls());
    std::printf("评委可在浏览器中打开以下地址：\n");
    for (const auto &[name, url] : addresses) {
        printUrl(name, url, qr);
    }
    if (config.display) {
        std::printf(config.displayKey.empty()
                        ? "成绩显示页（display = public：网络上任何人都能打开）：\n"
                        : "成绩显示页（地址中含显示密钥，只交给成绩显示屏）：\n");
        for (const auto &[name, url] : addresses) {
            printUrl(
                name,
                url + "display" + (config.displayKey.empty() ? "" : "?key=" + config.displayKey),
                qr);
        }
    }
    const struct {
        bool on;
        const char *caption, *path;
        const std::string &key;
    } screens[] = {
        {config.call, "候考室叫号屏（地址中含叫号屏密钥，只交给候考室的显示屏）：\n", "call",
         config.callKey},
        {config.timer, "考生计时屏（地址中含计时屏密钥，只交给面向考生的显示屏）：\n", "timer",
         config.timerKey},
    };
    for (const auto &screen : screens) {
        if (!screen.on) {
            continue;
        }
        std::printf("%s", screen.caption);
        for (const auto &[name, url] : addresses) {
            printUrl(name, url + screen.path + "?key=" + screen.key, qr);
        }
    }
    std::fflush(stdout);
}

// What the server runs with: its settings from the data folder, the database checked to open.
struct Setup {
    webserver::ServerConfig config;
    std::string database;
    std::string shown;   // the database's address without a password
    std::string folder;  // the data folder, ending in "/"
};

Result<Setup> prepare(const Arguments &args) {
    auto folder = store::FindDataFolder(args.dir, store::ExecutableDir());
    if (!folder) {
        return Error{folder.error()};
    }
    const std::string dir = folder->path;
    // libparlowen.so, loaded by this process, reads its settings from the same folder.
    ::setenv(store::kDataDirVariable, dir.c_str(), 1);
    auto config = webserver::LoadServerConfig(dir + store::kSettingsFileName, dir);
    if (!config) {
        return Error{config.error()};
    }
    if (!args.port.empty()) {
        auto port = webserver::ParsePort(args.port);
        if (!port) {
            return Error{port.error()};
        }
        config->port = *port;
    }
    // Corvane.ini [database] url names a server database; without it, Data.mdb of the folder.
    auto location = store::DatabaseLocation(dir);
    if (!location) {
        return Error{location.error()};
    }
    Setup setup{std::move(config).value(), *location, store::RedactLocation(*location), dir};
    if (!store::IsServerLocation(setup.database) && !std::filesystem::exists(setup.database)) {
        return Error{"找不到数据库 " + setup.shown +
                     "：请先启动 Vitrel（或运行 vitrel-db create）"};
    }
    if (auto conn = store::OpenDatabase(setup.database, setup.config.databasePassword); !conn) {
        return Error{"无法打开数据库 " + setup.shown + "：" + conn.error()};
    }
    return setup;
}

webserver::ServerOptions optionsOf(const Setup &setup) {
    webserver::ServerOptions options;
    options.databasePath = setup.database;
    options.databasePassword = setup.config.databasePassword;
    options.listen = setup.config.listen;
    options.port = setup.config.port;
    options.tlsCert = setup.config.tlsCert;
    options.tlsKey = setup.config.tlsKey;
    options.display = setup.config.display;
    options.displayKey = setup.config.displayKey;
    options.callKey = setup.config.call ? setup.config.callKey : std::string();
    options.timerKey = setup.config.timer ? setup.config.timerKey : std::string();
    options.room = setup.config.room;
    return options;
}

// Serves until SIGINT or SIGTERM, which one thread takes and stops the server with; every other
// thread, including the request threads, has them blocked.
int serve(const Setup &setup, bool qr) {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    webserver::JudgeServer server(optionsOf(setup));
    if (Status st = server.bind(); !st) {
        return fail(st.error());
    }
    std::printf("parlowen-server 已启动（%s），数据库：%s\n", server.tls() ? "HTTPS" : "HTTP",
                setup.shown.c_str());
    if (!setup.config.room.empty()) {
        std::printf("考场：%s（收到的提交记在本考场名下）\n", setup.config.room.c_str());
    }
    // Vitrel prints the judges' sign-in cards for the port actually served; recorded before the
    // addresses are printed, so whoever reads them finds the record.
    if (Status st = store::WriteServerRecord(
            setup.folder,
            {static_cast<long>(::getpid()), setup.config.listen, server.port(), server.tls()});
        !st) {
        std::fprintf(stderr, "parlowen-server: %s（登录卡将按 Corvane.ini 的地址印制）\n",
                     st.error().c_str());
    }
    printAddresses(server, setup.config, qr);

    std::atomic<bool> ended = false;
    std::thread waiter([&server, &stopSignals, &ended] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        if (ended) {
            return;
        }
        std::fprintf(stderr, "parlowen-server: 收到%s，正在停止……\n",
                     signal == SIGINT ? " SIGINT" : " SIGTERM");
        server.stop();
    });
    server.run();
    ended = true;
    if (waiter.joinable()) {
        // Wake the waiting thread if the server ended without a signal, so that it ends too.
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
    }
    store::RemoveServerRecord(setup.folder, static_cast<long>(::getpid()));
    std::printf("parlowen-server 已停止\n");
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    Arguments args;
    std::string error;
    if (!parse(argc, argv, args, error)) {
        return fail(error);
    }
    if (args.help) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    auto setup = prepare(args);
    if (!setup) {
        return fail(setup.error());
    }
    return serve(*setup, args.qr);
}
