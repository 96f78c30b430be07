#pragma once

#include <string>
#include <utility>
#include <vector>

#include "store/Result.h"

namespace corvane::webserver {

// The [web] section of Corvane.ini, with the database password of [security].
struct ServerConfig {
    std::string listen = "0.0.0.0";
    int port = 8080;
    std::string tlsCert, tlsKey;  // relative names are taken from the program directory
    bool display = false;
    // The key the result display's address carries; empty with display = public. Unless the
    // settings fix one, a new random key is made at every start.
    std::string displayKey;
    // The waiting room's calling screen (/call) and the candidate's timer (/timer): on or off
    // (default), each with a key its address carries, random at every start unless fixed.
    bool call = false;
    std::string callKey;
    bool timer = false;
    std::string timerKey;
    std::string databasePassword;
    std::string room;  // [centre] room: the room of a centre whose submissions this server takes
};

// Reads the settings file; a missing [web] key keeps its default, a wrong value is an error.
Result<ServerConfig> LoadServerConfig(const std::string &iniPath, const std::string &programDir);

// A port number as written on the command line or in the settings: 0 to 65535.
Result<int> ParsePort(const std::string &text);

// The addresses judges can open, one per network interface: (interface, URL).
std::vector<std::pair<std::string, std::string>> JudgeAddresses(const std::string &listen, int port,
                                                                bool tls);

// False for an address only this machine can open (127.0.0.0/8, localhost, ::1).
bool ReachableFromOtherDevices(const std::string &url);

// A QR code of the text for a terminal, two rows of modules per line. `ansi` paints it dark on
// light whatever the terminal's colours are.
Result<std::string> QrText(const std::string &text, bool ansi);

}  // namespace corvane::webserver
