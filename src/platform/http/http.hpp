#pragma once

// The HTTP client. Requests are queued and run in the background; each answer is delivered on
// the main thread, in the order the requests complete. A status of 400 or above is an ordinary
// answer; only a failure to get any answer (connection, name resolution, TLS, timeout) carries
// an error instead of a status.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fb {

// A request that got no answer. Its texts are the client's own, in English, for the log; what
// a player is shown is the app's to say, by kind.
struct HttpError {
    std::string kind;        // "ConnectionRefused", "Timeout", "Tls", "HostNotFound",
                             // "RemoteHostClosed", "Redirect", "Protocol" or "Network"
    std::string message;     // short text of the failure, for the log
    std::string origin;      // method and URL: "GET https://host/api/player/1/"
    std::string description; // kind, message and origin in one text
};

struct HttpResponse {
    int status = 0; // 0 when error is set
    // Header names as received; several headers of one name are joined by "," into one value.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<HttpError> error;

    // The value of the first header whose name matches case-insensitively; absent when none.
    std::optional<std::string> header(const std::string& name) const;
};

struct HttpRequest {
    std::string method = "GET"; // GET, POST, PUT or DELETE
    std::string url;
    std::string body;
    std::string contentType = "application/json";
    // Sent as given on every hop of the request (cookies and the content type come apart).
    std::vector<std::pair<std::string, std::string>> headers;
};

struct Cookie {
    std::string name;
    std::string value;
    std::string domain;
    std::string path = "/";
};

// The cookie jar every request of a client sends from and every answer stores into.
class CookieJar {
public:
    virtual ~CookieJar() = default;
    virtual bool hasAny() const = 0;
    virtual void add(const Cookie& cookie) = 0;
    virtual std::vector<Cookie> all() const = 0;
};

class HttpClient {
public:
    struct Options {
        std::chrono::milliseconds requestTimeout{100'000};
        std::chrono::milliseconds transferTimeout{300'000}; // read/write bound
        std::optional<std::string> extraCaFile; // PEM file trusted in addition to the system CAs
    };

    HttpClient();
    explicit HttpClient(Options options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    using Handler = std::function<void(const HttpResponse&)>;
    // Queues the request and returns at once; the handler runs later on the main thread.
    void send(HttpRequest request, Handler onAnswer);

    CookieJar& cookies();
    // Replaces the jar with a new, empty one.
    void resetCookies();

    std::size_t pending() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace fb
