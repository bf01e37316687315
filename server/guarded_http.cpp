#include "server/guarded_http.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <type_traits>
#include <unistd.h>

namespace fb::server {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

// How long a connection keeps its worker after an answer while workers are to spare.
constexpr microseconds kLinger{20000};

struct Timeouts {
    microseconds read;
    microseconds write;
};

// Waits for the events on the socket: > 0 ready, 0 time out, < 0 an error.
int waitFor(int sock, short events, microseconds wait) {
    const auto until = Clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        pollfd p{sock, events, 0};
        const int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (r >= 0 || errno != EINTR)
            return r;
    }
}

struct Peer {
    std::string ip;
    int port = -1;
};

// An address as the HTTP layer writes it.
void hostAndPort(const sockaddr_storage& a, socklen_t len, std::string& ip, int& port) {
    char host[NI_MAXHOST];
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&a), len, host, sizeof host, nullptr, 0,
                      NI_NUMERICHOST) == 0)
        ip = host;
    if (a.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    else if (a.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
}

// One connection's bytes, read through a buffer (the request reader takes a byte at a time).
// It tells the guard when the request in hand has been read whole: at the end of its body.
class ConnStream : public httplib::Stream {
public:
    ConnStream(int sock, const Peer& peer, Timeouts t, ConnectionGuard& guard)
        : sock_(sock), t_(t), guard_(guard), peer_(peer) {}

    bool is_readable() const override { return off_ < end_ || ready(t_.read); }
    bool is_writable() const override { return waitFor(sock_, POLLOUT, t_.write) > 0; }

    ssize_t read(char* ptr, size_t size) override {
        ssize_t n = 0;
        if (off_ < end_) {
            n = static_cast<ssize_t>(std::min(size, end_ - off_));
            std::memcpy(ptr, buf_.data() + off_, static_cast<size_t>(n));
            off_ += static_cast<size_t>(n);
        } else {
            if (!ready(t_.read))
                return -1;
            if (size >= buf_.size()) {
                n = receive(ptr, size);
            } else {
                const ssize_t got = receive(buf_.data(), buf_.size());
                if (got <= 0)
                    return got;
                n = std::min(static_cast<ssize_t>(size), got);
                std::memcpy(ptr, buf_.data(), static_cast<size_t>(n));
                off_ = static_cast<size_t>(n);
                end_ = static_cast<size_t>(got);
            }
        }
        if (n > 0 && bodyLeft_ > 0) {
            bodyLeft_ -= std::min(bodyLeft_, static_cast<std::uint64_t>(n));
            if (bodyLeft_ == 0)
                guard_.requestStarted(sock_);
        }
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = peer_.ip;
        port = peer_.port;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            hostAndPort(a, len, ip, port);
    }
    socket_t socket() const override { return sock_; }

    // The first byte of the next request, within the wait.
    bool waitForRequest(microseconds wait) const { return off_ < end_ || ready(wait); }

    // The request's head has been read: it is in hand once its body (if the library reads one)
    // has been read too.
    void headRead(const httplib::Request& req) {
        const auto& m = req.method;
        const bool body = m == "POST" || m == "PUT" || m == "PATCH" || m == "PRI" ||
                          (m == "DELETE" && req.has_header("Content-Length"));
        const bool chunked = req.get_header_value("Transfer-Encoding").find("chunked") !=
                             std::string::npos;
        bodyLeft_ = body && !chunked ? req.get_header_value<std::uint64_t>("Content-Length") : 0;
        if (bodyLeft_ == 0)
            guard_.requestStarted(sock_);
    }

protected:
    // Bytes to receive within the wait.
    virtual bool ready(microseconds wait) const = 0;
    virtual ssize_t receive(char* ptr, size_t size) = 0;

    const int sock_;
    const Timeouts t_;

private:
    ConnectionGuard& guard_;
    const Peer peer_;
    std::array<char, 4096> buf_{};
    size_t off_ = 0;
    size_t end_ = 0;
    std::uint64_t bodyLeft_ = 0;
};

class PlainStream final : public ConnStream {
public:
    using ConnStream::ConnStream;

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable())
            return -1;
        ssize_t n;
        do
            n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }

private:
    bool ready(microseconds wait) const override { return waitFor(sock_, POLLIN, wait) > 0; }
    ssize_t receive(char* ptr, size_t size) override {
        ssize_t n;
        do
            n = ::recv(sock_, ptr, size, 0);
        while (n < 0 && errno == EINTR);
        return n;
    }
};

// What a TLS call that could not finish waits for: 0 when it failed for good.
short tlsWaitsFor(SSL* ssl, int result) {
    switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ:
        return POLLIN;
    case SSL_ERROR_WANT_WRITE:
        return POLLOUT;
    default:
        return 0;
    }
}

// TLS over the socket, which is non-blocking: every wait is a poll with its time out.
class TlsStream final : public ConnStream {
public:
    TlsStream(int sock, SSL* ssl, const Peer& peer, Timeouts t, ConnectionGuard& guard)
        : ConnStream(sock, peer, t, guard), ssl_(ssl) {}

    ssize_t write(const char* ptr, size_t size) override {
        const int n = static_cast<int>(std::min<size_t>(size, INT_MAX));
        return call(t_.write, [&] { return SSL_write(ssl_, ptr, n); });
    }

private:
    bool ready(microseconds wait) const override {
        return SSL_pending(ssl_) > 0 || waitFor(sock_, POLLIN, wait) > 0;
    }
    ssize_t receive(char* ptr, size_t size) override {
        const int n = static_cast<int>(std::min<size_t>(size, INT_MAX));
        return call(t_.read, [&] { return SSL_read(ssl_, ptr, n); });
    }

    // Repeats the call while it waits for the socket, up to the time out. 0: the peer closed.
    template <class F>
    ssize_t call(microseconds within, F f) {
        const auto until = Clock::now() + within;
        for (;;) {
            ERR_clear_error();
            const int r = f();
            if (r > 0)
                return r;
            if (SSL_get_error(ssl_, r) == SSL_ERROR_ZERO_RETURN)
                return 0;
            const short events = tlsWaitsFor(ssl_, r);
            const auto left = std::chrono::duration_cast<microseconds>(until - Clock::now());
            if (events == 0 || left.count() <= 0 || waitFor(sock_, events, left) <= 0)
                return -1;
        }
    }

    SSL* ssl_;
};

// The TLS handshake, each wait bounded by the read time out; nullptr when it failed.
SSL* acceptTls(int sock, SSL_CTX* ctx, microseconds wait) {
    const int flags = ::fcntl(sock, F_GETFL);
    if (flags < 0 || ::fcntl(sock, F_SETFL, flags | O_NONBLOCK) != 0)
        return nullptr;
    SSL* ssl = SSL_new(ctx);
    if (!ssl)
        return nullptr;
    if (SSL_set_fd(ssl, sock) == 1) {
        for (;;) {
            ERR_clear_error();
            const int r = SSL_accept(ssl);
            if (r == 1)
                return ssl;
            const short events = tlsWaitsFor(ssl, r);
            if (events == 0 || waitFor(sock, events, wait) <= 0)
                break;
        }
    }
    ERR_clear_error();
    SSL_free(ssl);
    return nullptr;
}

Timeouts timeoutsOf(time_t readSec, time_t readUsec, time_t writeSec, time_t writeUsec) {
    return {std::chrono::seconds(readSec) + microseconds(readUsec),
            std::chrono::seconds(writeSec) + microseconds(writeUsec)};
}

} // namespace

// One open connection, owned by one worker at a time or parked with the pool.
template <class Base>
struct GuardedServer<Base>::Connection {
    int sock = -1;
    SSL* ssl = nullptr;
    std::unique_ptr<ConnStream> strm;
    std::size_t requestsLeft = 0; // the library's keep-alive count
    bool answered = false;        // the last request was answered (TLS: close_notify then)
};

template <class Base>
bool GuardedServer<Base>::process_and_close_socket(socket_t sock) {
    constexpr bool tls = std::is_same_v<Base, httplib::SSLServer>;
    const Timeouts t = timeoutsOf(this->read_timeout_sec_, this->read_timeout_usec_,
                                  this->write_timeout_sec_, this->write_timeout_usec_);
    Peer peer;
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getpeername(sock, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        hostAndPort(a, len, peer.ip, peer.port);
    if (!guard_.entered(sock, peer.ip)) {
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return false;
    }
    auto c = std::make_shared<Connection>();
    c->sock = sock;
    c->requestsLeft = this->keep_alive_max_count_;
    if constexpr (tls) {
        c->ssl = acceptTls(sock, this->ssl_context(), t.read);
        if (c->ssl)
            c->strm = std::make_unique<TlsStream>(sock, c->ssl, peer, t, guard_);
    } else {
        c->strm = std::make_unique<PlainStream>(sock, peer, t, guard_);
    }
    if (!c->strm) {
        finish(*c);
        return false;
    }
    serve(c);
    return true;
}

template <class Base>
void GuardedServer<Base>::serve(const std::shared_ptr<Connection>& c) {
    // The library's keep-alive rules: requests while the server listens, up to the count, each
    // within the keep-alive wait of the last.
    while (c->requestsLeft > 0 && this->svr_sock_ != INVALID_SOCKET) {
        ServingPool* pool = pool_.load();
        if (!pool)
            break;
        // A client in a loop sends its next request at once: while workers are to spare, the
        // connection keeps its worker for a moment before it is parked.
        const auto linger = pool->manyIdle() ? kLinger : microseconds(0);
        if (!c->strm->waitForRequest(linger)) {
            guard_.parked(c->sock, true);
            pool->park(
                c->sock, Clock::now() + std::chrono::seconds(this->keep_alive_timeout_sec_),
                [this, c] {
                    guard_.parked(c->sock, false);
                    serve(c);
                },
                [this, c] { finish(*c); });
            return;
        }
        bool closed = false;
        c->answered = this->process_request(*c->strm, c->requestsLeft == 1, closed,
                                            [&](httplib::Request& req) {
                                                if (c->ssl)
                                                    req.ssl = c->ssl;
                                                c->strm->headRead(req);
                                            });
        --c->requestsLeft;
        if (!guard_.requestFinished(c->sock, c->answered) || !c->answered || closed)
            break;
    }
    finish(*c);
}

template <class Base>
void GuardedServer<Base>::finish(Connection& c) {
    if (c.ssl) {
        if (c.answered) {
            ERR_clear_error();
            SSL_shutdown(c.ssl); // close_notify, as far as the socket takes it now
        }
        ERR_clear_error();
        SSL_free(c.ssl);
        c.ssl = nullptr;
    }
    c.strm.reset();
    guard_.left(c.sock);
    ::shutdown(c.sock, SHUT_RDWR);
    ::close(c.sock);
}

template class GuardedServer<httplib::Server>;
template class GuardedServer<httplib::SSLServer>;

} // namespace fb::server
