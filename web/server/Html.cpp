/*
 * Text helpers for the web server: HTML escaping through the store's routine, percent-encoding of
 * query values, checks on submitted text, random hex tokens and constant-time comparison of
 * secrets.
 */
#include "web/server/Html.h"

#include <openssl/crypto.h>
#include <sys/random.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "store/Utility.h"
#include "store/Value.h"

namespace corvane::webserver {

std::string EscapeHtml(std::string_view text) {
    return store::EscapedHtml(text);
}

std::string EncodeQuery(std::string_view text) {
    static const char *hex = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Only unreserved characters pass. Every other byte, including each byte of a multibyte
        // UTF-8 character, becomes %XX: é (C3 A9) gives %C3%A9.
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
            b == '-' || b == '_' || b == '.' || b == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

bool ValidText(std::string_view s) {
    for (const char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        // Control bytes are refused before the UTF-8 check. Tab, LF and CR stay allowed so that
        // multi-line text passes.
        if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F) {
            return false;
        }
    }
    return store::IsWellFormedUtf8(s);
}

bool HasControl(std::string_view s) {
    for (const char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b == 0x7F) {
            return true;
        }
    }
    return false;
}

std::string RandomHex(std::size_t bytes) {
    std::vector<unsigned char> buf(bytes);
    std::size_t got = 0;
    while (got < bytes) {
        // getrandom may return fewer bytes than asked or be interrupted by a signal. The loop goes
        // on after the bytes already got and retries on EINTR.
        const ssize_t n = getrandom(buf.data() + got, bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("getrandom failed");
        }
        got += static_cast<std::size_t>(n);
    }
    static const char *hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : buf) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

bool SameSecret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        // Still spend the time of a comparison.
        (void)CRYPTO_memcmp(a.data(), a.data(), a.size());
        return false;
    }
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace corvane::webserver
