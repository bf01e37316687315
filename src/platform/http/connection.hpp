#pragma once

// The connections of one worker of the HTTP client: kept alive per origin and reused while
// fresh, over TLS with the system's CAs and any extra ones. Internal to the HTTP client.

#include "platform/http/http.hpp"

#include <httplib.h>

#include <QUrl>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fb::http {

// The failure kinds and texts the client reports for an httplib error.
std::string kindOf(httplib::Error e);
std::string messageOf(httplib::Error e);

class ConnectionPool {
public:
    // Both outlive the pool (they belong to the client's shared state).
    ConnectionPool(const HttpClient::Options& options, const std::vector<std::string>& extraCaPems)
        : options_(options), extraCaPems_(extraCaPems) {}

    // The kept-alive connection to the URL's origin when it is fresh, else a new one; null
    // when the host name does not resolve.
    httplib::ClientImpl* acquire(const QUrl& url);
    // After a request on the URL's connection: keep it for the next one, or close it (its
    // state is unknown after a failure, or the server said it closes).
    void release(const QUrl& url, bool keep);
    // Closing TLS connections still talks to OpenSSL.
    void clear() { connections_.clear(); }
    // A kept-alive connection unused this long is closed instead of reused: servers close
    // idle connections after a few seconds, and a request sent just as that happens would be
    // lost.
    static constexpr std::chrono::seconds kIdleReuseLimit{2};
    bool holdsAny() const { return !connections_.empty(); }
    // Closes the connections that will not be reused any more, so the server does not keep
    // them open for nothing.
    void closeStale();

private:
    struct Connection {
        std::unique_ptr<httplib::ClientImpl> client;
        std::chrono::steady_clock::time_point lastUsed;
    };
    std::unique_ptr<httplib::ClientImpl> connect(const QUrl& url) const;

    const HttpClient::Options& options_;
    const std::vector<std::string>& extraCaPems_;
    std::map<std::string, Connection> connections_; // by origin
};

} // namespace fb::http
