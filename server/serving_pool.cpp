/*
 * Runs queued jobs on a fixed set of worker threads and keeps waiting sockets in an epoll set,
 * where they occupy no worker. A parked socket leaves the set when it has input or its peer hangs
 * up, which queues its resume callback as a job, or when its deadline passes, which runs its
 * expire callback. The parked sockets are guarded by parkedMutex_ and the job queue by jobsMutex_;
 * callbacks and jobs run with neither held.
 */
#include "server/serving_pool.hpp"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace fb::server {

namespace {

// The watcher looks at the deadlines at least this often.
constexpr auto kDeadlineStep = std::chrono::milliseconds(200);

} // namespace

ServingPool::ServingPool(std::size_t workers) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_ < 0 || wake_ < 0)
        throw std::runtime_error("cannot watch idle connections");
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = wake_;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &e);
    watcher_ = std::thread([this] { watch(); });
    workers_.reserve(workers);
    // At least one worker starts even when 0 is asked for, or queued jobs would never run.
    for (std::size_t i = 0; i < std::max<std::size_t>(workers, 1); ++i)
        workers_.emplace_back([this] { work(); });
}

ServingPool::~ServingPool() {
    shutdown();
    ::close(epoll_);
    ::close(wake_);
}

void ServingPool::enqueue(std::function<void()> fn) {
    {
        std::lock_guard lock(jobsMutex_);
        jobs_.push_back(std::move(fn));
    }
    jobReady_.notify_one();
}

// The watcher ends before the workers are told to: what it resumed last is then already queued and
// still gets run. A repeated call, as from the destructor, finds nothing left to join.
void ServingPool::shutdown() {
    stopWatching();
    {
        std::lock_guard lock(jobsMutex_);
        shutdown_ = true;
    }
    jobReady_.notify_all();
    for (auto& t : workers_)
        if (t.joinable())
            t.join();
}

void ServingPool::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(jobsMutex_);
            ++idle_;
            jobReady_.wait(lock, [&] { return shutdown_ || !jobs_.empty(); });
            --idle_;
            // Empty here means shutdown. Jobs still queued are run first: with three waiting, the
            // workers finish all three before they exit.
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

// Exactly one of the two callbacks is used. If watching has stopped or epoll refuses the socket,
// expire runs at once on the caller's thread.
void ServingPool::park(int socket, Clock::time_point deadline, std::function<void()> resume,
                       std::function<void()> expire) {
    {
        std::lock_guard lock(parkedMutex_);
        if (watching_) {
            parked_[socket] = Parked{deadline, std::move(resume), std::move(expire)};
            // Once: the socket leaves the watch before its connection goes back to a worker.
            epoll_event e{};
            // Input that came before this call is not missed, since epoll reports a socket that is
            // already readable.
            e.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
            e.data.fd = socket;
            if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, socket, &e) == 0)
                return;
            expire = std::move(parked_[socket].expire);
            parked_.erase(socket);
        }
    }
    expire();
}

std::size_t ServingPool::parked() const {
    std::lock_guard lock(parkedMutex_);
    return parked_.size();
}

void ServingPool::watch() {
    std::vector<epoll_event> events(256);
    for (;;) {
        const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()),
                                   static_cast<int>(kDeadlineStep.count()));
        // An interrupted wait gives n = -1: the event loop below is skipped, but deadlines are
        // still checked.
        if (n < 0 && errno != EINTR)
            return;
        std::vector<std::function<void()>> resumed, expired;
        {
            std::lock_guard lock(parkedMutex_);
            if (!watching_)
                return;
            for (int i = 0; i < n; ++i) {
                const int fd = events[static_cast<std::size_t>(i)].data.fd;
                if (fd == wake_)
                    continue;
                auto p = parked_.find(fd);
                if (p == parked_.end())
                    continue;
                ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
                resumed.push_back(std::move(p->second.resume));
                parked_.erase(p);
            }
            const auto now = Clock::now();
            // Events were handled first, so a socket with input in this round is resumed even if
            // its deadline has passed. A deadline 10 ms after this check may be noticed some 190
            // ms late.
            for (auto p = parked_.begin(); p != parked_.end();) {
                if (p->second.deadline > now) {
                    ++p;
                    continue;
                }
                ::epoll_ctl(epoll_, EPOLL_CTL_DEL, p->first, nullptr);
                expired.push_back(std::move(p->second.expire));
                p = parked_.erase(p);
            }
        }
        for (auto& r : resumed)
            enqueue(std::move(r));
        for (auto& e : expired)
            e();
    }
}

void ServingPool::stopWatching() {
    std::map<int, Parked> left;
    {
        std::lock_guard lock(parkedMutex_);
        if (!watching_)
            return;
        watching_ = false;
        for (const auto& [fd, p] : parked_)
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        left.swap(parked_);
    }
    // Wakes the watcher at once instead of at its next step; watching_ is already false by then,
    // so it returns.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto w = ::write(wake_, &one, sizeof one);
    if (watcher_.joinable())
        watcher_.join();
    for (auto& [fd, p] : left)
        p.expire();
}

} // namespace fb::server
