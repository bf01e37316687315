#pragma once

// The server's workers, and a watch over idle connections that holds none of them. A phone keeps
// its connection open between its requests; were the worker to wait on it, every idle phone
// would hold a thread, and a phone's next request could wait behind other phones' idle
// connections until they timed out. Instead, a worker that finds no request on its connection
// parks it here: one thread watches every parked socket and hands the connection back to a
// worker once bytes (or the peer's close) arrive, or ends it when it has been idle too long.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace fb::server {

class ServingPool final : public httplib::TaskQueue {
public:
    using Clock = std::chrono::steady_clock;

    explicit ServingPool(std::size_t workers);
    ~ServingPool() override;
    ServingPool(const ServingPool&) = delete;
    ServingPool& operator=(const ServingPool&) = delete;

    void enqueue(std::function<void()> fn) override;
    // Ends the parked connections, then runs the jobs still queued and ends the workers.
    void shutdown() override;

    // Watches the socket without a worker. Exactly one of the two runs, once: `resume` on a
    // worker when the socket has bytes or its peer closed, `expire` on the watching thread at
    // the deadline or when the pool shuts down (at once when it is shutting down already). The
    // socket stays open until one of them closes it.
    void park(int socket, Clock::time_point deadline, std::function<void()> resume,
              std::function<void()> expire);

    // Connections parked right now (for tests).
    std::size_t parked() const;
    // Whether many workers wait for a job: a connection may then keep its worker for a moment
    // to see whether its next request follows at once, which costs less than parking it.
    bool manyIdle() const { return idle_.load() * 8 > static_cast<int>(workers_.size()); }

private:
    struct Parked {
        Clock::time_point deadline;
        std::function<void()> resume;
        std::function<void()> expire;
    };

    void work();
    void watch();
    void stopWatching();

    std::vector<std::thread> workers_;
    std::deque<std::function<void()>> jobs_;
    std::mutex jobsMutex_;
    std::condition_variable jobReady_;
    bool shutdown_ = false;
    std::atomic<int> idle_{0}; // workers waiting for a job

    int epoll_ = -1;
    int wake_ = -1; // an eventfd that ends the watcher's wait
    std::thread watcher_;
    mutable std::mutex parkedMutex_;
    std::map<int, Parked> parked_; // by socket
    bool watching_ = true;
};

} // namespace fb::server
