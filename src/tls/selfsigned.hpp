#pragma once

// Self-signed TLS certificates for loopback servers: the demo's embedded game server and the
// test servers. Not for anything reachable from outside the machine.

#include <string>
#include <vector>

namespace fb::tls {

struct CertificatePair {
    std::string certificatePem;
    std::string privateKeyPem;
};

// A fresh EC P-256 key and a certificate for it, valid from now for `days`, with the given DNS
// names and IP addresses as subject alternative names (the first DNS name is also the CN).
// Throws std::runtime_error when OpenSSL fails.
CertificatePair makeSelfSigned(const std::vector<std::string>& dnsNames = {"localhost"},
                               const std::vector<std::string>& ipAddresses = {"127.0.0.1"},
                               int days = 7);

// Writes text to path with mode 0600 (private keys) or 0644; throws on failure.
void writeFile(const std::string& path, const std::string& text, bool privateFile);

} // namespace fb::tls
