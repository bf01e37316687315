// Requests per second and 99th-percentile latency of the reference server for the read a phone
// makes most (its own character, logged in), at 1, 16 and 64 keep-alive connections. The
// baseline runs in the same process on the same library: a bare handler answering a fixed 1 KB
// body, with TCP_NODELAY and the same worker pool. Both on plain HTTP over loopback.
//
// Prints one line per case:
//   server c=<connections> ours_rps=<n> base_rps=<n> ours_p99_ms=<x> base_p99_ms=<x>

#include "server/server.hpp"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Result {
    double rps = 0;
    double p99ms = 0;
    long failures = 0;
};

// Each connection sends GET path back to back for the given time on one keep-alive client.
Result load(int port, const std::string& path, const std::string& cookie, int connections,
            double seconds) {
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(connections));
    std::atomic<long> failures{0};
    std::atomic<bool> go{false};
    const auto until = [&] {
        return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(seconds));
    };
    std::vector<std::thread> threads;
    Clock::time_point end;
    for (int i = 0; i < connections; ++i)
        threads.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            httplib::Headers headers;
            if (!cookie.empty())
                headers.emplace("Cookie", "django_vellum_ssid=" + cookie);
            // One request first so that connecting is not measured.
            client.Get(path.c_str(), headers);
            while (!go.load())
                std::this_thread::yield();
            auto& mine = latencies[static_cast<std::size_t>(i)];
            while (Clock::now() < end) {
                const auto t0 = Clock::now();
                auto r = client.Get(path.c_str(), headers);
                const auto t1 = Clock::now();
                if (!r || r->status != 200) {
                    ++failures;
                    continue;
                }
                mine.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = Clock::now();
    end = until();
    go = true;
    for (auto& t : threads)
        t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    Result r;
    r.failures = failures.load();
    if (all.empty())
        return r;
    std::sort(all.begin(), all.end());
    r.rps = static_cast<double>(all.size()) / elapsed;
    r.p99ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    return r;
}

// The character of the logged-in player, as the app learns it from player/{id}/.
std::string characterPath(int port, const std::string& cookie) {
    httplib::Client client("127.0.0.1", port);
    const httplib::Headers headers{{"Cookie", "django_vellum_ssid=" + cookie}};
    auto r = client.Get("/api/player/2/", headers);
    if (!r || r->status != 200)
        throw std::runtime_error("bench player read failed: " + (r ? std::to_string(r->status) + " " + r->body : std::string("no answer")));
    const auto at = r->body.find("\"character\":");
    if (at == std::string::npos)
        throw std::runtime_error("bench player has no character");
    return "/api/character/" + std::to_string(std::atoi(r->body.c_str() + at + 12)) + "/";
}

std::string loginCookie(int port) {
    httplib::Client client("127.0.0.1", port);
    auto r = client.Post("/api/login/", R"({"pk":2,"password":"2222"})",
                         "application/json");
    if (!r || r->status != 200)
        throw std::runtime_error("bench login failed");
    for (const auto& [name, value] : r->headers)
        if (name == "Set-Cookie" && value.rfind("django_vellum_ssid=", 0) == 0)
            return value.substr(19, value.find(';') - 19);
    throw std::runtime_error("bench login set no session cookie");
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;

    fb::server::Config cfg;
    cfg.worldJson = fb::server::demoWorldJson();
    cfg.plainHttp = true;
    cfg.pinHashIterations = 1000; // logging in is not what is measured
    if (const char* db = std::getenv("FIELDBOOK_BENCH_DB"))
        cfg.dbPath = db; // a file store (WAL) instead of the in-memory one
    fb::server::Server ours(cfg);
    ours.start();
    const std::string cookie = loginCookie(ours.port());

    // The baseline: the same library, a fixed 1 KB answer, TCP_NODELAY, the same pool size.
    httplib::Server base;
    const std::string kilobyte(1024, 'x');
    base.Get("/fixed", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(kilobyte, "application/json");
    });
    base.set_tcp_nodelay(true);
    base.set_keep_alive_max_count(static_cast<std::size_t>(cfg.keepAliveRequests));
    base.new_task_queue = [n = cfg.workerThreads()] { return new httplib::ThreadPool(n); };
    const int basePort = base.bind_to_any_port("127.0.0.1");
    std::thread baseThread([&] { base.listen_after_bind(); });
    while (!base.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const std::string path = characterPath(ours.port(), cookie);
    for (int connections : {1, 16, 64}) {
        const Result b = load(basePort, "/fixed", "", connections, seconds);
        const Result o = load(ours.port(), path, cookie, connections, seconds);
        std::printf("server c=%d ours_rps=%.0f base_rps=%.0f ours_p99_ms=%.2f base_p99_ms=%.2f "
                    "failures=%ld\n",
                    connections, o.rps, b.rps, o.p99ms, b.p99ms, o.failures + b.failures);
        std::fflush(stdout);
    }
    base.stop();
    baseThread.join();
    ours.stop();
    return 0;
}
