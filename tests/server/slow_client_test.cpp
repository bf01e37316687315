// Clients that trickle their requests in must not keep everyone else out. Loopback only, and
// every loop here ends within a few seconds.

#include "harness.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace fb::server::test {
namespace {

using Clock = std::chrono::steady_clock;

int connectLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when the server closed the connection (or reset it) within the time.
bool closedByServer(int fd, std::chrono::milliseconds within) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(within.count())) <= 0)
        return false;
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

// One header byte at a time, a byte every 200 ms, for at most `lifetime` (or, when `silent`,
// nothing at all: over TLS, a handshake that never comes); returns how long the server let it
// go on.
Clock::duration trickle(int port, Clock::duration lifetime, bool silent) {
    const auto start = Clock::now();
    int fd = connectLoopback(port);
    if (fd < 0)
        return Clock::duration::zero();
    const std::string head = "GET /api/character/feature-types/ HTTP/1.1\r\nX-Slow: ";
    std::size_t i = 0;
    while (Clock::now() - start < lifetime) {
        const char c = i < head.size() ? head[i] : 'a';
        ++i;
        if ((!silent && ::send(fd, &c, 1, MSG_NOSIGNAL) != 1) ||
            closedByServer(fd, std::chrono::milliseconds(200)))
            break;
    }
    ::close(fd);
    return Clock::now() - start;
}

TEST(ServerSlowClients, TricklingClientsDoNotStopANormalRequest) {
    struct Case {
        const char* name;
        int maxPerAddress;
        int readTimeoutMs;
        bool allCutWithinTheReadBound;
        bool tls;
    };
    // Each bound alone must keep a worker for the normal client: the per-address cap with the
    // read deadline, and the reserve of free workers when neither of them acts in time. Over
    // TLS the slow clients never finish their handshake.
    for (const Case& k : {Case{"cap and deadline", 4, 1500, true, false},
                          Case{"reserved workers", 100, 60000, false, false},
                          Case{"TLS: cap and deadline", 4, 1500, true, true},
                          Case{"TLS: reserved workers", 100, 60000, false, true}}) {
        SCOPED_TRACE(k.name);
        Config c = DemoServer::config();
        c.plainHttp = !k.tls;
        c.maxPhones = 6; // 8 workers
        c.reservedWorkers = 2;
        c.maxConnectionsPerAddress = k.maxPerAddress;
        c.requestReadTimeoutMs = k.readTimeoutMs;
        Server server(c);
        server.start();

        constexpr int kSlow = 12;
        const auto lifetime = std::chrono::seconds(5);
        std::vector<Clock::duration> lasted(kSlow);
        std::vector<std::thread> slow;
        for (int i = 0; i < kSlow; ++i)
            slow.emplace_back([&, i] { lasted[i] = trickle(server.port(), lifetime, k.tls); });
        std::this_thread::sleep_for(std::chrono::milliseconds(400)); // all of them connected

        // A normal client meanwhile: its answer comes in good time.
        Api normal(server);
        const auto asked = Clock::now();
        const Answer r = normal.get("/api/character/feature-types/");
        const auto waited = Clock::now() - asked;
        for (auto& t : slow)
            t.join();

        EXPECT_EQ(r.status, 401) << "no answer while slow clients were connected";
        EXPECT_LT(waited, std::chrono::seconds(2));
        if (k.allCutWithinTheReadBound) {
            for (int i = 0; i < kSlow; ++i)
                EXPECT_LT(lasted[i], std::chrono::milliseconds(k.readTimeoutMs + 1500)) << i;
        }
    }
}

// Sends one whole request on the connection and reads its answer; the status, or 0 when the
// connection was closed instead.
int askOnce(int fd) {
    const std::string req = "GET /api/character/feature-types/ HTTP/1.1\r\nHost: x\r\n\r\n";
    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size()))
        return 0;
    std::string in;
    char buf[4096];
    for (;;) {
        const auto end = in.find("\r\n\r\n");
        if (end != std::string::npos) {
            const auto cl = in.find("Content-Length: ");
            const std::size_t length = cl == std::string::npos ? 0 : std::stoul(in.substr(cl + 16));
            if (in.size() >= end + 4 + length)
                return std::stoi(in.substr(9, 3));
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 3000) <= 0)
            return 0;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return 0;
        in.append(buf, static_cast<std::size_t>(n));
    }
}

TEST(ServerSlowClients, APhoneThatHasBeenAnsweredKeepsItsConnection) {
    // More answered keep-alive connections than the pool keeps free for newcomers, and more than
    // one address may open: none of them is closed to make room, each is answered again on the
    // connection it has.
    Config c = DemoServer::config();
    c.maxPhones = 4; // 6 workers, 2 of them kept free
    c.reservedWorkers = 2;
    c.maxConnectionsPerAddress = 3;
    Server server(c);
    server.start();
    std::vector<int> phones;
    for (int i = 0; i < 5; ++i) {
        phones.push_back(connectLoopback(server.port()));
        ASSERT_EQ(askOnce(phones.back()), 401) << i;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(800)); // the guard looks several times
    for (std::size_t i = 0; i < phones.size(); ++i) {
        EXPECT_FALSE(closedByServer(phones[i], std::chrono::milliseconds(0))) << i;
        EXPECT_EQ(askOnce(phones[i]), 401) << i;
        ::close(phones[i]);
    }
}

TEST(ServerSlowClients, IdleKeepAliveConnectionsBeyondThePoolHoldNoWorker) {
    // Three times as many phones as workers, each keeping its connection open and idle between
    // its requests as the app does: every request is answered at once, on the connection it came
    // on, and none waits for another phone's connection to time out.
    Config c = DemoServer::config();
    c.maxPhones = 2; // 3 workers
    c.reservedWorkers = 1;
    c.maxConnectionsPerAddress = 20;
    Server server(c);
    server.start();
    std::vector<int> phones;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 9; ++i) {
            if (round == 0)
                phones.push_back(connectLoopback(server.port()));
            const auto asked = Clock::now();
            ASSERT_EQ(askOnce(phones[static_cast<std::size_t>(i)]), 401)
                << "phone " << i << ", request " << round + 1 << ": no answer";
            EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1)) << i;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // all of them idle
    }
    for (int fd : phones)
        ::close(fd);
}

TEST(ServerSlowClients, AnIdleConnectionEndsAfterTheKeepAliveWaitOrWhenTheServerStops) {
    Config c = DemoServer::config();
    c.keepAliveSeconds = 2;
    Server server(c);
    server.start();
    const int idle = connectLoopback(server.port());
    const int atStop = connectLoopback(server.port());
    ASSERT_EQ(askOnce(idle), 401);
    ASSERT_EQ(askOnce(atStop), 401);
    EXPECT_FALSE(closedByServer(idle, std::chrono::milliseconds(1000))) << "closed before its time";
    ASSERT_EQ(askOnce(atStop), 401);
    EXPECT_TRUE(closedByServer(idle, std::chrono::milliseconds(1800)));
    ASSERT_EQ(askOnce(atStop), 401) << "a connection in use is kept";
    const auto stopping = Clock::now();
    server.stop();
    EXPECT_LT(Clock::now() - stopping, std::chrono::seconds(1));
    EXPECT_TRUE(closedByServer(atStop, std::chrono::milliseconds(0)));
    ::close(idle);
    ::close(atStop);
}

} // namespace
} // namespace fb::server::test
