#include "server/conn_guard.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <set>
#include <unistd.h>
#include <vector>

namespace fb::server {

namespace {

int portOf(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    if (a.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return -1;
}

// The peer of a connected TCP socket on the local port, written as the HTTP layer writes it.
bool peerOf(int fd, int localPort, std::pair<std::string, int>& out) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
        return false;
    sockaddr_storage local{}, peer{};
    socklen_t len = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 ||
        portOf(local) != localPort)
        return false;
    len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0)
        return false; // the listening socket, or one already shut down
    char host[NI_MAXHOST];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&peer), len, host, sizeof host, nullptr, 0,
                      NI_NUMERICHOST) != 0)
        return false;
    out = {host, portOf(peer)};
    return true;
}

} // namespace

ConnectionGuard::ConnectionGuard(GuardLimits limits) : limits_(limits) {}

ConnectionGuard::~ConnectionGuard() {
    stop();
}

void ConnectionGuard::start(int localPort) {
    stop();
    localPort_ = localPort;
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

void ConnectionGuard::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    std::lock_guard lock(mutex_);
    conns_.clear();
    busy_.clear();
    finished_.clear();
}

void ConnectionGuard::requestStarted(const std::string& address, int port) {
    std::lock_guard lock(mutex_);
    busy_[{address, port}] = true;
}

void ConnectionGuard::requestFinished(const std::string& address, int port) {
    std::lock_guard lock(mutex_);
    busy_.erase({address, port});
    finished_[{address, port}] = std::chrono::steady_clock::now();
}

void ConnectionGuard::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        scan();
        lock.lock();
        wake_.wait_for(lock, limits_.scanInterval, [this] { return stopping_; });
    }
}

std::vector<std::pair<int, ConnectionGuard::Peer>> ConnectionGuard::openSockets() const {
    // The sockets open right now: the server's connections are among them.
    std::vector<std::pair<int, Peer>> open;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(d)) {
            char* end = nullptr;
            const long fd = std::strtol(e->d_name, &end, 10);
            if (end == e->d_name || *end != '\0' || fd == ::dirfd(d))
                continue;
            Peer peer;
            if (peerOf(static_cast<int>(fd), localPort_, peer))
                open.emplace_back(static_cast<int>(fd), std::move(peer));
        }
        ::closedir(d);
    }
    return open;
}

void ConnectionGuard::refresh(std::vector<std::pair<int, Peer>> open, Clock::time_point now) {
    std::map<int, Conn> seen;
    std::map<int, Peer> stillShut;
    for (auto& [fd, peer] : open) {
        if (auto s = shut_.find(fd); s != shut_.end() && s->second == peer) {
            stillShut.emplace(fd, peer); // on its way out; it holds nothing any more
            continue;
        }
        Conn c;
        auto old = conns_.find(fd);
        if (old != conns_.end() && old->second.peer == peer)
            c = old->second;
        else
            c = Conn{peer, now, false};
        c.busy = busy_.count(peer) > 0;
        if (auto f = finished_.find(peer); f != finished_.end()) {
            c.waitingSince = std::max(c.waitingSince, f->second);
            c.answered = true;
        }
        seen.emplace(fd, c);
    }
    conns_ = std::move(seen);
    shut_ = std::move(stillShut);
    // Forget peers whose connections are gone.
    std::set<Peer> live;
    for (const auto& [fd, c] : conns_)
        live.insert(c.peer);
    std::erase_if(finished_, [&](const auto& e) { return !live.count(e.first); });
    // A request under way ends with its answer; only answers that never got written leave
    // entries behind, and those go once there are many.
    if (busy_.size() > 4096)
        std::erase_if(busy_, [&](const auto& e) { return !live.count(e.first); });
}

void ConnectionGuard::closeOverdue(Clock::time_point now, std::set<int>& closing) const {
    // Too long without a whole request; after an answer the keep-alive wait comes first.
    for (const auto& [fd, c] : conns_) {
        const auto bound =
            c.answered ? limits_.keepAlive + limits_.requestRead : limits_.requestRead;
        if (!c.busy && now - c.waitingSince > bound)
            closing.insert(fd);
    }
}

void ConnectionGuard::closeExcessPerAddress(std::set<int>& closing) const {
    // Too many from one address: connections that have had no answer yet go, the longest
    // waiting first; the phones already served keep theirs.
    std::map<std::string, std::vector<std::pair<Clock::time_point, int>>> fresh;
    std::map<std::string, int> perAddress;
    for (const auto& [fd, c] : conns_) {
        if (closing.count(fd))
            continue;
        ++perAddress[c.peer.first];
        if (!c.busy && !c.answered)
            fresh[c.peer.first].emplace_back(c.waitingSince, fd);
    }
    for (auto& [address, list] : fresh) {
        std::sort(list.begin(), list.end());
        int excess = perAddress[address] - limits_.maxPerAddress;
        for (std::size_t i = 0; excess > 0 && i < list.size(); ++i, --excess)
            closing.insert(list[i].second);
    }
}

void ConnectionGuard::closeForFreeWorkers(std::set<int>& closing) const {
    // Nearly every worker taken: connections that have had no answer yet go, the longest
    // waiting first (a trickling client before a phone that has just connected).
    int remaining = static_cast<int>(conns_.size() - closing.size());
    const int threshold = std::max(1, limits_.workers - limits_.reservedWorkers);
    if (remaining <= threshold)
        return;
    std::vector<std::pair<Clock::time_point, int>> fresh;
    for (const auto& [fd, c] : conns_)
        if (!c.busy && !c.answered && !closing.count(fd))
            fresh.emplace_back(c.waitingSince, fd);
    std::sort(fresh.begin(), fresh.end());
    for (std::size_t i = 0; remaining > threshold && i < fresh.size(); ++i, --remaining)
        closing.insert(fresh[i].second);
}

void ConnectionGuard::shutDown(const std::set<int>& closing) {
    for (int fd : closing) {
        // Still the same connection? A socket number can be reused at any moment.
        Peer peer;
        if (peerOf(fd, localPort_, peer) && peer == conns_[fd].peer) {
            ::shutdown(fd, SHUT_RDWR);
            shut_.emplace(fd, peer);
        }
        conns_.erase(fd);
    }
}

void ConnectionGuard::scan() {
    auto open = openSockets();
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    refresh(std::move(open), now);
    std::set<int> closing;
    closeOverdue(now, closing);
    closeExcessPerAddress(closing);
    closeForFreeWorkers(closing);
    shutDown(closing);
}

} // namespace fb::server
