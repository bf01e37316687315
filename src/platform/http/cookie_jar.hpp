#pragma once

// The client's cookie jar: what a Set-Cookie header stores (domain, path, secure, expiry) and
// which cookies go with a request to a URL. Internal to the HTTP client.

#include "platform/http/http.hpp"

#include <QUrl>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace fb::http {

bool sameNameIgnoringCase(const std::string& a, const std::string& b);
std::string lower(std::string s);

struct StoredCookie {
    Cookie cookie;        // domain without a leading dot
    bool hostOnly;        // set by a server without a Domain attribute: that host only
    bool secure;          // only over https
    std::int64_t expires; // seconds since the epoch; 0 for a session cookie
};

// Safe to use from the worker threads and the main thread at once.
class LockedJar : public CookieJar {
public:
    bool hasAny() const override;
    void add(const Cookie& cookie) override;
    std::vector<Cookie> all() const override;
    void clear();

    // The Cookie header for a request to the URL; empty when no cookie goes with it.
    std::string headerFor(const QUrl& url) const;
    // Takes one Set-Cookie header of an answer from the URL.
    void takeFrom(const QUrl& url, const std::string& header);

private:
    static bool sameCookie(const StoredCookie& a, const StoredCookie& b);
    void store(StoredCookie s);
    void dropExpired() const;

    mutable std::mutex mutex_;
    mutable std::vector<StoredCookie> cookies_;
};

} // namespace fb::http
