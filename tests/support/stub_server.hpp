#pragma once

// A scripted HTTP(S) server on a loopback port for client tests. Each instance makes its own
// self-signed certificate, so a client that trusts one instance trusts no other. Requests are
// served on a background thread and recorded; tests read them back on the main thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace fb::test {

// Case-insensitive ordering, so headers are found whatever case the client sent.
struct HeaderNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using HeaderMap = std::multimap<std::string, std::string, HeaderNameLess>;

struct RecordedRequest {
    std::string method;
    std::string path;   // percent-decoded, without the query
    std::string target; // the request target exactly as sent (encoding and query intact)
    std::string query;  // raw text after "?", empty when none
    HeaderMap headers;
    std::string body;

    // The first value of the header (any case); absent when not sent.
    std::optional<std::string> header(const std::string& name) const;
};

struct StubAnswer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    // Extra headers in order; a name may repeat (several Set-Cookie headers).
    std::vector<std::pair<std::string, std::string>> headers;
    // Held back this long before answering (timeout tests). Cut short when the server stops.
    std::chrono::milliseconds delay{0};
};

// An answer with a status and a body, and optionally headers (a name may repeat).
StubAnswer answer(int status, std::string body,
                  std::vector<std::pair<std::string, std::string>> headers = {},
                  std::string contentType = "application/json");

using StubHandler = std::function<StubAnswer(const RecordedRequest&)>;

class StubHttpsServer {
public:
    enum class Scheme { Https, Http };

    explicit StubHttpsServer(Scheme scheme = Scheme::Https);
    ~StubHttpsServer();
    StubHttpsServer(const StubHttpsServer&) = delete;
    StubHttpsServer& operator=(const StubHttpsServer&) = delete;

    int port() const { return port_; }
    // "127.0.0.1:<port>"
    std::string host() const;
    // "https://127.0.0.1:<port><path>" (or http for the plain variant)
    std::string url(const std::string& path = "/") const;
    // The PEM file of this instance's certificate, to be trusted by a client. Empty for Http.
    std::string caFile() const { return caFile_; }

    // Scripts the answer for method and path (exact, without query). A later call for the same
    // pair replaces the earlier one. Unscripted requests get 404.
    void on(const std::string& method, const std::string& path, StubAnswer answer);
    void on(const std::string& method, const std::string& path, StubHandler handler);
    void clearScript();

    std::vector<RecordedRequest> requests() const;
    // How many recorded requests had this method and path.
    std::size_t count(const std::string& method, const std::string& path) const;
    void clearRequests();
    // Pumps Qt events until at least n requests were recorded; false on timeout.
    bool waitForRequests(std::size_t n, int timeoutMs = 5000) const;

private:
    void serve(const httplib::Request& req, httplib::Response& res);

    Scheme scheme_;
    std::string dir_;
    std::string caFile_;
    int port_ = 0;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable stopCv_;
    bool stopping_ = false;
    std::map<std::pair<std::string, std::string>, StubHandler> script_;
    std::vector<RecordedRequest> requests_;
};

} // namespace fb::test
