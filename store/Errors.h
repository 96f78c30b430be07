#pragma once

#include <string>
#include <string_view>

namespace corvane::store {

// The reason for a database engine error in words an operator reads: the engine's extended
// result code decides the reason, its message only supplies the table and column it names.
// `systemErrno` is the operating system's error behind an open or I/O failure, 0 when none.
std::string DatabaseReason(int extendedCode, std::string_view message, int systemErrno = 0);

// The reason for an operating system error number.
std::string SystemReason(int errnoValue);

// Writes a line for the log (standard error, which the judges' server's journal keeps): the
// words of another program (the database server) behind a reason shown in the operator's words.
// Never a password: the callers pass messages that hold none.
void LogDetail(const std::string &line);

}  // namespace corvane::store
