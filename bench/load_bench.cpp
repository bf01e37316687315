// Game start on the reference server, run as its own process on loopback: a world of N players
// (default 300) all log in, each then reads its player and its character on the same
// connection and keeps it open as a phone does; from one address (a venue's router) and from
// one address per phone, with 16, 64 and 128 at a time. Then a stretch of game traffic (reads,
// deal lists, applies, deal edits) from every phone at once; then keep-alive clients reading in a
// tight loop, and phones polling as the app's client does (load_keepalive.cpp). The login's CPU
// on the server is set against one PBKDF2 of the same rounds measured in the same run.
//
//   load_bench [players, default 300] [traffic seconds, default 60] [PIN rounds, default 100000]
//              [documents more on each character, default 0]
//              [--keepalive-clients N, default 200; 0 skips] [--keepalive-seconds S, default 20]
//              [--polling-phones N, default 300; 0 skips] [--polling-seconds S, default 60]
//              [--poll-every S, default 5]
//
// Prints the server's memory once the world is seeded against the world file, then one line per
// case, e.g.
//   load logins from=one c=16 players=300 logins_per_s=... p50_ms=... p99_ms=... refused=0 cut=0
//        cpu_per_login_ms=... pbkdf2_ms=... pbkdf2_at_once_ms=...
//        pin_hash_at_once_ms=...
// (pbkdf2_ms: one of the library's PBKDF2 alone, the fastest of five; pbkdf2_at_once_ms: its CPU
// per hash for as many hashes as logins, as many at once as the case's logins, right after
// them; pin_hash_at_once_ms: the same for the server's own PIN hash, which steps SHA-256 itself:
// what a login costs beyond its hash is cpu_per_login_ms against this)
//   load traffic seconds=60 phones=300 answered=... failed=0 cut=0 p50_ms=... p99_ms=...
//   load keepalive seconds=20 clients=200 answered=... failed=0 cut=0 req_per_s=... p50_ms=...
//   load polling seconds=60 phones=300 every_s=5 answered=... failed=0 cut=0 ... polls=...

#include "load_phone.hpp"
#include "server/secrets.hpp"
#include "server/server.hpp"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace load;
using json = nlohmann::json;

const char* kSalt = "benchsalt";

std::string hex(const unsigned char* p, std::size_t n) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += d[p[i] >> 4];
        out += d[p[i] & 15];
    }
    return out;
}

std::string pbkdf2(int rounds) {
    unsigned char out[32];
    PKCS5_PBKDF2_HMAC(kPin, 4, reinterpret_cast<const unsigned char*>(kSalt), 9, rounds,
                      EVP_sha256(), sizeof out, out);
    return hex(out, sizeof out);
}

double processCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = s.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::vector<std::string> f;
    std::size_t at = close + 2;
    while (at < s.size()) {
        const auto sp = s.find(' ', at);
        f.push_back(s.substr(at, sp - at));
        if (sp == std::string::npos)
            break;
        at = sp + 1;
    }
    // utime and stime, the 14th and 15th fields of the line (11 and 12 after the name).
    return (std::stod(f.at(11)) + std::stod(f.at(12))) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The demo world with `players` players of the demo's first player's kind, one PIN for all,
// each character with `extra` documents more.
std::string makeWorld(int players, int rounds, int extra) {
    json w = json::parse(fb::server::demoWorldJson());
    const json tmpl = w.at("players").at(0);
    const std::string pin = "sha256:" + std::to_string(rounds) + ":" + kSalt + ":" + pbkdf2(rounds);
    json list = json::array();
    for (int i = 0; i < players; ++i) {
        json p = tmpl;
        p["pk"] = 1000 + i;
        p["nickname"] = "phone" + std::to_string(i);
        p["pin_pbkdf2"] = pin;
        p["character"]["pk"] = 100000 + i;
        p["character"]["name"] = "Игрок " + std::to_string(i);
        for (int k = 0; k < extra; ++k)
            p["character"]["features"].push_back(
                {{"type", "File"},
                 {"value", "{\"Author\":1}\nДокумент " + std::to_string(k) +
                               "\nТекст документа, какой игрок носит с собой"}});
        list.push_back(p);
    }
    w["players"] = list;
    return w.dump();
}

std::string addressOf(int phone, bool many) {
    return many ? "127.0." + std::to_string(1 + phone / 250) + "." + std::to_string(2 + phone % 250)
                : std::string("127.0.0.1");
}

// Every phone logs in, reads its player and character, and stays connected.
// The same hashes as the phase's logins, `concurrency` at once in this process: CPU ms per
// hash. Hashes side by side cost more each than one alone (shared cores, lower clocks).
template <class Hash>
double atOnceMs(Hash hash, int hashes, int concurrency) {
    timespec c0{}, c1{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < concurrency; ++w)
        threads.emplace_back([&] {
            while (next++ < hashes)
                hash();
        });
    for (auto& t : threads)
        t.join();
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
    const double secs = static_cast<double>(c1.tv_sec - c0.tv_sec) +
                        static_cast<double>(c1.tv_nsec - c0.tv_nsec) / 1e9;
    return 1000.0 * secs / hashes;
}

void loginPhase(int port, pid_t server, int players, int concurrency, bool many, double pbkdf2Ms,
                int rounds) {
    std::vector<Phone> phones(static_cast<std::size_t>(players));
    std::atomic<int> next{0};
    Tally t;
    const double cpu0 = processCpuSeconds(server);
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (int w = 0; w < concurrency; ++w)
        workers.emplace_back([&] {
            for (int i = next++; i < players; i = next++) {
                Phone& ph = phones[static_cast<std::size_t>(i)];
                if (!ph.open(addressOf(i, many), port)) {
                    std::lock_guard l(t.m);
                    ++t.cut;
                    continue;
                }
                const auto t0 = Clock::now();
                const std::string login =
                    R"({"pk":)" + std::to_string(1000 + i) + R"(,"password":")" + kPin + "\"}";
                int s = ph.request("POST", "/api/login/", login);
                const double ms =
                    std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                if (s == 200)
                    s = ph.request("GET", "/api/player/" + std::to_string(1000 + i) + "/", "");
                if (s == 200)
                    s = ph.request("GET", "/api/character/" + std::to_string(100000 + i) + "/", "");
                std::lock_guard l(t.m);
                if (s == 0)
                    ++t.cut;
                else if (s != 200)
                    ++t.refused;
                else
                    t.ms.push_back(ms);
            }
        });
    for (auto& w : workers)
        w.join();
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = processCpuSeconds(server) - cpu0;
    const double logins = static_cast<double>(std::max<std::size_t>(t.ms.size(), 1));
    const double libraryMs = atOnceMs([rounds] { pbkdf2(rounds); }, players, concurrency);
    const double serversMs = atOnceMs(
        [rounds] { fb::server::pinHash(kPin, kSalt, rounds); }, players, concurrency);
    std::printf("load logins from=%s c=%d players=%d logins_per_s=%.1f p50_ms=%.2f p99_ms=%.2f "
                "refused=%ld cut=%ld cpu_per_login_ms=%.2f pbkdf2_ms=%.2f "
                "pbkdf2_at_once_ms=%.2f pin_hash_at_once_ms=%.2f\n",
                many ? "many" : "one", concurrency, players,
                static_cast<double>(t.ms.size()) / secs, quantile(t.ms, 0.5), quantile(t.ms, 0.99),
                t.refused, t.cut, 1000.0 * cpu / logins, pbkdf2Ms, libraryMs, serversMs);
    std::fflush(stdout);
}

// Every phone, logged in from the venue's address, plays for `seconds`: about one request a
// second each, mostly reads of its character, some deal lists, applies and deal edits.
void trafficPhase(int port, int players, double seconds) {
    Tally t;
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(seconds));
    std::vector<std::thread> threads;
    for (int i = 0; i < players; ++i)
        threads.emplace_back([&, i] {
            Phone ph;
            const std::string me = std::to_string(100000 + i);
            const std::string login =
                R"({"pk":)" + std::to_string(1000 + i) + R"(,"password":")" + kPin + "\"}";
            if (!ph.open("127.0.0.1", port) || ph.request("POST", "/api/login/", login) != 200) {
                std::lock_guard l(t.m);
                ++t.failed;
                return;
            }
            std::mt19937 rng(static_cast<unsigned>(i));
            int deal = 0;
            for (int n = 0; Clock::now() < end; ++n) {
                std::this_thread::sleep_for(std::chrono::milliseconds(700 + rng() % 600));
                const int kind = static_cast<int>(rng() % 10);
                const auto t0 = Clock::now();
                int s;
                if (kind < 6) {
                    s = ph.request("GET", "/api/character/" + me + "/", "");
                } else if (kind < 8) {
                    s = ph.request("GET", "/api/character/deals/", "");
                } else if (kind == 8) {
                    s = ph.request("POST", "/api/character/transitions/Init/apply/",
                                   R"({"key":"Init"})");
                } else if (deal == 0) {
                    const int other = 100000 + (i + 1) % players;
                    s = ph.request("POST", "/api/character/deals/",
                                   R"({"initiator":)" + me + R"(,"acceptor":)" +
                                       std::to_string(other) + R"(,"price":0})");
                    if (s == 200)
                        deal = json::parse(ph.answer).value("pk", 0);
                } else {
                    s = ph.request("PUT", "/api/character/deals/" + std::to_string(deal) + "/",
                                   R"({"price":)" + std::to_string(n % 50) + "}");
                }
                const double ms =
                    std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                std::lock_guard l(t.m);
                if (s == 0) {
                    ++t.cut;
                    return;
                }
                if (s >= 500 || s == 429) {
                    ++t.failed;
                    if (std::getenv("LOAD_BENCH_VERBOSE"))
                        std::fprintf(stderr, "kind %d status %d: %s\n", kind, s, ph.answer.c_str());
                } else
                    ++t.answered;
                t.ms.push_back(ms);
            }
        });
    for (auto& th : threads)
        th.join();
    std::printf("load traffic seconds=%.0f phones=%d answered=%ld failed=%ld cut=%ld p50_ms=%.2f "
                "p99_ms=%.2f\n",
                seconds, players, t.answered, t.failed, t.cut, quantile(t.ms, 0.5),
                quantile(t.ms, 0.99));
    std::fflush(stdout);
}

double residentMb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1000.0;
    return 0;
}

int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    KeepAliveOptions keepAlive;
    PollingOptions polling;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&] {
            if (i + 1 >= argc) {
                std::cerr << "load_bench: " << a << " needs a value\n";
                std::exit(2);
            }
            return std::atof(argv[++i]);
        };
        if (a == "--keepalive-clients")
            keepAlive.clients = std::max(0, static_cast<int>(value()));
        else if (a == "--keepalive-seconds")
            keepAlive.seconds = value();
        else if (a == "--polling-phones")
            polling.phones = std::max(0, static_cast<int>(value()));
        else if (a == "--polling-seconds")
            polling.seconds = value();
        else if (a == "--poll-every")
            polling.every = std::max(0.1, value());
        else if (a.rfind("--", 0) == 0) {
            std::cerr << "load_bench: unknown option " << a << "\n";
            return 2;
        } else
            positional.push_back(a);
    }
    const auto arg = [&](std::size_t i) {
        return i < positional.size() ? positional[i].c_str() : nullptr;
    };
    const int players = arg(0) ? std::max(2, std::atoi(arg(0))) : 300;
    const double seconds = arg(1) ? std::atof(arg(1)) : 60.0;
    const int rounds = arg(2) ? std::max(1, std::atoi(arg(2))) : 100000;
    const int extra = arg(3) ? std::max(0, std::atoi(arg(3))) : 0;
    keepAlive.clients = std::min(keepAlive.clients, players);

    char dir[] = "/tmp/load_bench_XXXXXX";
    if (!::mkdtemp(dir))
        return 1;
    const std::string world = std::string(dir) + "/world.json";
    std::size_t worldBytes = 0;
    {
        const std::string text = makeWorld(players, rounds, extra);
        worldBytes = text.size();
        std::ofstream(world) << text;
    }
    const int port = freePort();
    const pid_t server = ::fork();
    if (server == 0) {
        const std::string listen = "127.0.0.1:" + std::to_string(port);
        ::execl(FIELDBOOK_SERVER_EXE, FIELDBOOK_SERVER_EXE, "--world", world.c_str(), "--db",
                ":memory:", "--listen", listen.c_str(), "--plain-http",
                static_cast<char*>(nullptr));
        std::perror("load_bench: cannot start the server");
        std::_Exit(127);
    }
    bool up = false;
    for (int i = 0; i < 1200 && !up; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Phone probe;
        up = probe.open("127.0.0.1", port) && probe.request("GET", "/api/login/", "") != 0;
    }
    if (!up) {
        std::cerr << "load_bench: the server did not answer\n";
        ::kill(server, SIGTERM);
        return 1;
    }
    std::printf("load memory world_mb=%.1f rss_mb=%.1f\n", static_cast<double>(worldBytes) / 1e6,
                residentMb(server));
    std::fflush(stdout);
    // The physical cost of one login: one PBKDF2 of the same rounds, the fastest of a few,
    // measured beside each case.
    const auto onePbkdf2Ms = [rounds] {
        double best = 1e9;
        for (int i = 0; i < 5; ++i) {
            const auto h0 = Clock::now();
            pbkdf2(rounds);
            best = std::min(best,
                            std::chrono::duration<double, std::milli>(Clock::now() - h0).count());
        }
        return best;
    };
    for (const bool many : {false, true})
        for (const int c : {16, 64, 128})
            loginPhase(port, server, players, c, many, onePbkdf2Ms(), rounds);
    if (seconds > 0)
        trafficPhase(port, players, seconds);
    if (keepAlive.clients > 0 && keepAlive.seconds > 0)
        keepAlivePhase(port, keepAlive);
    if (polling.phones > 0 && polling.seconds > 0)
        pollingPhase(port, players, polling);

    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    std::remove(world.c_str());
    ::rmdir(dir);
    return 0;
}
