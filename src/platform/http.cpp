#include "platform/http.hpp"

#include "common/handler_errors.hpp"
#include "platform/log.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <netdb.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

// Requests go through cpp-httplib on a few worker threads rather than through Qt's HTTP stack:
// Qt's HTTP/1 channel sends a request again on its own when the connection drops before the
// answer (and it offers no setting to stop that). A request here goes out at most once; a lost
// connection is reported to the caller as a failure.

namespace fb {
namespace {

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

bool isIpAddress(const std::string& host) {
    if (host.find(':') != std::string::npos)
        return true; // IPv6
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) || c == '.';
    });
}

// ---- the cookie jar ----------------------------------------------------------------------

struct StoredCookie {
    Cookie cookie;        // domain without a leading dot
    bool hostOnly;        // set by a server without a Domain attribute: that host only
    bool secure;          // only over https
    std::int64_t expires; // seconds since the epoch; 0 for a session cookie
};

std::string bareDomain(std::string d) {
    while (!d.empty() && d.front() == '.')
        d.erase(d.begin());
    return lower(d);
}

bool domainMatches(const StoredCookie& c, const std::string& host) {
    const std::string& d = c.cookie.domain;
    if (host == d)
        return true;
    if (c.hostOnly || isIpAddress(host) || host.size() <= d.size())
        return false;
    return host.compare(host.size() - d.size(), d.size(), d) == 0 &&
           host[host.size() - d.size() - 1] == '.';
}

bool pathMatches(const std::string& cookiePath, const std::string& path) {
    if (path == cookiePath)
        return true;
    if (path.rfind(cookiePath, 0) != 0)
        return false;
    return cookiePath.back() == '/' || path[cookiePath.size()] == '/';
}

// Safe to use from the worker threads and the main thread at once.
class LockedJar : public CookieJar {
public:
    bool hasAny() const override {
        std::lock_guard lock(mutex_);
        dropExpired();
        return !cookies_.empty();
    }

    void add(const Cookie& cookie) override {
        StoredCookie s{cookie, false, false, 0};
        s.cookie.domain = bareDomain(cookie.domain);
        if (s.cookie.path.empty())
            s.cookie.path = "/";
        std::lock_guard lock(mutex_);
        store(std::move(s));
    }

    std::vector<Cookie> all() const override {
        std::lock_guard lock(mutex_);
        dropExpired();
        std::vector<Cookie> out;
        for (const auto& c : cookies_)
            out.push_back(c.cookie);
        return out;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        cookies_.clear();
    }

    // The Cookie header for a request to the URL; empty when no cookie goes with it.
    std::string headerFor(const QUrl& url) const {
        const std::string host = lower(url.host().toStdString());
        std::string path = url.path(QUrl::FullyEncoded).toStdString();
        if (path.empty())
            path = "/";
        const bool https = url.scheme() == "https";
        std::lock_guard lock(mutex_);
        dropExpired();
        std::string out;
        for (const auto& c : cookies_) {
            if (!domainMatches(c, host) || !pathMatches(c.cookie.path, path) ||
                (c.secure && !https))
                continue;
            if (!out.empty())
                out += "; ";
            out += c.cookie.name + "=" + c.cookie.value;
        }
        return out;
    }

    // Takes one Set-Cookie header of an answer from the URL.
    void takeFrom(const QUrl& url, const std::string& header) {
        const auto semi = header.find(';');
        const std::string pair = header.substr(0, semi);
        const auto eq = pair.find('=');
        if (eq == std::string::npos)
            return;
        StoredCookie s;
        s.cookie.name = trim(pair.substr(0, eq));
        s.cookie.value = trim(pair.substr(eq + 1));
        if (s.cookie.name.empty())
            return;
        const std::string host = lower(url.host().toStdString());
        s.cookie.domain = host;
        s.hostOnly = true;
        s.secure = false;
        s.expires = 0;
        std::string defaultPath = url.path(QUrl::FullyEncoded).toStdString();
        const auto lastSlash = defaultPath.rfind('/');
        defaultPath = lastSlash == std::string::npos || lastSlash == 0
                          ? std::string("/")
                          : defaultPath.substr(0, lastSlash);
        s.cookie.path = defaultPath;
        bool removal = false;
        std::string rest = semi == std::string::npos ? std::string() : header.substr(semi + 1);
        std::istringstream attrs(rest);
        std::string attr;
        while (std::getline(attrs, attr, ';')) {
            const auto aeq = attr.find('=');
            const std::string name = lower(trim(attr.substr(0, aeq)));
            const std::string value = aeq == std::string::npos ? "" : trim(attr.substr(aeq + 1));
            if (name == "domain" && !value.empty()) {
                const std::string d = bareDomain(value);
                // A server may only set cookies for itself or a domain above it.
                StoredCookie probe = s;
                probe.cookie.domain = d;
                probe.hostOnly = false;
                if (!domainMatches(probe, host) || d.find('.') == std::string::npos)
                    return;
                s.cookie.domain = d;
                s.hostOnly = false;
            } else if (name == "path" && !value.empty() && value.front() == '/') {
                s.cookie.path = value;
            } else if (name == "secure") {
                s.secure = true;
            } else if (name == "max-age") {
                char* end = nullptr;
                const long long secs = std::strtoll(value.c_str(), &end, 10);
                if (end && *end == '\0' && !value.empty()) {
                    if (secs <= 0)
                        removal = true;
                    else
                        s.expires = QDateTime::currentSecsSinceEpoch() + secs;
                }
            } else if (name == "expires" && s.expires == 0 && !removal) {
                const QDateTime at =
                    QDateTime::fromString(QString::fromStdString(value), Qt::RFC2822Date);
                if (at.isValid()) {
                    if (at.toSecsSinceEpoch() <= QDateTime::currentSecsSinceEpoch())
                        removal = true;
                    else
                        s.expires = at.toSecsSinceEpoch();
                }
            }
        }
        std::lock_guard lock(mutex_);
        if (removal) {
            std::erase_if(cookies_, [&](const StoredCookie& c) { return sameCookie(c, s); });
            return;
        }
        store(std::move(s));
    }

private:
    static bool sameCookie(const StoredCookie& a, const StoredCookie& b) {
        return a.cookie.name == b.cookie.name && a.cookie.domain == b.cookie.domain &&
               a.cookie.path == b.cookie.path;
    }

    void store(StoredCookie s) {
        for (auto& c : cookies_) {
            if (sameCookie(c, s)) {
                c = std::move(s);
                return;
            }
        }
        cookies_.push_back(std::move(s));
    }

    void dropExpired() const {
        const auto now = QDateTime::currentSecsSinceEpoch();
        std::erase_if(cookies_,
                      [now](const StoredCookie& c) { return c.expires != 0 && c.expires <= now; });
    }

    mutable std::mutex mutex_;
    mutable std::vector<StoredCookie> cookies_;
};

// ---- requests and workers ----------------------------------------------------------------

struct Job {
    std::uint64_t id = 0;
    HttpRequest request;
    // Set by the main thread when the answer is no longer wanted (timeout, client gone).
    std::mutex mutex;
    bool cancelled = false;
    httplib::ClientImpl* active = nullptr; // the connection the request is on, while it is

    void cancel() {
        std::lock_guard lock(mutex);
        cancelled = true;
        if (active)
            active->stop();
    }
};

// A kept-alive connection to one origin, owned by one worker.
struct Connection {
    std::unique_ptr<httplib::ClientImpl> client;
    std::chrono::steady_clock::time_point lastUsed;
};

std::string originOf(const QUrl& url) {
    return url.scheme().toStdString() + "://" + url.host().toStdString() + ":" +
           std::to_string(url.port(url.scheme() == "https" ? 443 : 80));
}

HttpError makeError(std::string kind, std::string message, const HttpRequest& req) {
    HttpError e;
    e.kind = std::move(kind);
    e.message = std::move(message);
    e.description = e.kind + ": " + e.message + " (" + req.method + " " + req.url + ")";
    return e;
}

// Threads a client may keep busy at once; more requests wait in the queue.
constexpr int kMaxWorkers = 6;
// A kept-alive connection unused this long is closed instead of reused: servers close idle
// connections after a few seconds, and a request sent just as that happens would be lost.
constexpr auto kIdleReuseLimit = std::chrono::seconds(2);
constexpr int kMaxRedirects = 10;

// What the workers share with the client; it lives as long as the longest of them.
struct Shared {
    HttpClient::Options options;
    std::vector<std::string> extraCaPems; // certificates trusted besides the system's
    LockedJar jar;

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable workerGone; // a worker has closed its connections and is leaving
    std::deque<std::shared_ptr<Job>> queue;
    std::set<std::shared_ptr<Job>> running;
    bool stopping = false;
    int workers = 0;
    int idleWorkers = 0;
    QObject* receiver = nullptr; // on the client's thread; null once the client is gone
    std::function<void(std::uint64_t, HttpResponse)> deliver;
};

std::unique_ptr<httplib::ClientImpl> connect(Shared& shared, const QUrl& url) {
    const std::string host = url.host().toStdString();
    const bool https = url.scheme() == "https";
    const int port = url.port(https ? 443 : 80);
    std::unique_ptr<httplib::ClientImpl> c;
    if (https) {
        auto ssl = std::make_unique<httplib::SSLClient>(host, port);
        ssl->enable_server_certificate_verification(true);
        if (!shared.extraCaPems.empty()) {
            // The store goes to the connection's TLS context, which frees it.
            X509_STORE* store = X509_STORE_new();
            X509_STORE_set_default_paths(store);
            for (const auto& pem : shared.extraCaPems) {
                BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
                if (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
                    X509_STORE_add_cert(store, cert);
                    X509_free(cert);
                }
                BIO_free(bio);
            }
            ssl->set_ca_cert_store(store);
        }
        c = std::move(ssl);
    } else {
        c = std::make_unique<httplib::ClientImpl>(host, port);
    }
    const auto& o = shared.options;
    const auto secs = [](std::chrono::milliseconds ms) {
        return std::max<std::chrono::milliseconds>(ms, std::chrono::milliseconds(1));
    };
    // Short, so that cutting a request short never waits long on a connection being made.
    c->set_connection_timeout(
        secs(std::min({o.requestTimeout, o.transferTimeout, std::chrono::milliseconds(15'000)})));
    c->set_read_timeout(secs(o.transferTimeout));
    c->set_write_timeout(secs(o.transferTimeout));
    c->set_keep_alive(true);
    c->set_follow_location(false); // redirects are ours, so cookies go with every hop
    c->set_default_headers({{"User-Agent", "Fieldbook"}});
    c->set_url_encode(false); // the URL arrives encoded already
    return c;
}

std::string kindOf(httplib::Error e) {
    switch (e) {
    case httplib::Error::Connection:
        return "ConnectionRefused";
    case httplib::Error::ConnectionTimeout:
        return "Timeout";
    case httplib::Error::SSLConnection:
    case httplib::Error::SSLLoadingCerts:
    case httplib::Error::SSLServerVerification:
        return "Tls";
    case httplib::Error::Read:
        return "RemoteHostClosed";
    case httplib::Error::ExceedRedirectCount:
        return "Redirect";
    case httplib::Error::Canceled:
        return "Timeout";
    default:
        return "Network";
    }
}

std::string messageOf(httplib::Error e) {
    switch (e) {
    case httplib::Error::Connection:
        return "the connection to the server could not be made";
    case httplib::Error::ConnectionTimeout:
        return "the server did not accept the connection in time";
    case httplib::Error::SSLConnection:
        return "the TLS handshake failed";
    case httplib::Error::SSLLoadingCerts:
        return "the trusted certificates could not be loaded";
    case httplib::Error::SSLServerVerification:
        return "the server's certificate is not trusted";
    case httplib::Error::Read:
        return "the connection closed before the whole answer arrived";
    case httplib::Error::Write:
        return "the request could not be sent";
    default:
        return httplib::to_string(e);
    }
}

bool resolves(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (res)
        ::freeaddrinfo(res);
    return rc == 0;
}

// Runs one request (and the redirects it leads to) on this worker's connections.
HttpResponse perform(Shared& shared, Job& job, std::map<std::string, Connection>& connections) {
    HttpResponse resp;
    std::string method = job.request.method;
    std::string body = job.request.body;
    QUrl url(QString::fromStdString(job.request.url));
    for (int hop = 0;; ++hop) {
        if (!url.isValid() || (url.scheme() != "https" && url.scheme() != "http") ||
            url.host().isEmpty()) {
            resp.error = makeError("Protocol", "not an http(s) URL", job.request);
            return resp;
        }
        const std::string origin = originOf(url);
        auto it = connections.find(origin);
        const auto now = std::chrono::steady_clock::now();
        if (it != connections.end() && now - it->second.lastUsed > kIdleReuseLimit) {
            connections.erase(it);
            it = connections.end();
        }
        if (it == connections.end()) {
            if (!resolves(url.host().toStdString())) {
                resp.error = makeError(
                    "HostNotFound", "host " + url.host().toStdString() + " not found", job.request);
                return resp;
            }
            it = connections.emplace(origin, Connection{connect(shared, url), now}).first;
        }
        httplib::ClientImpl& client = *it->second.client;

        httplib::Request req;
        req.method = method;
        req.path = url.path(QUrl::FullyEncoded).toStdString();
        if (req.path.empty())
            req.path = "/";
        if (url.hasQuery())
            req.path += "?" + url.query(QUrl::FullyEncoded).toStdString();
        const bool carriesBody = !body.empty() || method != "GET";
        if (carriesBody && !job.request.contentType.empty())
            req.set_header("Content-Type", job.request.contentType);
        req.body = body;
        if (const std::string cookies = shared.jar.headerFor(url); !cookies.empty())
            req.set_header("Cookie", cookies);

        {
            std::lock_guard lock(job.mutex);
            if (job.cancelled)
                return resp;
            job.active = &client;
        }
        httplib::Response res;
        httplib::Error error = httplib::Error::Success;
        const bool ok = client.send(req, res, error);
        {
            std::lock_guard lock(job.mutex);
            job.active = nullptr;
        }
        it->second.lastUsed = std::chrono::steady_clock::now();
        if (!ok) {
            // The connection is in an unknown state; never reuse it.
            connections.erase(it);
            resp.error = makeError(kindOf(error), messageOf(error), job.request);
            return resp;
        }
        if (lower(res.get_header_value("Connection")) == "close")
            connections.erase(it);

        std::vector<std::string> setCookies;
        resp = HttpResponse{};
        resp.status = res.status;
        resp.body = std::move(res.body);
        for (const auto& [name, value] : res.headers) {
            if (sameNameIgnoringCase(name, "Set-Cookie"))
                setCookies.push_back(value);
            auto joined =
                std::find_if(resp.headers.begin(), resp.headers.end(),
                             [&](const auto& h) { return sameNameIgnoringCase(h.first, name); });
            if (joined == resp.headers.end())
                resp.headers.emplace_back(name, value);
            else
                joined->second += "," + value;
        }
        for (const auto& sc : setCookies)
            shared.jar.takeFrom(url, sc);

        const bool redirect = res.status == 301 || res.status == 302 || res.status == 303 ||
                              res.status == 307 || res.status == 308;
        const auto location = res.get_header_value("Location");
        if (!redirect || location.empty())
            return resp;
        if (hop >= kMaxRedirects) {
            resp = HttpResponse{};
            resp.error = makeError("Redirect", "too many redirects", job.request);
            return resp;
        }
        const QUrl next = url.resolved(QUrl(QString::fromStdString(location)));
        if (url.scheme() == "https" && next.scheme() != "https") {
            resp = HttpResponse{};
            resp.error = makeError(
                "Redirect", "redirect from https to " + next.scheme().toStdString() + " refused",
                job.request);
            return resp;
        }
        // The server answered; following its redirect is not sending the request again.
        if (res.status == 303 || ((res.status == 301 || res.status == 302) && method == "POST")) {
            method = "GET";
            body.clear();
        }
        url = next;
    }
}

void workerLoop(std::shared_ptr<Shared> shared) {
    std::map<std::string, Connection> connections;
    std::unique_lock lock(shared->mutex);
    while (true) {
        ++shared->idleWorkers;
        shared->wake.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
        --shared->idleWorkers;
        if (shared->stopping)
            break;
        auto job = shared->queue.front();
        shared->queue.pop_front();
        shared->running.insert(job);
        lock.unlock();
        HttpResponse resp = perform(*shared, *job, connections);
        lock.lock();
        shared->running.erase(job);
        bool wanted;
        {
            std::lock_guard jobLock(job->mutex);
            wanted = !job->cancelled;
        }
        if (wanted && shared->receiver) {
            // Queued to the client's thread; dropped with the receiver if the client goes first.
            QMetaObject::invokeMethod(
                shared->receiver,
                [shared, id = job->id, resp = std::move(resp)]() mutable {
                    if (shared->deliver)
                        shared->deliver(id, std::move(resp));
                },
                Qt::QueuedConnection);
        }
    }
    lock.unlock();
    // Closing a TLS connection still talks to OpenSSL: done before the client may go, so no
    // worker is inside the library while the process tears it down.
    connections.clear();
    lock.lock();
    --shared->workers;
    shared->workerGone.notify_all();
}

// Answer handlers running on this thread; see ~HttpClient.
thread_local int deliveringAnswers = 0;

} // namespace

std::optional<std::string> HttpResponse::header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (sameNameIgnoringCase(n, name))
            return v;
    return std::nullopt;
}

struct HttpClient::Impl {
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    QObject* receiver = nullptr;
    std::uint64_t nextId = 1;
    struct Pending {
        std::shared_ptr<Job> job;
        Handler onAnswer;
        QTimer* timer = nullptr;
    };
    std::map<std::uint64_t, Pending> pending;

    void finish(std::uint64_t id, HttpResponse resp) {
        auto it = pending.find(id);
        if (it == pending.end())
            return;
        Handler handler = std::move(it->second.onAnswer);
        if (it->second.timer) {
            it->second.timer->stop();
            it->second.timer->deleteLater(); // it may be the timer whose signal got us here
        }
        pending.erase(it);
        // Last: the handler may destroy this client.
        ++deliveringAnswers;
        fb::runGuarded("HTTP answer", [&] { handler(resp); });
        --deliveringAnswers;
    }
};

HttpClient::HttpClient() : HttpClient(Options{}) {}

HttpClient::HttpClient(Options options) : impl_(std::make_unique<Impl>()) {
    Shared& s = *impl_->shared;
    s.options = std::move(options);
    if (s.options.extraCaFile && !s.options.extraCaFile->empty()) {
        std::ifstream in(*s.options.extraCaFile, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string all = text.str();
        const std::string begin = "-----BEGIN CERTIFICATE-----";
        const std::string end = "-----END CERTIFICATE-----";
        for (auto b = all.find(begin); b != std::string::npos; b = all.find(begin, b + 1)) {
            const auto e = all.find(end, b);
            if (e == std::string::npos)
                break;
            s.extraCaPems.push_back(all.substr(b, e + end.size() - b) + "\n");
        }
        if (s.extraCaPems.empty())
            log::warning("extra CA file " + *s.options.extraCaFile +
                         " holds no certificate; only the system CAs are trusted");
    }
    impl_->receiver = new QObject();
    s.receiver = impl_->receiver;
    Impl* impl = impl_.get();
    s.deliver = [impl](std::uint64_t id, HttpResponse resp) { impl->finish(id, std::move(resp)); };
}

HttpClient::~HttpClient() {
    // Answers still on the way are dropped: their handlers may point into objects going away.
    std::vector<std::shared_ptr<Job>> inFlight;
    {
        std::lock_guard lock(impl_->shared->mutex);
        Shared& s = *impl_->shared;
        s.stopping = true;
        s.receiver = nullptr;
        s.deliver = nullptr;
        s.queue.clear();
        inFlight.assign(s.running.begin(), s.running.end());
    }
    impl_->shared->wake.notify_all();
    // Cuts the connections of running requests short; the workers end on their own.
    for (auto& job : inFlight)
        job->cancel();
    for (auto& [id, p] : impl_->pending) {
        if (p.timer)
            p.timer->stop();
    }
    impl_->pending.clear();
    {
        // The workers end on their own once cut short; waiting for them keeps them from
        // outliving the client (and, at exit, from running inside OpenSSL as it is torn down).
        std::unique_lock lock(impl_->shared->mutex);
        impl_->shared->workerGone.wait_for(lock, std::chrono::seconds(20),
                                           [&] { return impl_->shared->workers == 0; });
    }
    if (deliveringAnswers > 0)
        impl_->receiver->deleteLater(); // the answer that got us here is still on its stack
    else
        delete impl_->receiver; // drops answers already queued to it
}

void HttpClient::send(HttpRequest request, Handler onAnswer) {
    Impl& m = *impl_;
    auto job = std::make_shared<Job>();
    job->id = m.nextId++;
    job->request = std::move(request);

    Impl::Pending p;
    p.job = job;
    p.onAnswer = std::move(onAnswer);
    if (m.shared->options.requestTimeout.count() > 0) {
        p.timer = new QTimer(m.receiver);
        p.timer->setSingleShot(true);
        Impl* impl = &m;
        const std::uint64_t id = job->id;
        QObject::connect(p.timer, &QTimer::timeout, m.receiver, [impl, id] {
            auto it = impl->pending.find(id);
            if (it == impl->pending.end())
                return;
            it->second.job->cancel();
            HttpResponse resp;
            resp.error =
                makeError("Timeout",
                          "no answer within " +
                              std::to_string(impl->shared->options.requestTimeout.count()) + " ms",
                          it->second.job->request);
            impl->finish(id, std::move(resp));
        });
        p.timer->start(static_cast<int>(m.shared->options.requestTimeout.count()));
    }
    m.pending.emplace(job->id, std::move(p));

    std::lock_guard lock(m.shared->mutex);
    Shared& s = *m.shared;
    s.queue.push_back(job);
    if (s.idleWorkers < static_cast<int>(s.queue.size()) && s.workers < kMaxWorkers) {
        ++s.workers;
        std::thread(workerLoop, m.shared).detach();
    }
    s.wake.notify_one();
}

CookieJar& HttpClient::cookies() {
    return impl_->shared->jar;
}

void HttpClient::resetCookies() {
    impl_->shared->jar.clear();
}

std::size_t HttpClient::pending() const {
    return impl_->pending.size();
}

} // namespace fb
