#pragma once

namespace corvane::webserver {

// The stylesheet and the script of the judges' pages, served by the program itself.
extern const char *const kStyleSheet;
extern const char *const kScript;

}  // namespace corvane::webserver
