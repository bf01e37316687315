#pragma once

// Keeps slow and greedy clients from holding workers. A connection has a bounded time from
// connecting to the end of its first request, and from the end of an answer to the end of its
// next request beyond the keep-alive wait (the server itself closes a connection idle that
// long); beyond its address's number of connections, connections that have had no answer yet
// are closed, the longest waiting first; and when all but a few workers are taken, so are those
// of them on a worker (a connection parked between requests holds none), so a few workers stay
// free for clients that send whole requests. A phone that has been answered is never closed to
// make room: the pool is sized for the game. A connection is closed by shutting its socket down,
// which ends the worker's wait on it (or its parking) at once.
//
// The guard knows only the connections the workers hand it. A worker enters its socket before it
// reads from it and leaves before it closes it, so every socket the guard holds is open and
// belongs to that connection: the guard never touches a number another thread may have closed
// and reused.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fb::server {

struct GuardLimits {
    std::chrono::milliseconds requestRead{10000};
    // How long the server keeps an idle connection open between requests.
    std::chrono::milliseconds keepAlive{30000};
    int maxPerAddress = 500;
    int workers = 508;
    int reservedWorkers = 8;
    // A new connection is not closed to make room before its first request can have come.
    std::chrono::milliseconds grace{250};
    std::chrono::milliseconds scanInterval{100};
};

class ConnectionGuard {
public:
    explicit ConnectionGuard(GuardLimits limits);
    ~ConnectionGuard();
    ConnectionGuard(const ConnectionGuard&) = delete;
    ConnectionGuard& operator=(const ConnectionGuard&) = delete;

    // Watches the connections entered from now on.
    void start();
    // No connection enters any more; those waiting for a request are shut down at once and those
    // inside one are told to end after their answer.
    void stop();

    // Called by the worker that owns the socket, in this order, for one connection.
    // entered: false when the guard is stopping (the worker closes the socket at once).
    bool entered(int socket, const std::string& address);
    // Its request has been read whole and is being handled.
    void requestStarted(int socket);
    // Back to waiting for its next request; `answered` when an answer was written. False when
    // the connection is to end now.
    bool requestFinished(int socket, bool answered);
    // The connection waits for its next request without a worker (true), or is back on one.
    void parked(int socket, bool parked);
    // Before the worker closes the socket: the guard lets go of the number.
    void left(int socket);

    // Connections held right now (for tests and the load driver).
    int open() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Conn {
        std::string address;
        Clock::time_point waitingSince; // for its next request
        bool busy = false;
        bool answered = false; // it has had an answer: a known phone
        bool shut = false;     // shut down; its worker is on its way out
        bool parked = false;   // waiting without a worker
    };

    void run();
    void endThread();
    // One look at the connections: which to close, and closing them. Under the lock.
    void scan(Clock::time_point now);
    void closeOverdue(Clock::time_point now, std::vector<int>& closing) const;
    // Connections that may be closed to make room, the longest waiting first; with
    // `holdingWorkers`, only those on a worker.
    std::vector<std::pair<Clock::time_point, int>> fresh(Clock::time_point now,
                                                         bool holdingWorkers) const;
    void closeExcessPerAddress(Clock::time_point now, std::vector<int>& closing) const;
    void closeForFreeWorkers(Clock::time_point now, std::vector<int>& closing) const;
    void shutDown(int socket, Conn& c);

    GuardLimits limits_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool stopThread_ = false;
    std::map<int, Conn> conns_; // by socket, each open until its worker leaves
    std::map<std::string, int> perAddress_; // connections not shut down, by address
    int live_ = 0;                            // connections not shut down
};

} // namespace fb::server
