#pragma once

#include <string>
#include <vector>

#include "store/Result.h"

namespace corvane::store {

// Fills the buffer from the operating system's secure random source.
void SecureRandomBytes(unsigned char *buffer, std::size_t size);

// SHA-256 of a password as hexadecimal text, to recognise it without keeping it.
std::string PasswordDigest(const std::string &password);

// A salted PBKDF2-HMAC-SHA256 verifier of a password, as stored in the database file.
struct PasswordVerifier {
    std::vector<unsigned char> salt;
    int iterations = 0;
    std::vector<unsigned char> hash;

    static PasswordVerifier make(const std::string &password);
    bool matches(const std::string &password) const;

    // Stored as hexadecimal text.
    std::string serialize() const;
    static Result<PasswordVerifier> parse(const std::string &hex);
};

}  // namespace corvane::store
