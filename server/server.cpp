#include "server/server.hpp"
#include "server/world_check.hpp"

#include "server/conn_guard.hpp"
#include "server/console/console.hpp"
#include "server/console/kit.hpp"
#include "server/console/routes.hpp"
#include "server/demo_partner.hpp"
#include "server/game.hpp"
#include "server/guarded_http.hpp"
#include "server/secrets.hpp"
#include "server/world.hpp"
#include "tls/selfsigned.hpp"

#include "common/numbers.hpp"

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <thread>

namespace fb::server {

namespace {

const char* kCookieName = "django_vellum_ssid";
const char* kJson = "application/json; charset=utf-8";
const char* kText = "text/plain; charset=utf-8";

// The library listens with a backlog of 5: a crowd connecting at once would have its SYNs
// dropped and retried a second or more later. Listening again on the bound socket (before it
// serves) only raises the queue.
struct ListenQueue : httplib::Server {
    static void raise(httplib::Server& s, int backlog) {
        const auto member = &ListenQueue::svr_sock_;
        ::listen((s.*member).load(), backlog);
    }
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The value of our session cookie among the request's Cookie headers.
std::string sessionToken(const httplib::Request& req) {
    auto range = req.headers.equal_range("Cookie");
    for (auto it = range.first; it != range.second; ++it) {
        std::string_view v = it->second;
        while (!v.empty()) {
            auto semi = v.find(';');
            std::string_view piece = v.substr(0, semi);
            while (!piece.empty() && piece.front() == ' ')
                piece.remove_prefix(1);
            auto eq = piece.find('=');
            if (eq != std::string_view::npos && piece.substr(0, eq) == kCookieName)
                return std::string(piece.substr(eq + 1));
            if (semi == std::string_view::npos)
                break;
            v.remove_prefix(semi + 1);
        }
    }
    return {};
}

json parseBody(const httplib::Request& req) {
    try {
        return json::parse(req.body);
    } catch (const json::out_of_range&) {
        // A number beyond what a double holds (1e400) is bad input like any other.
        throw ApiError(400, "Некорректный JSON в запросе: число вне допустимого диапазона");
    } catch (const json::parse_error& e) {
        // The reader's own words are English; where it stopped says as much in either language.
        throw ApiError(400, Text("Некорректный JSON в запросе: ошибка на байте %1")
                                .arg(static_cast<long long>(e.byte)));
    }
}

// The route's pattern lets only digits through; a key beyond 32 bits names nothing.
int pathNumber(const httplib::Request& req, std::size_t i) {
    const auto v = ParseWhole32(req.matches[i].str());
    if (!v)
        throw ApiError(404, "Не найдено");
    return *v;
}

struct PemObjects {
    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
    ~PemObjects() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

void loadPem(const std::string& certPem, const std::string& keyPem, PemObjects& out) {
    BIO* cb = BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size()));
    out.cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
    BIO_free(cb);
    BIO* kb = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
    out.key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
    BIO_free(kb);
    if (!out.cert)
        throw std::runtime_error("the certificate is not a PEM X.509 certificate");
    if (!out.key)
        throw std::runtime_error("the private key is not a PEM private key");
    if (X509_check_private_key(out.cert, out.key) != 1)
        throw std::runtime_error("the private key does not match the certificate");
}

} // namespace

bool isLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1")
        return true;
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) == 1)
        return (ntohl(a.s_addr) >> 24) == 127;
    return false;
}

struct Server::Impl {
    Config config;
    std::unique_ptr<Game> game;
    std::unique_ptr<DemoPartner> partner;
    std::unique_ptr<console::Console> console;
    std::vector<WorldProblem> worldProblems; // what the check said at load, for the console's kit
    std::string worldDigest;                 // SHA-256 of the world file as it was loaded
    std::unique_ptr<console::CodeSheet> codeSheet;
    std::unique_ptr<ConnectionGuard> guard; // before the server, which holds it
    std::unique_ptr<httplib::Server> http;
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished; // the serving thread has ended
    std::shared_future<void> loaded;             // with loadInBackground: world and store ready
    std::string certPem;
    int port = 0;
    bool running = false;

    // An answer body: a value to write, or JSON text written already.
    static std::string jsonText(const json& j) { return j.dump(); }
    static std::string jsonText(std::string text) { return text; }

    // The answer to req; a refusal is said in the language the request asks for.
    template <class F>
    void answer(const httplib::Request& req, httplib::Response& res, const F& f) {
        const Lang lang = langOf(req.get_header_value("Accept-Language"));
        try {
            std::string out = jsonText(f());
            res.status = 200;
            res.set_content(out, kJson);
        } catch (const ApiError& e) {
            res.status = e.status;
            if (e.retryAfterSeconds > 0)
                res.set_header("Retry-After", std::to_string(e.retryAfterSeconds));
            res.set_content(e.text.in(lang), kText);
        } catch (const std::exception& e) {
            std::cerr << "fieldbook-server: internal error: " << e.what() << '\n';
            res.status = 500;
            res.set_content(Text("Внутренняя ошибка сервера").in(lang), kText);
        }
    }

    // A route that needs a valid session; the handler gets the caller's character and player
    // and answers a json value or JSON text.
    template <class Handler> auto authed(Handler h) {
        return [this, h](const httplib::Request& req, httplib::Response& res) {
            answer(req, res, [&] {
                std::string token = sessionToken(req);
                if (token.empty())
                    throw ApiError(401, "Требуется вход: нет cookie сессии");
                auto player = game->sessionPlayer(token);
                if (!player)
                    throw ApiError(401, "Сессия недействительна, войдите заново");
                // Every change passes here: one with a request key is done once, and a repeat
                // of it gets the answer it got the first time.
                std::optional<KeyedRequestScope> keyed;
                if (req.method != "GET") {
                    if (auto k = RequestKeys::of(*player, req.method, req.path, req.body,
                                                 req.get_header_value("Idempotency-Key")))
                        keyed.emplace(std::move(*k));
                }
                console->seen(*player);
                return h(game->characterOf(*player), *player, req);
            });
        };
    }

    void routes() {
        loginRoute();
        sheetRoutes();
        transitionRoutes();
        dealRoutes();
        hackRoutes();
        serverSettings();
        codeSheet = std::make_unique<console::CodeSheet>(
            console::CodeSheet::Options{config.codesProgram,
                                        console::runningWorld(config.worldJson, config.worldPath,
                                                              [this] { return worldDigest; }),
                                        std::chrono::seconds(config.codeSheetSeconds)});
        console::addRoutes(*http, [this]() -> console::Console& { return *console; },
                           {!config.plainHttp, codeSheet.get(), [this] { return worldProblems; }});
    }

    void loginRoute() {
        http->Post("/api/login/", [this](const httplib::Request& req, httplib::Response& res) {
            answer(req, res, [&] {
                std::string token = game->login(parseBody(req), req.remote_addr, sessionToken(req));
                // A CSRF-style cookie first, then the session: clients must pick theirs by name.
                res.set_header("Set-Cookie", "csrftoken=" + randomHex(16) + "; Path=/");
                res.set_header("Set-Cookie", std::string(kCookieName) + "=" + token +
                                                 "; HttpOnly; Path=/" +
                                                 (config.plainHttp ? "" : "; Secure"));
                return json{{"success", true}};
            });
        });
    }

    void sheetRoutes() {
        auto& s = *http;
        s.Get(R"(/api/player/(\d+)/)", authed([this](int, int player, const auto& req) {
                  return game->player(player, pathNumber(req, 1));
              }));
        s.Get("/api/character/feature-types/",
              authed([this](int, int, const auto&) { return game->featureTypes(); }));
        s.Get(R"(/api/character/(\d+)/)", authed([this](int c, int, const auto& req) {
                  return game->characterText(c, pathNumber(req, 1));
              }));
        s.Post(R"(/api/character/(\d+)/set_feature/)", authed([this](int c, int, const auto& req) {
                   return game->setFeature(c, pathNumber(req, 1), parseBody(req));
               }));
        s.Post(R"(/api/character/(\d+)/kill/)", authed([this](int c, int, const auto& req) {
                   parseBody(req); // the app sends "{}"; anything else that is JSON is ignored
                   return game->kill(c, pathNumber(req, 1));
               }));
    }

    void transitionRoutes() {
        auto& s = *http;
        s.Get("/api/character/transitions/",
              authed([this](int c, int, const auto&) { return game->transitions(c); }));
        s.Get(R"(/api/character/transitions/([^/]+)/)", authed([this](int c, int, const auto& req) {
                  return game->transition(c, req.matches[1].str());
              }));
        s.Post(R"(/api/character/transitions/([^/]+)/apply/)",
               authed([this](int c, int, const auto& req) {
                   return game->applyTransition(c, req.matches[1].str(), parseBody(req));
               }));
    }

    void dealRoutes() {
        auto& s = *http;
        s.Get("/api/character/deals/", authed([this](int c, int, const auto&) {
                  if (partner)
                      partner->poll();
                  return game->deals(c);
              }));
        s.Post("/api/character/deals/", authed([this](int c, int, const auto& req) {
                   return game->createDeal(c, parseBody(req));
               }));
        s.Get(R"(/api/character/deals/(\d+)/)", authed([this](int c, int, const auto& req) {
                  if (partner)
                      partner->poll();
                  return game->deal(c, pathNumber(req, 1));
              }));
        s.Put(R"(/api/character/deals/(\d+)/)", authed([this](int c, int, const auto& req) {
                  return game->updateDeal(c, pathNumber(req, 1), parseBody(req));
              }));
        s.Post("/api/character/deal-operations/", authed([this](int c, int, const auto& req) {
                   return game->addOperation(c, parseBody(req));
               }));
        s.Put(R"(/api/character/deal-operations/(\d+)/)",
              authed([this](int c, int, const auto& req) {
                  return game->updateOperation(c, pathNumber(req, 1), parseBody(req));
              }));
        s.Delete(R"(/api/character/deal-operations/(\d+)/)",
                 authed([this](int c, int, const auto& req) {
                     return game->removeOperation(c, pathNumber(req, 1));
                 }));
    }

    void hackRoutes() {
        auto& s = *http;
        s.Get(R"(/api/hack/(\d+)/)", authed([this](int c, int, const auto& req) {
                  return game->hackLevel(c, pathNumber(req, 1));
              }));
        s.Get(R"(/api/hack/(\d+)/inspect/)", authed([this](int c, int, const auto& req) {
                  return game->hackInspect(c, pathNumber(req, 1));
              }));
        s.Post(R"(/api/hack/(\d+)/hack/)", authed([this](int c, int, const auto& req) {
                   return game->hack(c, pathNumber(req, 1), parseBody(req));
               }));
    }

    // Errors outside the handlers, limits and the worker pool.
    void serverSettings() {
        auto& s = *http;
        s.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
            if (res.body.empty() && res.status == 404)
                res.set_content(Text("Не найдено: %1")
                                    .arg(req.path)
                                    .in(langOf(req.get_header_value("Accept-Language"))),
                                kText);
        });
        s.set_exception_handler(
            [](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
                res.status = 500;
                res.set_content(Text("Внутренняя ошибка сервера")
                                    .in(langOf(req.get_header_value("Accept-Language"))),
                                kText);
            });
        s.set_payload_max_length(1 << 20);
        s.set_keep_alive_timeout(config.keepAliveSeconds);
        // Small answers go out at once instead of waiting on the client's delayed ACK, and a
        // phone keeps its connection for the whole session instead of reconnecting every few
        // requests.
        s.set_tcp_nodelay(true);
        s.set_keep_alive_max_count(static_cast<std::size_t>(config.keepAliveRequests));
    }

    // The world checked as the game master's check prints it, then the game and the partner.
    // The text goes once it is read, and the memory its parsing freed goes back to the system:
    // a big world would otherwise keep several times its size for the whole game.
    void load(std::string& text) {
        loadGame(text);
        std::string().swap(text);
        ::malloc_trim(0);
    }

    void loadGame(const std::string& text) {
        if (config.worldJson.empty())
            worldDigest = sha256Hex(text);
        worldProblems = checkWorld(text);
        if (hasErrors(worldProblems)) {
            std::string all;
            for (const auto& pr : worldProblems) {
                if (pr.severity == WorldProblem::Severity::Error)
                    all += (all.empty() ? "" : "\n") + pr.text();
            }
            throw WorldError(all);
        }
        game = std::make_unique<Game>(
            config.dbPath, parseWorld(text),
            GameOptions{config.pinHashIterations, config.maxPinFailures, config.pinLockoutSeconds,
                        config.sessionLifetimeSeconds, config.loginFailuresPerAddressPerMinute});
        console = std::make_unique<console::Console>(
            *game, console::ConsoleOptions{config.pinHashIterations,
                                           {config.loginFailuresPerAddressPerMinute,
                                            config.maxPinFailures, config.pinLockoutSeconds},
                                           config.consoleSessionSeconds});
        if (config.demoPartner != 0) {
            DemoPartnerOptions po;
            po.character = config.demoPartner;
            po.settle = std::chrono::milliseconds(config.demoPartnerSettleMs);
            partner = std::make_unique<DemoPartner>(*game, po);
        }
    }

    void makeHttp() {
        const Config& c = config;
        const auto workers = static_cast<std::size_t>(c.workerThreads());
        if (c.plainHttp) {
            http = std::make_unique<GuardedHttp>(*guard, workers);
            return;
        }
        std::string cert, key;
        if (c.certPem) {
            cert = *c.certPem;
            key = *c.keyPem;
        } else {
            std::vector<std::string> dns{"localhost"}, ips{"127.0.0.1"};
            in_addr a{};
            if (c.host != "localhost" && c.host != "127.0.0.1" && c.host != "0.0.0.0") {
                if (inet_pton(AF_INET, c.host.c_str(), &a) == 1)
                    ips.push_back(c.host);
                else
                    dns.push_back(c.host);
            }
            auto pair = tls::makeSelfSigned(dns, ips, 30);
            cert = pair.certificatePem;
            key = pair.privateKeyPem;
        }
        PemObjects pem;
        loadPem(cert, key, pem);
        auto ssl = std::make_unique<GuardedHttps>(*guard, workers, pem.cert, pem.key);
        if (!ssl->is_valid())
            throw std::runtime_error("TLS set-up failed for the given certificate and key");
        http = std::move(ssl);
        certPem = cert;
    }

    void makeGuard() {
        const Config& c = config;
        GuardLimits limits;
        limits.requestRead = std::chrono::milliseconds(c.requestReadTimeoutMs);
        limits.keepAlive = std::chrono::seconds(c.keepAliveSeconds);
        limits.maxPerAddress = c.connectionsPerAddress();
        limits.workers = c.workerThreads();
        limits.reservedWorkers = c.reservedWorkers;
        guard = std::make_unique<ConnectionGuard>(limits);
    }

    void bind() {
        const Config& c = config;
        if (c.port == 0) {
            port = http->bind_to_any_port(c.host);
            if (port < 0)
                throw std::runtime_error("cannot listen on " + c.host);
            return;
        }
        if (!http->bind_to_port(c.host, c.port))
            throw std::runtime_error("cannot listen on " + c.host + ":" + std::to_string(c.port) +
                                     " (address in use or not available)");
        port = c.port;
    }

    // Called once bound, before serving.
    void raiseListenQueue() { ListenQueue::raise(*http, std::max(128, config.maxPhones)); }

    // Loads the world on the serving thread, then serves; a failed load ends the thread.
    void serveAfterLoading(std::string text) {
        auto loadedPromise = std::make_shared<std::promise<void>>();
        loaded = loadedPromise->get_future().share();
        thread = std::thread([this, server = http.get(), done = finished, loadedPromise,
                              text = std::move(text)]() mutable {
            try {
                load(text);
            } catch (const std::exception& e) {
                std::cerr << "fieldbook-server: the world did not load: " << e.what() << '\n';
                loadedPromise->set_exception(std::current_exception());
                *done = true;
                return;
            } catch (...) {
                loadedPromise->set_exception(std::current_exception());
                *done = true;
                return;
            }
            loadedPromise->set_value();
            server->listen_after_bind();
            *done = true;
        });
    }

    // Serves on its thread; returns once it is listening.
    void serve() {
        thread = std::thread([server = http.get(), done = finished] {
            server->listen_after_bind();
            *done = true;
        });
        while (!http->is_running() && !*finished)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (*finished) {
            thread.join();
            guard->stop();
            throw std::runtime_error("the server stopped right after start");
        }
    }
};

namespace {

void checkConfig(const Config& c) {
    if (c.plainHttp && !isLoopbackHost(c.host))
        throw std::runtime_error("plain HTTP is allowed on loopback only, not on " + c.host);
    if (c.certPem.has_value() != c.keyPem.has_value())
        throw std::runtime_error("a certificate needs its private key and the other way round");
    if (!c.plainHttp && !c.certPem && !c.selfSigned)
        throw std::runtime_error("no certificate given and self-signed certificates are off");
}

// Every connection holds a descriptor: the descriptors allowed must cover as many as the
// phones may hold, the store and a margin. Raised within the hard limit only.
void allowDescriptorsFor(int connections) {
    rlimit l{};
    if (::getrlimit(RLIMIT_NOFILE, &l) != 0)
        return;
    const rlim_t wanted = static_cast<rlim_t>(connections) + 256;
    if (l.rlim_cur >= wanted)
        return;
    l.rlim_cur = l.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, l.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &l);
}

std::string worldText(const Config& c) {
    if (!c.worldJson.empty())
        return c.worldJson;
    if (!c.worldPath.empty())
        return readFile(c.worldPath);
    throw std::runtime_error("no world given");
}

} // namespace

Server::Server(Config config) : impl_(std::make_unique<Impl>()) {
    impl_->config = std::move(config);
}

Server::~Server() {
    stop();
}

void Server::start() {
    auto& m = *impl_;
    if (m.running)
        return;
    checkConfig(m.config);
    allowDescriptorsFor(std::max(m.config.connectionsPerAddress(),
                                 Config::connectionsPerPhone * m.config.maxPhones));
    std::string text = worldText(m.config);
    if (!m.config.loadInBackground)
        m.load(text);
    m.makeGuard();
    m.makeHttp();
    m.routes();
    m.bind();
    m.raiseListenQueue();
    m.guard->start();
    m.finished = std::make_shared<std::atomic<bool>>(false);
    if (m.config.loadInBackground)
        m.serveAfterLoading(std::move(text));
    else
        m.serve();
    m.running = true;
}

void Server::waitUntilReady() {
    auto& m = *impl_;
    if (m.loaded.valid())
        m.loaded.get();
    while (m.running && !m.http->is_running() && !*m.finished)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Server::stop() {
    auto& m = *impl_;
    if (!m.running)
        return;
    // A server still loading has not begun to listen; stopping it before would miss the loop.
    if (m.loaded.valid()) {
        m.loaded.wait();
        while (!m.http->is_running() && !*m.finished)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The guard first: connections waiting for a request end now, those inside one after their
    // answer, so the workers are free when the server stops.
    m.guard->stop();
    m.codeSheet->stop();
    m.http->stop();
    if (m.thread.joinable())
        m.thread.join();
    m.running = false;
}

void Server::addConsoleAccount(const std::string& login, const std::string& password) {
    waitUntilReady();
    impl_->console->addAccount(login, password);
}

int Server::port() const {
    return impl_->port;
}
bool Server::tls() const {
    return !impl_->config.plainHttp;
}
std::string Server::certificatePem() const {
    return impl_->certPem;
}

std::string Server::baseUrl() const {
    std::string host = impl_->config.host == "0.0.0.0" ? "127.0.0.1" : impl_->config.host;
    return std::string(tls() ? "https://" : "http://") + host + ":" + std::to_string(port()) +
           "/api/";
}

} // namespace fb::server
