/*
 * Answers HTTP requests from a script that tests fill in, using an httplib server on its own
 * thread. Catch-all routes lead to serve(), which records the request and looks up its handler
 * under the mutex, runs the handler with the mutex released, and copies the answer into the
 * response. Tests change the script and read the record through the same mutex. Shutdown has an
 * order: raise the stop flag, wake delayed answers, stop the server, join the thread, then remove
 * the folder.
 */
#include "support/stub_server.hpp"

#include "support/pump.hpp"
#include "tls/selfsigned.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace fb::test {

bool HeaderNameLess::operator()(const std::string& a, const std::string& b) const {
    // tolower needs the unsigned char parameters: a negative char would be undefined behaviour.
    // Names that differ only in case rank as equal, so "Content-Type" and "content-type" share one
    // key.
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
}

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    auto it = headers.find(name);
    if (it == headers.end())
        return std::nullopt;
    return it->second;
}

namespace {

std::string makeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/fb-stub-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr)
        throw std::runtime_error("stub server: cannot create a temporary folder");
    return std::string(buf.data());
}

// httplib adds the socket addresses as pseudo headers; they were not sent by the client.
bool isPseudoHeader(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

// Used for serve()'s own 404 and 500 texts, which would otherwise carry the default JSON content
// type.
StubAnswer plainAnswer(int status, std::string body) {
    StubAnswer a;
    a.status = status;
    a.body = std::move(body);
    a.contentType = "text/plain";
    return a;
}

} // namespace

StubHttpsServer::StubHttpsServer(Scheme scheme) : scheme_(scheme) {
    if (scheme_ == Scheme::Https) {
        dir_ = makeTempDir();
        const auto pair = tls::makeSelfSigned({"localhost"}, {"127.0.0.1"}, 2);
        caFile_ = dir_ + "/cert.pem";
        const std::string keyFile = dir_ + "/key.pem";
        tls::writeFile(caFile_, pair.certificatePem, false);
        tls::writeFile(keyFile, pair.privateKeyPem, true);
        auto ssl = std::make_unique<httplib::SSLServer>(caFile_.c_str(), keyFile.c_str());
        if (!ssl->is_valid())
            throw std::runtime_error("stub server: TLS setup failed");
        server_ = std::move(ssl);
    } else {
        server_ = std::make_unique<httplib::Server>();
    }

    // The pattern ".*" matches any path, so an unscripted one still reaches serve() and is
    // recorded before it gets its 404.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Put(".*", handler);
    server_->Delete(".*", handler);
    server_->Patch(".*", handler);
    server_->Options(".*", handler);

    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("stub server: cannot bind a loopback port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only works on a running server, so do not hand out the instance before that.
    for (int i = 0; i < 2000 && !server_->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!server_->is_running()) {
        server_->stop();
        thread_.detach();
        throw std::runtime_error("stub server: did not start");
    }
}

StubHttpsServer::~StubHttpsServer() {
    {
        // Set under the mutex so a delayed serve() cannot check the flag, miss the notification
        // and then sleep on. Otherwise join() would have to wait out the whole delay.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopCv_.notify_all();
    server_->stop();
    if (thread_.joinable())
        thread_.join();
    server_.reset();
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

std::string StubHttpsServer::host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string StubHttpsServer::url(const std::string& path) const {
    return std::string(scheme_ == Scheme::Https ? "https://" : "http://") + host() + path;
}

void StubHttpsServer::on(const std::string& method, const std::string& path, StubAnswer answer) {
    // A fixed answer becomes a handler that returns a copy, so script_ holds one kind of entry.
    on(method, path, [answer](const RecordedRequest&) { return answer; });
}

void StubHttpsServer::on(const std::string& method, const std::string& path, StubHandler handler) {
    std::lock_guard lock(mutex_);
    script_[{method, path}] = std::move(handler);
}

void StubHttpsServer::clearScript() {
    std::lock_guard lock(mutex_);
    script_.clear();
}

StubAnswer answer(int status, std::string body,
                  std::vector<std::pair<std::string, std::string>> headers,
                  std::string contentType) {
    StubAnswer a;
    a.status = status;
    a.body = std::move(body);
    a.headers = std::move(headers);
    a.contentType = std::move(contentType);
    return a;
}

// Matches the path without its query: "/a?x=1" and "/a" both count for "/a".
std::size_t StubHttpsServer::count(const std::string& method, const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& r : requests_)
        n += (r.method == method && r.path == path) ? 1 : 0;
    return n;
}

std::vector<RecordedRequest> StubHttpsServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void StubHttpsServer::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

bool StubHttpsServer::waitForRequests(std::size_t n, int timeoutMs) const {
    return pumpUntil(
        [&] {
            // Held just for the check; kept during pumping, it would block serve() from recording
            // the request being waited for. The count is the total since the last clearRequests(),
            // not new arrivals.
            std::lock_guard lock(mutex_);
            return requests_.size() >= n;
        },
        timeoutMs);
}

void StubHttpsServer::serve(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.path = req.path;
    rec.target = req.target;
    // Cuts at the first "?": "/a?x=1?y" gives "x=1?y".
    if (auto q = req.target.find('?'); q != std::string::npos)
        rec.query = req.target.substr(q + 1);
    for (const auto& [name, value] : req.headers)
        if (!isPseudoHeader(name))
            rec.headers.emplace(name, value);
    rec.body = req.body;

    // The handler is copied out and called after unlocking, so it may itself call on() or
    // requests(); the mutex is not recursive. A request is recorded before it is answered, so a
    // test can see it while the client still waits.
    StubHandler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(rec);
        if (auto it = script_.find({rec.method, rec.path}); it != script_.end())
            handler = it->second;
    }

    StubAnswer answer;
    if (handler) {
        try {
            answer = handler(rec);
        } catch (const std::exception& e) {
            answer = plainAnswer(500, std::string("stub handler threw: ") + e.what());
        }
    } else {
        answer = plainAnswer(404, "not scripted: " + rec.method + " " + rec.path);
    }

    if (answer.delay.count() > 0) {
        std::unique_lock lock(mutex_);
        // wait_for gives up the mutex while it sleeps, so other requests and the test can go on;
        // the predicate guards against spurious wakeups.
        stopCv_.wait_for(lock, answer.delay, [this] { return stopping_; });
    }

    res.status = answer.status;
    for (const auto& [name, value] : answer.headers)
        res.set_header(name, value);
    res.set_content(answer.body, answer.contentType);
}

} // namespace fb::test
