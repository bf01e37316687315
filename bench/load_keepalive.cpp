// The load driver's two phases of many phones staying connected, all from one address (a
// venue's router):
//   - keep-alive clients: each logs in, then reads in a tight loop on its one connection (its
//     character, its player, its deal list, in turn) for the phase's seconds;
//   - polling phones: each behaves as the app's HTTP client does on a phone that has a deal on
//     show: the session's start, then the trade screen's re-read of the deal on show every few
//     seconds, and now and then a reread of the character with it.
// A request whose connection ends (or stays silent) with no answer is cut; it is sent once more
// on a new connection, and one that gets no answer then either has failed.

#include "load_phone.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <thread>

namespace load {
namespace {

using json = nlohmann::json;

struct Req {
    std::string method;
    std::string path;
    std::string body;
};

void count(Tally& t, int status, bool wasCut, double ms) {
    std::lock_guard l(t.m);
    if (wasCut)
        ++t.cut;
    if (status == 200) {
        ++t.answered;
        t.ms.push_back(ms);
    } else {
        ++t.failed;
        if (std::getenv("LOAD_BENCH_VERBOSE"))
            std::fprintf(stderr, "status %d%s\n", status, wasCut ? " after a retry" : "");
    }
}

// Waits until every thread of the phase has logged in (or the wait is over), so that the
// phase's clock starts with all of them connected.
class StartLine {
public:
    explicit StartLine(int n) : n_(n) {}
    void arrive() { ++arrived_; }
    void wait() const {
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (arrived_.load() < n_ && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

private:
    const int n_;
    std::atomic<int> arrived_{0};
};

Clock::time_point after(double seconds) {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// One phone's HTTP client as the app's is (src/platform/http): up to six workers, each with a
// connection of its own, kept alive but reused only within 2 s of its last answer. The app
// closes an older one when it turns 2 s old; here that happens at the phone's next batch, so a
// connection stays open a little longer than on a phone. Requests sent at once go to as many
// workers, the longest idle first.
class AppClient {
public:
    static constexpr auto kIdleReuseLimit = std::chrono::seconds(2);

    AppClient(int port, std::string cookie) : port_(port), cookie_(std::move(cookie)) {}

    // Sends the requests at once and waits for every answer; counts each into the tally.
    std::vector<int> batch(const std::vector<Req>& reqs, Tally& t) {
        for (auto& w : workers_)
            if (w.conn.isOpen() && Clock::now() - w.lastUsed > kIdleReuseLimit)
                w.conn.close();
        std::vector<Worker*> on;
        for (std::size_t i = 0; i < reqs.size(); ++i)
            on.push_back(&takeWorker(on));
        std::vector<int> status(reqs.size(), 0);
        std::vector<Clock::time_point> sent(reqs.size());
        for (std::size_t i = 0; i < reqs.size(); ++i) {
            sent[i] = Clock::now();
            if (!(prepare(*on[i]) && on[i]->conn.send(reqs[i].method, reqs[i].path, reqs[i].body)))
                on[i]->conn.close();
        }
        for (std::size_t i = 0; i < reqs.size(); ++i) {
            Worker& w = *on[i];
            status[i] = w.conn.isOpen() ? w.conn.readAnswer() : 0;
            bool wasCut = false;
            if (status[i] == 0) {
                // The app's client drops a connection in an unknown state; one retry on a new one.
                wasCut = true;
                w.conn.close();
                status[i] = prepare(w) ? w.conn.request(reqs[i].method, reqs[i].path,
                                                        reqs[i].body)
                                       : 0;
                if (status[i] == 0)
                    w.conn.close();
            }
            w.lastUsed = Clock::now();
            count(t, status[i], wasCut, msSince(sent[i]));
            if (status[i] == 200 && reqs[i].method == "POST")
                lastAnswer = w.conn.answer;
        }
        return status;
    }
    long connects() const { return connects_; }
    std::string lastAnswer;

private:
    struct Worker {
        Phone conn;
        Clock::time_point lastUsed;
    };

    // The idle worker whose last answer is oldest; a new one when none is idle (a batch is
    // never more than the six workers).
    Worker& takeWorker(const std::vector<Worker*>& busy) {
        Worker* best = nullptr;
        for (auto& w : workers_)
            if (std::find(busy.begin(), busy.end(), &w) == busy.end() &&
                (!best || w.lastUsed < best->lastUsed))
                best = &w;
        if (best)
            return *best;
        workers_.emplace_back();
        return workers_.back();
    }
    // The worker's connection, kept if fresh enough, else a new one.
    bool prepare(Worker& w) {
        if (w.conn.isOpen() && Clock::now() - w.lastUsed <= kIdleReuseLimit)
            return true;
        ++connects_;
        if (!w.conn.open("127.0.0.1", port_)) {
            w.conn.close();
            return false;
        }
        w.conn.cookie = cookie_;
        return true;
    }

    const int port_;
    const std::string cookie_;
    std::deque<Worker> workers_; // stable addresses
    long connects_ = 0;
};

void printPhase(const char* name, const std::string& head, Tally& t, double secs,
                const std::string& tail) {
    std::printf("load %s %s answered=%ld failed=%ld cut=%ld req_per_s=%.1f p50_ms=%.2f "
                "p99_ms=%.2f max_ms=%.2f%s\n",
                name, head.c_str(), t.answered, t.failed, t.cut,
                static_cast<double>(t.answered) / secs, quantile(t.ms, 0.5), quantile(t.ms, 0.99),
                quantile(t.ms, 1.0), tail.c_str());
    std::fflush(stdout);
}

} // namespace

void keepAlivePhase(int port, const KeepAliveOptions& o) {
    Tally t;
    StartLine line(o.clients);
    std::atomic<long> loginsFailed{0};
    Clock::time_point start, end;
    std::once_flag clock;
    std::vector<std::thread> threads;
    for (int i = 0; i < o.clients; ++i)
        threads.emplace_back([&, i] {
            Phone ph;
            const bool in = ph.open("127.0.0.1", port) &&
                            ph.request("POST", "/api/login/", loginBody(i)) == 200;
            line.arrive();
            line.wait();
            std::call_once(clock, [&] {
                start = Clock::now();
                end = after(o.seconds);
            });
            if (!in) {
                ++loginsFailed;
                return;
            }
            const std::string reads[] = {"/api/character/" + std::to_string(characterPk(i)) + "/",
                                         "/api/player/" + std::to_string(playerPk(i)) + "/",
                                         "/api/character/deals/"};
            const std::string cookie = ph.cookie;
            for (int n = 0; Clock::now() < end; ++n) {
                const std::string& path = reads[n % 3];
                const auto t0 = Clock::now();
                const auto once = [&] {
                    if (!ph.isOpen() && !ph.open("127.0.0.1", port))
                        return 0;
                    ph.cookie = cookie;
                    const int s = ph.request("GET", path, "");
                    if (s == 0)
                        ph.close();
                    return s;
                };
                int s = once();
                const bool wasCut = s == 0;
                if (wasCut)
                    s = once();
                count(t, s, wasCut, msSince(t0));
            }
        });
    for (auto& th : threads)
        th.join();
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    printPhase("keepalive",
               "seconds=" + std::to_string(static_cast<int>(o.seconds)) +
                   " clients=" + std::to_string(o.clients),
               t, secs, " logins_failed=" + std::to_string(loginsFailed.load()));
}

void pollingPhase(int port, int players, const PollingOptions& o) {
    const int phones = std::min(o.phones, players);
    Tally t;
    std::atomic<long> connects{0}, startFailed{0}, polls{0};
    const auto end = after(o.seconds);
    std::vector<std::thread> threads;
    for (int i = 0; i < phones; ++i)
        threads.emplace_back([&, i] {
            std::mt19937 rng(static_cast<unsigned>(i) * 7919u + 1u);
            // The taps that start a session come spread over the first period.
            std::this_thread::sleep_for(std::chrono::milliseconds(
                rng() % static_cast<unsigned>(std::max(1.0, o.every * 1000))));
            Phone login;
            if (!login.open("127.0.0.1", port) ||
                login.request("POST", "/api/login/", loginBody(i)) != 200) {
                ++startFailed;
                return;
            }
            login.close();
            AppClient app(port, login.cookie);
            const std::string me = "/api/character/" + std::to_string(characterPk(i)) + "/";
            // What the app sends once logged in: the feature types and the player at once, then
            // the character and the deal list at once; then the player opens a deal with the
            // next phone's character, which the trade screen keeps on show.
            app.batch({{"GET", "/api/character/feature-types/", ""},
                       {"GET", "/api/player/" + std::to_string(playerPk(i)) + "/", ""}},
                      t);
            app.batch({{"GET", me, ""}, {"GET", "/api/character/deals/", ""}}, t);
            const auto made = app.batch(
                {{"POST", "/api/character/deals/",
                  R"({"initiator":)" + std::to_string(characterPk(i)) + R"(,"acceptor":)" +
                      std::to_string(characterPk((i + 1) % phones)) + R"(,"price":0})"}},
                t);
            int deal = 0;
            if (made[0] == 200)
                deal = json::parse(app.lastAnswer).value("pk", 0);
            if (deal == 0) {
                ++startFailed;
                return;
            }
            const std::string onShow = "/api/character/deals/" + std::to_string(deal) + "/";
            const auto period = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(o.every));
            auto next = Clock::now() + period;
            for (int n = 1; next < end; ++n, next += period) {
                std::this_thread::sleep_until(next);
                // Every sixth poll the player also rereads the character (the menu's refresh,
                // or the reread after an action), sent with the deal's re-read.
                std::vector<Req> reqs{{"GET", onShow, ""}};
                if (n % 6 == 0)
                    reqs.push_back({"GET", me, ""});
                app.batch(reqs, t);
                ++polls;
            }
            connects += app.connects();
        });
    for (auto& th : threads)
        th.join();
    char every[32];
    std::snprintf(every, sizeof every, "%g", o.every);
    printPhase("polling",
               "seconds=" + std::to_string(static_cast<int>(o.seconds)) +
                   " phones=" + std::to_string(phones) + " every_s=" + every,
               t, o.seconds,
               " polls=" + std::to_string(polls.load()) +
                   " connects=" + std::to_string(connects.load()) +
                   " start_failed=" + std::to_string(startFailed.load()));
}

} // namespace load
