#pragma once

#include <string>

#include "store/Result.h"

namespace corvane::exchange {

// True while the package password is still the one every installation is delivered with: then
// anyone with the program opens this room's packages.
bool IsShippedPackagePassword(const std::string &password);

// Why a new package password is not accepted; empty when it is. Both rooms type the same
// password, so it is kept to printable ASCII: at least 8 characters, no blanks.
std::string PackagePasswordProblem(const std::string &password);

// Checks the password and stores it as [security] package_password in Corvane.ini of the program
// directory (the file stays readable by its owner only).
Status SetPackagePassword(const std::string &programDir, const std::string &password);

}  // namespace corvane::exchange
