/*
 * Holds the cookies that servers set and picks the ones that go with a request. takeFrom() parses
 * a Set-Cookie header into a local StoredCookie, then replaces, appends or erases an entry in the
 * list; headerFor() filters that list by domain, path and scheme. The list is touched only under
 * mutex_, which is not recursive: store() and dropExpired() expect the caller to hold it and must
 * not lock it themselves. Expired cookies are removed when the list is next read, not by a timer.
 */
#include "platform/http/cookie_jar.hpp"

#include <QDateTime>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

namespace fb::http {

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    // The size check comes first because std::equal would otherwise read past the end of a shorter
    // b. The casts matter because tolower() is undefined for negative char values.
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

namespace {

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t");
    // Both ends are inclusive, hence the + 1: for "  a b " b is 2 and e is 4, giving the three
    // characters "a b".
    return s.substr(b, e - b + 1);
}

// Judges by shape alone: digits and dots count as an address, without any range check.
bool isIpAddress(const std::string& host) {
    if (host.find(':') != std::string::npos)
        return true; // IPv6
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) || c == '.';
    });
}

// Brings a domain to the stored form, so ".Example.com" becomes "example.com" and compares
// directly with a lower-cased host.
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
    // The path is longer than cookiePath here, so the index is valid. "/docs" covers "/docs/a" but
    // not "/docsets". cookiePath must not be empty; add() and takeFrom() both see to that.
    return cookiePath.back() == '/' || path[cookiePath.size()] == '/';
}

} // namespace

bool LockedJar::hasAny() const {
    std::lock_guard lock(mutex_);
    dropExpired();
    return !cookies_.empty();
}

void LockedJar::add(const Cookie& cookie) {
    // Not host-only, not secure and without expiry: such a cookie also goes to subdomains and over
    // plain http, and stays until it is replaced, removed or cleared.
    StoredCookie s{cookie, false, false, 0};
    s.cookie.domain = bareDomain(cookie.domain);
    if (s.cookie.path.empty())
        s.cookie.path = "/";
    std::lock_guard lock(mutex_);
    store(std::move(s));
}

std::vector<Cookie> LockedJar::all() const {
    std::lock_guard lock(mutex_);
    dropExpired();
    std::vector<Cookie> out;
    for (const auto& c : cookies_)
        out.push_back(c.cookie);
    return out;
}

void LockedJar::clear() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
}

std::string LockedJar::headerFor(const QUrl& url) const {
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

void LockedJar::takeFrom(const QUrl& url, const std::string& header) {
    const auto semi = header.find(';');
    // Without a semicolon, semi is npos and the whole header is the pair.
    const std::string pair = header.substr(0, semi);
    // Only the first equals sign splits, so "t=a=b" gives the name "t" and the value "a=b".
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
    // The default path is the URL's directory without its last slash: "/a/b/c" gives "/a/b", and
    // "/a" gives "/".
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
            // The value must be a number to its end; "12x" is ignored. Zero or less asks for
            // removal.
            if (end && *end == '\0' && !value.empty()) {
                if (secs <= 0)
                    removal = true;
                else
                    s.expires = QDateTime::currentSecsSinceEpoch() + secs;
            }
        } else if (name == "expires" && s.expires == 0 && !removal) {
            // Reached only while no earlier attribute has set an expiry or asked for removal, so a
            // valid Max-Age placed before Expires wins.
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
    // Decided after the loop, so that Domain and Path count wherever they stand. The removal only
    // hits a cookie with the same name, domain and path.
    if (removal) {
        std::erase_if(cookies_, [&](const StoredCookie& c) { return sameCookie(c, s); });
        return;
    }
    store(std::move(s));
}

bool LockedJar::sameCookie(const StoredCookie& a, const StoredCookie& b) {
    // hostOnly is left out, so a host-only cookie and one with a Domain naming that same host
    // replace each other.
    return a.cookie.name == b.cookie.name && a.cookie.domain == b.cookie.domain &&
           a.cookie.path == b.cookie.path;
}

void LockedJar::store(StoredCookie s) {
    for (auto& c : cookies_) {
        if (sameCookie(c, s)) {
            // Replacing in place keeps the cookie's position, and with it the order in
            // headerFor().
            c = std::move(s);
            return;
        }
    }
    cookies_.push_back(std::move(s));
}

void LockedJar::dropExpired() const {
    const auto now = QDateTime::currentSecsSinceEpoch();
    // An expiry of 0 marks a session cookie and is kept; a cookie expiring in the current second
    // is already dropped.
    std::erase_if(cookies_,
                  [now](const StoredCookie& c) { return c.expires != 0 && c.expires <= now; });
}

} // namespace fb::http
