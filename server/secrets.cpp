// The PIN hash steps SHA-256 itself: the library's own PBKDF2 copies, clears and frees a
// digest context on every round, which costs about twice the hashing on a login.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "server/secrets.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace fb::server {

namespace {

std::string hex(const unsigned char* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        // High half first: byte 0xAF gives "af". The lower case matters, since stored digests are
        // compared as text.
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

} // namespace

// The result has two characters per byte, so 16 bytes give a salt of 32. A failing generator
// throws rather than letting a predictable value through.
std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> buf(bytes);
    if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1)
        throw std::runtime_error("no random bytes");
    return hex(buf.data(), buf.size());
}

std::string sha256Hex(const std::string& s) {
    unsigned char out[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), out);
    return hex(out, sizeof out);
}

namespace {

// HMAC-SHA256 under one key, its inner and outer digests started once.
class Hmac {
public:
    explicit Hmac(const std::string& key) {
        // The key has to fill one 64-byte block. A longer one is replaced by its 32-byte digest, a
        // shorter one is copied, and the zeros set here pad the rest.
        std::array<unsigned char, SHA256_CBLOCK> k{};
        if (key.size() > k.size())
            SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), k.data());
        else
            std::memcpy(k.data(), key.data(), key.size());
        std::array<unsigned char, SHA256_CBLOCK> pad;
        for (std::size_t i = 0; i < pad.size(); ++i)
            pad[i] = k[i] ^ 0x36;
        // The pad fills exactly one block, so the saved context has already processed it. Each
        // mac() starts from copies and spares hashing both pads again, which adds up over the
        // rounds of pinHash.
        SHA256_Init(&inner_);
        SHA256_Update(&inner_, pad.data(), pad.size());
        for (std::size_t i = 0; i < pad.size(); ++i)
            pad[i] = k[i] ^ 0x5c;
        SHA256_Init(&outer_);
        SHA256_Update(&outer_, pad.data(), pad.size());
        OPENSSL_cleanse(k.data(), k.size());
        OPENSSL_cleanse(pad.data(), pad.size());
    }
    ~Hmac() {
        // Both contexts hold state derived from the PIN.
        OPENSSL_cleanse(&inner_, sizeof inner_);
        OPENSSL_cleanse(&outer_, sizeof outer_);
    }
    Hmac(const Hmac&) = delete;
    Hmac& operator=(const Hmac&) = delete;

    // The MAC of a followed by b.
    void mac(const unsigned char* a, std::size_t an, const unsigned char* b, std::size_t bn,
             unsigned char* out) const {
        // Working on a copy keeps inner_ and outer_ reusable. Both inputs are consumed before out
        // is written, so out may be the same buffer as a; pinHash relies on that.
        SHA256_CTX c = inner_;
        SHA256_Update(&c, a, an);
        SHA256_Update(&c, b, bn);
        unsigned char in[SHA256_DIGEST_LENGTH];
        SHA256_Final(in, &c);
        c = outer_;
        SHA256_Update(&c, in, sizeof in);
        SHA256_Final(out, &c);
        OPENSSL_cleanse(&c, sizeof c);
    }

private:
    SHA256_CTX inner_;
    SHA256_CTX outer_;
};

} // namespace

std::string pinHash(const std::string& pin, const std::string& salt, int iterations) {
    if (iterations < 1)
        throw std::runtime_error("PIN hashing failed");
    // PBKDF2 with HMAC-SHA256, one block of 32 bytes.
    const Hmac hmac(pin);
    // The number of the output block, 1, as four big-endian bytes; PBKDF2 appends it to the salt
    // in the first round. The salt goes in as the characters of its string, not decoded from hex,
    // so hashes prepared elsewhere must do the same.
    const unsigned char block[4] = {0, 0, 0, 1};
    unsigned char u[SHA256_DIGEST_LENGTH];
    unsigned char out[SHA256_DIGEST_LENGTH];
    hmac.mac(reinterpret_cast<const unsigned char*>(salt.data()), salt.size(), block,
             sizeof block, u);
    std::memcpy(out, u, sizeof out);
    // The first round is done above, so iterations = 1 skips the loop and iterations = 3 gives U1
    // ^ U2 ^ U3, where each U is the MAC of the one before.
    for (int round = 1; round < iterations; ++round) {
        hmac.mac(u, sizeof u, nullptr, 0, u);
        for (std::size_t i = 0; i < sizeof out; ++i)
            out[i] ^= u[i];
    }
    const std::string result = hex(out, sizeof out);
    // Wiped after the hex copy is made, because out is the hash itself and u the last link of its
    // chain.
    OPENSSL_cleanse(u, sizeof u);
    OPENSSL_cleanse(out, sizeof out);
    return result;
}

} // namespace fb::server
