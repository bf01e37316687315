#pragma once

// A loopback HTTPS proxy in front of a server that can lose one answer: the request goes to
// the server, the server does it and answers, and the proxy cuts the client's connection
// instead of passing the answer on -- the failure of a connection lost after the server
// applied a change. Every other request and answer passes unchanged. Runs on the main thread's
// event loop (tests pump it with pumpUntil); the client trusts the proxy's own certificate.

#include <memory>
#include <string>
#include <vector>

namespace fb::test {

struct ProxiedRequest {
    std::string method;
    std::string target;
    std::string requestKey; // its Idempotency-Key, empty when it had none
    int status = 0;         // the server's answer
    bool dropped = false;   // the answer did not reach the client
};

class AnswerDroppingProxy {
public:
    // upstreamPort: the server's port on 127.0.0.1; upstreamCaPem: the certificate it is
    // trusted by.
    AnswerDroppingProxy(int upstreamPort, const std::string& upstreamCaPem);
    ~AnswerDroppingProxy();
    AnswerDroppingProxy(const AnswerDroppingProxy&) = delete;
    AnswerDroppingProxy& operator=(const AnswerDroppingProxy&) = delete;

    std::string host() const; // "127.0.0.1:<port>"
    std::string caFile() const;

    // The answer of the next request with that method whose target starts with the prefix is
    // lost (once).
    void loseNextAnswer(const std::string& method, const std::string& targetPrefix);
    bool armed() const;

    std::vector<ProxiedRequest> requests() const;
    // Requests with that method whose target starts with the prefix.
    std::vector<ProxiedRequest> requestsTo(const std::string& method,
                                           const std::string& targetPrefix) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace fb::test
