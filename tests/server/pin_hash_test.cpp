// The PIN hash is PBKDF2 with HMAC-SHA256: the hashes stored in worlds and databases were made
// by the library's PBKDF2 and must keep matching.

#include "server/secrets.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>

namespace fb::server::test {
namespace {

std::string libraryPbkdf2(const std::string& pin, const std::string& salt, int rounds) {
    unsigned char out[32];
    EXPECT_EQ(PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()),
                                reinterpret_cast<const unsigned char*>(salt.data()),
                                static_cast<int>(salt.size()), rounds, EVP_sha256(), sizeof out,
                                out),
              1);
    static const char* d = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : out) {
        hex += d[b >> 4];
        hex += d[b & 15];
    }
    return hex;
}

TEST(PinHash, IsTheLibrarysPbkdf2HmacSha256) {
    // A published test vector first (the first 32 bytes of its output).
    EXPECT_EQ(pinHash("passwd", "salt", 1),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
    struct Case {
        std::string pin;
        std::string salt;
        int rounds;
    };
    // Keys around the HMAC block (64 bytes: longer ones are hashed first), UTF-8, an empty PIN
    // and salt, one round and many.
    const Case cases[] = {
        {"4321", "benchsalt", 1000},   {"4321", "benchsalt", 2},
        {"", "salt", 10},              {"0000", "", 10},
        {std::string(64, 'k'), "s", 3}, {std::string(65, 'k'), "s", 3},
        {std::string(200, 'x'), "a long salt of many more bytes than one block holds, "
                                "so that the first block of the inner hash is a whole one", 5},
        {"пин-код 7", "соль", 100},   {"1234", "unknown-player", 20000},
    };
    for (const Case& k : cases)
        EXPECT_EQ(pinHash(k.pin, k.salt, k.rounds), libraryPbkdf2(k.pin, k.salt, k.rounds))
            << k.pin.size() << "-byte PIN, salt " << k.salt << ", " << k.rounds << " rounds";
    EXPECT_THROW(pinHash("4321", "salt", 0), std::runtime_error);
}

} // namespace
} // namespace fb::server::test
