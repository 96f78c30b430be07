/*
 * Builds the server's configuration from the settings file. LoadSettings supplies the database
 * password and room; then each [web] key is read with its default and checked, and a wrong value
 * stops loading with an error naming the key. Screens that are on get the key fixed in the
 * settings or a new random one. The remaining functions serve start-up output: the URLs judges can
 * open, whether each can be reached from other devices, and a terminal QR code of a URL.
 */
#include "web/server/ServerConfig.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <qrencode.h>

#include <cstring>
#include <memory>
#include <optional>
#include <tuple>

#include "store/Settings.h"
#include "store/Value.h"
#include "web/server/Html.h"

namespace corvane::webserver {

namespace {

// The value of a [web] key, or `fallback` when the key is not there.
std::string webValue(const std::string &iniPath, const std::string &key,
                     const std::string &fallback) {
    auto v = store::ReadIniValue(iniPath, "web", key);
    return v ? v.value() : fallback;
}

std::string inProgramDir(const std::string &name, const std::string &programDir) {
    // An empty name stays empty and an absolute path is kept. Any other name is appended to
    // programDir as is, so programDir must end with a separator.
    return name.empty() || name.front() == '/' ? name : programDir + name;
}

// A screen's key: the setting when it fixes one (16 or more letters and digits), else a new random
// one.
Result<std::string> screenKey(const std::string &iniPath, const std::string &name) {
    // An unset key gets a fresh random one. A fixed key must have 16 or more ASCII letters or
    // digits, so a 15-character key or one with a hyphen is an error.
    const std::string fixed = webValue(iniPath, name, "");
    if (fixed.empty()) {
        return RandomHex(16);
    }
    if (fixed.size() < 16 ||
        fixed.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX"
                                "YZ0123456789") != std::string::npos) {
        return Error{"设置文件 [web] " + name + " 须为至少 16 个字母或数字"};
    }
    return fixed;
}

// An on/off screen: its key when on, nothing when off.
Result<std::optional<std::string>> screenSetting(const std::string &iniPath,
                                                 const std::string &name) {
    const std::string value = webValue(iniPath, name, "off");
    if (value == "off") {
        return std::optional<std::string>();
    }
    if (value != "on") {
        return Error{"设置文件 [web] " + name + " 只能是 on 或 off：" + value};
    }
    // The key's setting is the screen's name plus "_key", e.g. call_key for call.
    auto key = screenKey(iniPath, name + "_key");
    if (!key) {
        return Error{key.error()};
    }
    return std::optional<std::string>(std::move(key).value());
}

}  // namespace

Result<int> ParsePort(const std::string &text) {
    const std::string_view t = store::TrimBlanks(text);
    // At most five digits are allowed, so stoi cannot overflow. "70000" passes this check and is
    // rejected below; "0" is accepted.
    if (t.empty() || t.size() > 5 || t.find_first_not_of("0123456789") != std::string_view::npos) {
        return Error{"端口号无效：" + text};
    }
    const int port = std::stoi(std::string(t));
    if (port > 65535) {
        return Error{"端口号无效：" + text};
    }
    return port;
}

Result<ServerConfig> LoadServerConfig(const std::string &iniPath, const std::string &programDir) {
    auto settings = store::LoadSettings(iniPath);
    if (!settings) {
        return Error{settings.error()};
    }
    ServerConfig c;
    c.databasePassword = settings->databasePassword;
    c.room = settings->room;
    c.listen = webValue(iniPath, "listen", c.listen);
    if (c.listen.empty()) {
        c.listen = "0.0.0.0";
    }
    auto port = ParsePort(webValue(iniPath, "port", "8080"));
    if (!port) {
        return Error{"设置文件 [web] port " + port.error()};
    }
    c.port = *port;
    c.tlsCert = inProgramDir(webValue(iniPath, "tls_cert", ""), programDir);
    c.tlsKey = inProgramDir(webValue(iniPath, "tls_key", ""), programDir);
    const std::string display = webValue(iniPath, "display", "off");
    // public turns the display on without a key and leaves displayKey empty; only "on" reads or
    // makes a key.
    if (display != "on" && display != "off" && display != "public") {
        return Error{"设置文件 [web] display 只能是 on、public 或 off：" + display};
    }
    c.display = display != "off";
    if (display == "on") {
        auto key = screenKey(iniPath, "display_key");
        if (!key) {
            return Error{key.error()};
        }
        c.displayKey = std::move(key).value();
    }
    // Each tuple points at the on flag and the key of one screen, so one loop fills both; a screen
    // that is off gets an empty key.
    for (auto [name, on, key] :
         {std::tuple{"call", &c.call, &c.callKey}, std::tuple{"timer", &c.timer, &c.timerKey}}) {
        auto setting = screenSetting(iniPath, name);
        if (!setting) {
            return Error{setting.error()};
        }
        *on = setting->has_value();
        *key = setting->value_or("");
    }
    return c;
}

std::vector<std::pair<std::string, std::string>> JudgeAddresses(const std::string &listen, int port,
                                                                bool tls) {
    const std::string scheme = tls ? "https://" : "http://";
    const auto url = [&](const std::string &host) {
        return scheme + host + ":" + std::to_string(port) + "/";
    };
    std::vector<std::pair<std::string, std::string>> out;
    // A specific listen address is the only one judges can use, so it is listed alone with an
    // empty interface name. Only the wildcard addresses enumerate interfaces.
    if (listen != "0.0.0.0" && listen != "::" && listen != "*") {
        out.emplace_back("", url(listen));
        return out;
    }
    ifaddrs *list = nullptr;
    // If the interface list cannot be read, the result is empty rather than an error.
    if (getifaddrs(&list) != 0) {
        return out;
    }
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs *)> guard(list, freeifaddrs);
    for (ifaddrs *a = list; a != nullptr; a = a->ifa_next) {
        // Only IPv4 addresses are listed; loopback interfaces are kept too.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        sockaddr_in in{};
        std::memcpy(&in, a->ifa_addr, sizeof in);
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &in.sin_addr, text, sizeof text) != nullptr) {
            out.emplace_back(a->ifa_name, url(text));
        }
    }
    return out;
}

bool ReachableFromOtherDevices(const std::string &url) {
    const auto start = url.find("://");
    std::string host = url.substr(start == std::string::npos ? 0 : start + 3);
    host = host.substr(0, host.find('/'));
    if (host.rfind("[::1]", 0) == 0) {
        return false;
    }
    host = host.substr(0, host.find(':'));
    return host != "localhost" && host.rfind("127.", 0) != 0;
}

Result<std::string> QrText(const std::string &text, bool ansi) {
    const std::unique_ptr<QRcode, void (*)(QRcode *)> code(
        QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
    if (!code) {
        return Error{"无法生成二维码"};
    }
    // Adds a light border two modules wide on each side, and dark() reports light for any position
    // in it. A 21-module code is therefore drawn 25 modules square.
    const int quiet = 2;
    const int size = code->width + 2 * quiet;
    const auto dark = [&](int x, int y) {
        x -= quiet;
        y -= quiet;
        if (x < 0 || y < 0 || x >= code->width || y >= code->width) {
            return false;
        }
        return (code->data[y * code->width + x] & 1) != 0;
    };
    std::string out;
    // Each text line draws two module rows with half blocks. With 25 rows the last line has only a
    // top row, and its missing bottom half is left blank in both modes.
    for (int y = 0; y < size; y += 2) {
        out += ansi ? "\x1b[30;47m" : "";
        for (int x = 0; x < size; ++x) {
            const bool top = dark(x, y), bottom = y + 1 < size && dark(x, y + 1);
            // Without colours the light modules are drawn, for the usual dark terminal.
            const bool a = ansi ? top : !top, b = ansi ? bottom : !(bottom || y + 1 >= size);
            out += a && b ? "█" : a ? "▀" : b ? "▄" : " ";
        }
        out += ansi ? "\x1b[0m\n" : "\n";
    }
    return out;
}

}  // namespace corvane::webserver
