#pragma once

namespace corvane::webserver {

// The stylesheet and the script of the room's screens (/call, /timer), served by the program
// itself.
extern const char *const kScreenStyleSheet;
extern const char *const kScreenScript;

}  // namespace corvane::webserver
