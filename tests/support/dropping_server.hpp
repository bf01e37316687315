#pragma once

// A loopback HTTPS server that reads each request completely and then closes the connection
// without answering: the failure of a connection lost just before the answer. It records every
// request it read, so a test can see whether a client sent one twice. Runs on the main thread's
// event loop; tests pump it with pumpUntil.

#include <memory>
#include <string>
#include <vector>

namespace fb::test {

struct DroppedRequest {
    std::string method;
    std::string target;
    std::string body;
};

class DroppingHttpsServer {
public:
    DroppingHttpsServer();
    ~DroppingHttpsServer();
    DroppingHttpsServer(const DroppingHttpsServer&) = delete;
    DroppingHttpsServer& operator=(const DroppingHttpsServer&) = delete;

    // "127.0.0.1:<port>"
    std::string host() const;
    std::string url(const std::string& path) const;
    std::string caFile() const;

    std::vector<DroppedRequest> requests() const;
    std::size_t count(const std::string& method, const std::string& target) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace fb::test
