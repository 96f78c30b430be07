/*
 * Keeps a password checkable without storing it. A random 16-byte salt and 100000 rounds of
 * PBKDF2-HMAC-SHA256 give a 32-byte hash, and serialize and parse turn salt, rounds and hash into
 * lowercase hexadecimal and back. make and matches both go through derive, which remembers results
 * for the life of the process, so repeated checks skip the slow rounds.
 */
#include "store/Security.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>

namespace corvane::store {

namespace {

constexpr int kIterations = 100000;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kHashSize = 32;
constexpr unsigned char kFormatVersion = 1;

std::vector<unsigned char> derive(const std::string &password,
                                  const std::vector<unsigned char> &salt, int iterations) {
    // Every web request opens its own connection; the derivation is the slow part of a check,
    // so its result is remembered for the life of the process, under a digest of the password
    // rather than the password itself.
    using Key = std::tuple<std::string, std::vector<unsigned char>, int>;
    static std::mutex mutex;
    static std::map<Key, std::vector<unsigned char>> cache;
    // The key holds the password's SHA-256 digest, never its text. Salt and rounds are part of the
    // key, so one password under two salts makes two entries.
    Key key{PasswordDigest(password), salt, iterations};
    {
        std::lock_guard lock(mutex);
        if (auto it = cache.find(key); it != cache.end()) {
            return it->second;
        }
    }
    // The lock is released during PBKDF2, so derivations for different requests run side by side.
    // Two threads may compute the same key, and emplace keeps whichever is stored first.
    std::vector<unsigned char> out(kHashSize);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(),
                          static_cast<int>(out.size()), out.data()) != 1) {
        throw std::runtime_error("PBKDF2 failed");
    }
    std::lock_guard lock(mutex);
    // Past 64 entries the whole cache is dropped rather than one entry evicted, so it never holds
    // more than 65.
    if (cache.size() > 64) {
        cache.clear();
    }
    cache.emplace(std::move(key), out);
    return out;
}

}  // namespace

std::string PasswordDigest(const std::string &password) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(password.data(), password.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// getrandom may fill fewer bytes than asked, so the loop resumes at done. A call interrupted by a
// signal is repeated; any other failure throws.
void SecureRandomBytes(unsigned char *buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::getrandom(buffer + done, size - done, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("secure random source unavailable");
        }
        done += static_cast<std::size_t>(n);
    }
}

PasswordVerifier PasswordVerifier::make(const std::string &password) {
    PasswordVerifier v;
    v.salt.resize(kSaltSize);
    SecureRandomBytes(v.salt.data(), v.salt.size());
    v.iterations = kIterations;
    v.hash = derive(password, v.salt, v.iterations);
    return v;
}

bool PasswordVerifier::matches(const std::string &password) const {
    const auto h = derive(password, salt, iterations);
    // Lengths are compared first, then CRYPTO_memcmp, whose running time does not depend on where
    // the bytes differ.
    return h.size() == hash.size() && CRYPTO_memcmp(h.data(), hash.data(), h.size()) == 0;
}

std::string PasswordVerifier::serialize() const {
    // The layout is a version byte, the rounds as four big-endian bytes, the salt length in one
    // byte, the salt, then the hash. With 100000 rounds and a 16-byte salt, that is 1 + 4 + 1 + 16
    // + 32 = 54 bytes, or 108 hex characters.
    std::vector<unsigned char> out{kFormatVersion};
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<unsigned char>((iterations >> shift) & 0xff));
    }
    out.push_back(static_cast<unsigned char>(salt.size()));
    out.insert(out.end(), salt.begin(), salt.end());
    out.insert(out.end(), hash.begin(), hash.end());
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : out) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

Result<PasswordVerifier> PasswordVerifier::parse(const std::string &hex) {
    std::vector<unsigned char> blob;
    const auto nibble = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1);
    };
    // Characters are read in pairs. A lone last character is ignored, and uppercase digits are
    // refused.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            return Error{"数据库口令校验信息已损坏"};
        }
        blob.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    if (blob.size() < 6 || blob[0] != kFormatVersion) {
        return Error{"数据库口令校验信息已损坏"};
    }
    PasswordVerifier v;
    for (int i = 1; i <= 4; ++i) {
        v.iterations = (v.iterations << 8) | blob[static_cast<std::size_t>(i)];
    }
    const std::size_t saltSize = blob[5];
    // Rounds that come out zero or negative are refused, and the length must be exact (54 bytes
    // for a 16-byte salt). The hash left over is therefore always kHashSize long.
    if (v.iterations <= 0 || blob.size() != 6 + saltSize + kHashSize) {
        return Error{"数据库口令校验信息已损坏"};
    }
    v.salt.assign(blob.begin() + 6, blob.begin() + 6 + static_cast<long>(saltSize));
    v.hash.assign(blob.begin() + 6 + static_cast<long>(saltSize), blob.end());
    return v;
}

}  // namespace corvane::store
