#include "web/server/Html.h"

#include <openssl/crypto.h>
#include <sys/random.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "store/Utility.h"

namespace corvane::webserver {

std::string EscapeHtml(std::string_view text) {
    return store::EscapedHtml(text);
}

std::string EncodeQuery(std::string_view text) {
    static const char *hex = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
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
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F) {
                return false;
            }
            ++i;
            continue;
        }
        std::size_t len = 0;
        unsigned cp = 0;
        if ((b & 0xE0) == 0xC0) {
            len = 2, cp = b & 0x1Fu;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3, cp = b & 0x0Fu;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4, cp = b & 0x07u;
        } else {
            return false;
        }
        if (i + len > s.size()) {
            return false;
        }
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (c & 0x3Fu);
        }
        // Overlong forms, surrogates and values beyond Unicode are not text.
        const unsigned minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        if (cp < minimum || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            return false;
        }
        i += len;
    }
    return true;
}

std::string RandomHex(std::size_t bytes) {
    std::vector<unsigned char> buf(bytes);
    std::size_t got = 0;
    while (got < bytes) {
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
