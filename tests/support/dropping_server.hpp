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
    std::size_t size = 0; // bytes of the whole request
};

class DroppingHttpsServer {
public:
    // answered: how many requests of each connection get a short 200 answer (and keep the
    // connection open) before the next one is read and dropped.
    explicit DroppingHttpsServer(int answered = 0);
    ~DroppingHttpsServer();
    DroppingHttpsServer(const DroppingHttpsServer&) = delete;
    DroppingHttpsServer& operator=(const DroppingHttpsServer&) = delete;

    // "127.0.0.1:<port>"
    std::string host() const;
    std::string url(const std::string& path) const;
    std::string caFile() const;

    std::vector<DroppedRequest> requests() const;
    std::size_t count(const std::string& method, const std::string& target) const;
    // Connections accepted so far, and those of them the client closed.
    int connections() const;
    int closedByClient() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace fb::test
