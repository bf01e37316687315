#pragma once

// Keeps slow and greedy clients from holding workers. A connection has a bounded time from
// connecting to the end of its first request, and from the end of an answer to the end of its
// next request beyond the keep-alive wait (the server itself closes a connection idle that
// long); beyond its address's number of connections, and when all but a few workers are taken,
// connections that have had no answer yet are closed, the longest waiting first, so a few workers
// stay free for clients that send whole requests. A phone that has been answered is never closed to
// make room: the pool is sized for the game. A connection is closed by
// shutting its socket down, which ends the worker's wait on it at once.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fb::server {

struct GuardLimits {
    std::chrono::milliseconds requestRead{10000};
    // How long the server keeps an idle connection open between requests.
    std::chrono::milliseconds keepAlive{30000};
    int maxPerAddress = 500;
    int workers = 508;
    int reservedWorkers = 8;
    std::chrono::milliseconds scanInterval{100};
};

class ConnectionGuard {
public:
    explicit ConnectionGuard(GuardLimits limits);
    ~ConnectionGuard();
    ConnectionGuard(const ConnectionGuard&) = delete;
    ConnectionGuard& operator=(const ConnectionGuard&) = delete;

    // Watches the connections accepted on this local port.
    void start(int localPort);
    void stop();

    // A request of the connection from (address, port) has been read whole and is being
    // handled; its answer has been written.
    void requestStarted(const std::string& address, int port);
    void requestFinished(const std::string& address, int port);

private:
    using Peer = std::pair<std::string, int>;
    struct Conn {
        Peer peer;
        std::chrono::steady_clock::time_point waitingSince; // for its next request
        bool busy = false;
        bool answered = false; // it has had an answer: a known phone
    };

    using Clock = std::chrono::steady_clock;

    void run();
    // One look at the open connections: which to close, and closing them.
    void scan();
    std::vector<std::pair<int, Peer>> openSockets() const;
    void refresh(std::vector<std::pair<int, Peer>> open, Clock::time_point now);
    void closeOverdue(Clock::time_point now, std::set<int>& closing) const;
    void closeExcessPerAddress(std::set<int>& closing) const;
    void closeForFreeWorkers(std::set<int>& closing) const;
    void shutDown(const std::set<int>& closing);

    GuardLimits limits_;
    int localPort_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::map<int, Conn> conns_; // by socket
    std::map<int, Peer> shut_;  // shut down, not yet closed by their worker
    std::map<Peer, bool> busy_; // requests under way, by peer
    std::map<Peer, std::chrono::steady_clock::time_point> finished_; // last answers, by peer
};

} // namespace fb::server
