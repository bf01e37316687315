#include "server/conn_guard.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <utility>

namespace fb::server {

ConnectionGuard::ConnectionGuard(GuardLimits limits) : limits_(limits) {}

ConnectionGuard::~ConnectionGuard() {
    stop();
}

void ConnectionGuard::start() {
    endThread();
    std::lock_guard lock(mutex_);
    stopping_ = false;
    stopThread_ = false;
    thread_ = std::thread([this] { run(); });
}

void ConnectionGuard::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& [socket, c] : conns_)
            if (!c.busy && !c.shut)
                shutDown(socket, c);
    }
    endThread();
}

void ConnectionGuard::endThread() {
    {
        std::lock_guard lock(mutex_);
        stopThread_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool ConnectionGuard::entered(int socket, const std::string& address) {
    std::lock_guard lock(mutex_);
    if (stopping_)
        return false;
    conns_[socket] = Conn{address, Clock::now()};
    ++perAddress_[address];
    ++live_;
    return true;
}

void ConnectionGuard::requestStarted(int socket) {
    std::lock_guard lock(mutex_);
    if (auto c = conns_.find(socket); c != conns_.end())
        c->second.busy = true;
}

bool ConnectionGuard::requestFinished(int socket, bool answered) {
    std::lock_guard lock(mutex_);
    auto c = conns_.find(socket);
    if (c == conns_.end())
        return false;
    c->second.busy = false;
    c->second.answered = c->second.answered || answered;
    c->second.waitingSince = Clock::now();
    return !stopping_ && !c->second.shut;
}

void ConnectionGuard::parked(int socket, bool parked) {
    std::lock_guard lock(mutex_);
    if (auto c = conns_.find(socket); c != conns_.end())
        c->second.parked = parked;
}

void ConnectionGuard::left(int socket) {
    std::lock_guard lock(mutex_);
    auto c = conns_.find(socket);
    if (c == conns_.end())
        return;
    if (!c->second.shut) {
        if (--perAddress_[c->second.address] == 0)
            perAddress_.erase(c->second.address);
        --live_;
    }
    conns_.erase(c);
}

int ConnectionGuard::open() const {
    std::lock_guard lock(mutex_);
    return live_;
}

void ConnectionGuard::run() {
    std::unique_lock lock(mutex_);
    while (!stopThread_) {
        scan(Clock::now());
        wake_.wait_for(lock, limits_.scanInterval);
    }
}

void ConnectionGuard::closeOverdue(Clock::time_point now, std::vector<int>& closing) const {
    // Too long without a whole request; after an answer the keep-alive wait comes first.
    for (const auto& [socket, c] : conns_) {
        const auto bound =
            c.answered ? limits_.keepAlive + limits_.requestRead : limits_.requestRead;
        if (!c.shut && !c.busy && now - c.waitingSince > bound)
            closing.push_back(socket);
    }
}

std::vector<std::pair<ConnectionGuard::Clock::time_point, int>>
ConnectionGuard::fresh(Clock::time_point now, bool holdingWorkers) const {
    // No answer yet, no request in hand, and past the first moments of the connection.
    std::vector<std::pair<Clock::time_point, int>> list;
    for (const auto& [socket, c] : conns_)
        if (!c.shut && !c.busy && !c.answered && !(holdingWorkers && c.parked) &&
            now - c.waitingSince >= limits_.grace)
            list.emplace_back(c.waitingSince, socket);
    std::sort(list.begin(), list.end());
    return list;
}

void ConnectionGuard::closeExcessPerAddress(Clock::time_point now,
                                            std::vector<int>& closing) const {
    // Too many from one address: connections that have had no answer yet go, the longest
    // waiting first; the phones already served keep theirs.
    std::map<std::string, int> excess;
    for (const auto& [address, n] : perAddress_)
        if (n > limits_.maxPerAddress)
            excess[address] = n - limits_.maxPerAddress;
    if (excess.empty())
        return;
    for (const auto& [since, socket] : fresh(now, false)) {
        auto e = excess.find(conns_.at(socket).address);
        if (e != excess.end() && e->second > 0) {
            --e->second;
            closing.push_back(socket);
        }
    }
}

void ConnectionGuard::closeForFreeWorkers(Clock::time_point now, std::vector<int>& closing) const {
    // Nearly every worker taken: connections on a worker that have had no answer yet go, the
    // longest waiting first (a trickling client before a phone that has just connected). A
    // parked connection holds no worker.
    int remaining = 0;
    for (const auto& [socket, c] : conns_)
        remaining += !c.shut && !c.parked;
    const int threshold = std::max(1, limits_.workers - limits_.reservedWorkers);
    if (remaining <= threshold)
        return;
    for (const auto& [since, socket] : fresh(now, true)) {
        if (remaining-- <= threshold)
            break;
        closing.push_back(socket);
    }
}

void ConnectionGuard::shutDown(int socket, Conn& c) {
    // The worker has not left, so the number is still this connection's socket.
    ::shutdown(socket, SHUT_RDWR);
    c.shut = true;
    if (--perAddress_[c.address] == 0)
        perAddress_.erase(c.address);
    --live_;
}

void ConnectionGuard::scan(Clock::time_point now) {
    std::vector<int> closing;
    auto close = [&] {
        for (int socket : closing)
            shutDown(socket, conns_.at(socket));
        closing.clear();
    };
    closeOverdue(now, closing);
    close();
    closeExcessPerAddress(now, closing);
    close();
    closeForFreeWorkers(now, closing);
    close();
}

} // namespace fb::server
