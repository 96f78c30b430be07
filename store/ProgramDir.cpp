#include "store/ProgramDir.h"

#include <dlfcn.h>

#include <filesystem>

namespace corvane::store {

namespace {
std::string withSlash(const std::filesystem::path &dir) {
    std::string s = dir.string();
    if (s.empty() || s.back() != '/') {
        s += '/';
    }
    return s;
}
}  // namespace

std::string ExecutableDir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("./") : withSlash(exe.parent_path());
}

std::string ModuleDir(const void *address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return ExecutableDir();
    }
    std::error_code ec;
    const auto file = std::filesystem::canonical(info.dli_fname, ec);
    return ec ? ExecutableDir() : withSlash(file.parent_path());
}

}  // namespace corvane::store
