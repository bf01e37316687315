#pragma once

// What the load driver's phases share: one phone's connection to the reference server (plain
// HTTP on loopback, from a chosen address), the tallies they print, and the world's logins.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace load {

using Clock = std::chrono::steady_clock;

inline const char* kPin = "4321";

inline double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Player i of the driver's world and its character.
inline int playerPk(int i) {
    return 1000 + i;
}
inline int characterPk(int i) {
    return 100000 + i;
}
inline std::string loginBody(int i) {
    return R"({"pk":)" + std::to_string(playerPk(i)) + R"(,"password":")" + kPin + "\"}";
}

// One keep-alive connection, plain HTTP, from a chosen loopback address. A request may be sent
// and its answer read later, so that one phone can have requests on several connections at once.
class Phone {
public:
    Phone() = default;
    Phone(const Phone&) = delete;
    Phone& operator=(const Phone&) = delete;
    ~Phone() { close(); }

    bool open(const std::string& from, int port) {
        close();
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in src{};
        src.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &src.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0)
            return false;
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    bool isOpen() const { return fd_ >= 0; }
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // The status; 0 when the connection was closed or reset without an answer, or none came
    // within the wait.
    int request(const std::string& method, const std::string& path, const std::string& body) {
        return send(method, path, body) ? readAnswer() : 0;
    }
    bool send(const std::string& method, const std::string& path, const std::string& body) {
        std::string req = method + " " + path + " HTTP/1.1\r\nHost: bench\r\n";
        if (!cookie.empty())
            req += "Cookie: django_vellum_ssid=" + cookie + "\r\n";
        if (method != "GET")
            req +=
                "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n";
        req += "\r\n" + body;
        return fd_ >= 0 &&
               ::send(fd_, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size());
    }
    int readAnswer(int waitMs = 30000) {
        std::string in;
        char buf[16384];
        const auto until = Clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            const auto end = in.find("\r\n\r\n");
            if (end != std::string::npos) {
                const auto cl = in.find("Content-Length: ");
                const std::size_t n = cl == std::string::npos ? 0 : std::stoul(in.substr(cl + 16));
                if (in.size() >= end + 4 + n) {
                    answer = in.substr(end + 4, n);
                    const auto c = in.find("django_vellum_ssid=");
                    if (c != std::string::npos && c < end)
                        cookie = in.substr(c + 19, in.find(';', c) - c - 19);
                    const int status = std::stoi(in.substr(9, 3));
                    // The server ends the connection after this answer (its keep-alive count).
                    const auto close = in.find("Connection: close");
                    if (close != std::string::npos && close < end)
                        this->close();
                    return status;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - Clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return 0;
            const ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
            if (got <= 0)
                return 0;
            in.append(buf, static_cast<std::size_t>(got));
        }
    }

    std::string answer;
    std::string cookie; // the session, sent with every request

private:
    int fd_ = -1;
};

inline double quantile(std::vector<double> v, double q) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

// Requests and their times. `cut`: requests sent whose connection ended (or stayed silent)
// with no answer; `failed`: those that got none on one retry either, and answers of 429 or 5xx.
struct Tally {
    std::mutex m;
    std::vector<double> ms;
    long refused = 0, cut = 0, failed = 0, answered = 0;
};

// The keep-alive and polling phases (load_keepalive.cpp).
struct KeepAliveOptions {
    int clients = 200;
    double seconds = 20;
};
void keepAlivePhase(int port, const KeepAliveOptions& o);

struct PollingOptions {
    int phones = 300;
    double seconds = 60;
    double every = 5; // seconds between two polls of a phone
};
void pollingPhase(int port, int players, const PollingOptions& o);

} // namespace load
