#include "exchange/PackagePassword.h"

#include <openssl/evp.h>

#include <algorithm>

#include "exchange/RarArchiver.h"
#include "store/Settings.h"

namespace corvane::exchange {

namespace {

std::string sha256Hex(const std::string &text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

}  // namespace

bool IsShippedPackagePassword(const std::string &password) {
    // The build knows the delivered settings file; only a digest of its value is kept here.
    return sha256Hex(password) == CORVANE_SHIPPED_PACKAGE_PASSWORD_SHA256;
}

std::string PackagePasswordProblem(const std::string &password) {
    if (password.size() < 8) {
        return "数据包密码至少要有 8 个字符。";
    }
    if (password.size() > 64) {
        return "数据包密码不能超过 64 个字符。";
    }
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
