#pragma once

// Random tokens and hashes for PINs and sessions.

#include <cstddef>
#include <string>

namespace fb::server {

// So many random bytes, as lower-case hex.
std::string randomHex(std::size_t bytes);
std::string sha256Hex(const std::string& s);
// PBKDF2-SHA256 of the PIN, 32 bytes as hex.
std::string pinHash(const std::string& pin, const std::string& salt, int iterations);

} // namespace fb::server
