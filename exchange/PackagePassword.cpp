/*
 * Checks a proposed package password and, once it passes, writes it to the settings file in the
 * program directory. SetPackagePassword runs every check of PackagePasswordProblem first, so a
 * refused password is never written.
 */
#include "exchange/PackagePassword.h"

#include <algorithm>

#include "exchange/RarArchiver.h"
#include "store/Security.h"
#include "store/Settings.h"

namespace corvane::exchange {

// Only digests are compared, so any password whose digest equals the built-in one counts as
// shipped.
bool IsShippedPackagePassword(const std::string &password) {
    // The build knows the delivered settings file; only its SHA-256 digest is kept here.
    return store::PasswordDigest(password) == CORVANE_SHIPPED_PACKAGE_PASSWORD_SHA256;
}

std::string PackagePasswordProblem(const std::string &password) {
    // Length is counted in bytes; since only ASCII passes the next check, bytes and characters
    // agree for any accepted password.
    if (password.size() < 8) {
        return "数据包密码至少要有 8 个字符。";
    }
    if (password.size() > 64) {
        return "数据包密码不能超过 64 个字符。";
    }
    // Each byte must lie strictly between space and 0x7f, so blanks, control bytes and every byte
    // of a multi-byte character fail whether char is signed or not.
    if (!std::all_of(password.begin(), password.end(),
                     [](char c) { return c > ' ' && c < 0x7f; })) {
        return "数据包密码只能由英文字母、数字和符号组成，不能有空格或汉字。";
    }
    if (IsShippedPackagePassword(password)) {
        return "这是程序自带的数据包密码，请另设一个。";
    }
    return {};
}

Status SetPackagePassword(const std::string &programDir, const std::string &password) {
    if (const std::string problem = PackagePasswordProblem(password); !problem.empty()) {
        return Error{problem};
    }
    return store::WriteIniValue(WithBackslash(programDir) + store::kSettingsFileName, "security",
                                "package_password", password);
}

}  // namespace corvane::exchange
