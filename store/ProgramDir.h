#pragma once

#include <string>

namespace corvane::store {

// The folder holding the running executable, ending in "/".
std::string ExecutableDir();

// The folder holding the shared object or executable that contains `address`, ending in "/".
std::string ModuleDir(const void *address);

}  // namespace corvane::store
