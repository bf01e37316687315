// The connection guard's rules on socket pairs: the guard holds one end as a worker would, the
// test watches the other end for the guard's shutdown.

#include "server/conn_guard.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace fb::server::test {
namespace {

using namespace std::chrono_literals;

struct Pair {
    int served = -1; // the worker's end, entered into the guard
    int client = -1;
    Pair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            served = fds[0];
            client = fds[1];
        }
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;
    ~Pair() {
        ::close(served);
        ::close(client);
    }
    // The guard shut the worker's end down: the client reads the end of the stream.
    bool shut(std::chrono::milliseconds within = 0ms) const {
        pollfd p{client, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(within.count())) <= 0)
            return false;
        char c;
        return ::recv(client, &c, 1, MSG_DONTWAIT) == 0;
    }
};

GuardLimits quick() {
    GuardLimits l;
    l.requestRead = 10s;
    l.keepAlive = 10s;
    l.maxPerAddress = 100;
    l.workers = 100;
    l.reservedWorkers = 0;
    l.grace = 0ms;
    l.scanInterval = 10ms;
    return l;
}

TEST(ConnectionGuard, MakesRoomByClosingOnlyConnectionsWithNoAnswerYetTheLongestWaitingFirst) {
    // Each case enters connections in order (a few milliseconds apart), some of them answered
    // or inside a request, and names the ones the guard closes.
    struct Conn {
        const char* address;
        bool answered;
        bool busy;
        bool parked = false; // waiting for its request without a worker
    };
    struct Case {
        const char* name;
        int maxPerAddress;
        int workers;
        std::vector<Conn> conns;
        std::vector<bool> closed;
    };
    const Case cases[] = {
        {"one address over its limit: the oldest fresh ones go, answered and busy ones stay",
         3,
         100,
         {{"a", true, false}, {"a", false, false}, {"a", false, true}, {"a", false, false},
          {"b", false, false}, {"a", false, false}},
         {false, true, false, true, false, false}},
        {"all but the reserve taken: the oldest fresh ones go until the reserve is free",
         100,
         4, // 3 may be open
         {{"a", true, false}, {"b", false, false}, {"c", true, false}, {"d", false, false},
          {"e", false, false}},
         {false, true, false, true, false}},
        {"all but the reserve on workers: parked connections hold none, so they neither count "
         "nor go",
         100,
         4, // 3 may be on workers
         {{"a", false, false, true}, {"b", false, false, true}, {"c", false, false},
          {"d", false, false}, {"e", false, false}, {"f", false, false}},
         {false, false, true, false, false, false}},
        {"one address over its limit: a parked connection with no answer goes like any other",
         2,
         100,
         {{"a", false, false, true}, {"a", false, false}, {"a", false, false}},
         {true, false, false}},
        {"nothing but answered phones: none is closed, however many",
         1,
         2,
         {{"a", true, false}, {"a", true, false}, {"a", true, false}, {"b", true, false}},
         {false, false, false, false}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GuardLimits l = quick();
        l.maxPerAddress = k.maxPerAddress;
        l.workers = k.workers;
        l.reservedWorkers = 1;
        ConnectionGuard guard(l);
        std::vector<Pair> pairs(k.conns.size());
        // Entered before the guard watches, so it judges them all at once.
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            ASSERT_TRUE(guard.entered(pairs[i].served, k.conns[i].address));
            if (k.conns[i].answered || k.conns[i].busy)
                guard.requestStarted(pairs[i].served);
            if (k.conns[i].answered) {
                EXPECT_TRUE(guard.requestFinished(pairs[i].served, true));
            }
            if (k.conns[i].parked)
                guard.parked(pairs[i].served, true);
            std::this_thread::sleep_for(2ms);
        }
        guard.start();
        std::this_thread::sleep_for(100ms);
        for (std::size_t i = 0; i < pairs.size(); ++i)
            EXPECT_EQ(pairs[i].shut(), k.closed[i]) << i;
        guard.stop();
    }
}

TEST(ConnectionGuard, ClosesConnectionsThatTakeTooLongForARequest) {
    GuardLimits l = quick();
    l.requestRead = 150ms;
    l.keepAlive = 300ms;
    ConnectionGuard guard(l);
    guard.start();
    Pair fresh, busy, answered;
    ASSERT_TRUE(guard.entered(fresh.served, "a"));
    ASSERT_TRUE(guard.entered(busy.served, "a"));
    ASSERT_TRUE(guard.entered(answered.served, "a"));
    guard.requestStarted(busy.served);
    guard.requestStarted(answered.served);
    EXPECT_TRUE(guard.requestFinished(answered.served, true));

    EXPECT_TRUE(fresh.shut(1s)) << "no request within its bound";
    EXPECT_FALSE(answered.shut()) << "an answered connection waits for the keep-alive first";
    EXPECT_TRUE(answered.shut(1s)) << "keep-alive and a request's bound both over";
    EXPECT_FALSE(busy.shut()) << "a request in hand is never cut";
    // Told to end once shut down, and its socket left alone after.
    EXPECT_FALSE(guard.requestFinished(fresh.served, false));
    EXPECT_EQ(guard.open(), 1);
}

TEST(ConnectionGuard, ANewConnectionHasAMomentForItsFirstRequestBeforeItMakesRoom) {
    GuardLimits l = quick();
    l.maxPerAddress = 1;
    l.grace = 300ms;
    ConnectionGuard guard(l);
    guard.start();
    Pair phone, slow, quickOne;
    ASSERT_TRUE(guard.entered(phone.served, "a"));
    guard.requestStarted(phone.served);
    ASSERT_TRUE(guard.requestFinished(phone.served, true));
    ASSERT_TRUE(guard.entered(slow.served, "a"));
    ASSERT_TRUE(guard.entered(quickOne.served, "a"));
    std::this_thread::sleep_for(100ms);
    guard.requestStarted(quickOne.served); // its request came within the moment
    EXPECT_FALSE(slow.shut());
    EXPECT_TRUE(slow.shut(1s));
    EXPECT_FALSE(quickOne.shut());
    EXPECT_FALSE(phone.shut());
}

TEST(ConnectionGuard, ASocketItsWorkerLeftIsNeverTouchedEvenWhenItsNumberComesBack) {
    GuardLimits l = quick();
    l.requestRead = 50ms;
    ConnectionGuard guard(l);
    guard.start();
    int number = -1;
    {
        Pair p;
        number = p.served;
        ASSERT_TRUE(guard.entered(p.served, "a"));
        guard.left(p.served);
    }
    // The same number, now another connection the guard was never given: overdue by far, yet
    // the guard does not know it.
    Pair reused;
    ASSERT_EQ(reused.served, number) << "the system gave another number; the case needs it";
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(reused.shut());
    EXPECT_EQ(guard.open(), 0);
}

TEST(ConnectionGuard, StoppingEndsWaitingConnectionsAtOnceAndBusyOnesAfterTheirAnswer) {
    ConnectionGuard guard(quick());
    guard.start();
    Pair waiting, busy;
    ASSERT_TRUE(guard.entered(waiting.served, "a"));
    ASSERT_TRUE(guard.entered(busy.served, "a"));
    guard.requestStarted(busy.served);
    guard.stop();
    EXPECT_TRUE(waiting.shut());
    EXPECT_FALSE(busy.shut());
    EXPECT_FALSE(guard.requestFinished(busy.served, true)) << "no next request after stopping";
    Pair late;
    EXPECT_FALSE(guard.entered(late.served, "a"));
    guard.left(waiting.served);
    guard.left(busy.served);
    EXPECT_EQ(guard.open(), 0);
}

} // namespace
} // namespace fb::server::test
