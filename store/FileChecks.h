#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "store/Result.h"

namespace corvane::store {

class Connection;

// The checks a database file passes before a connection is opened on it. None of them opens the
// file other than through the engine, so the locks of connections this process holds survive.

// A path that is not a plain file, as a reason: missing, unreachable, or something else.
Status checkRegularFile(const std::string &path);

// Makes the file, owner-only, unless it exists.
Status createPrivateFile(const std::string &path);

// The file is an SQLite file carrying this program's application id; a header caught half-way
// through another program's checkpoint is read again for up to `patience`.
Status checkHeader(const std::string &path, std::chrono::milliseconds patience);

// What a look at the password verifier found.
enum class Verdict { Matches, WrongPassword, Unreadable };

Verdict judgeVerifier(const std::optional<std::string> &blob, const std::string &password,
                      std::string &reason);

// The verdict on `password` against the verifier the open database holds.
Verdict checkPasswordOn(Connection &conn, const std::string &password, std::string &reason);

// Reads the verifier through an immutable view that leaves the file and its surroundings exactly
// as they were.
Verdict checkPasswordUntouched(const std::string &path, const std::string &password,
                               std::string &reason);

}  // namespace corvane::store
