/*
 * Keeps at most one httplib client per origin and turns httplib errors into the kinds and texts
 * the HTTP client reports. acquire() drops idle entries, then hands out the client stored for the
 * origin or builds one through connect(). The pool goes on owning it, so the pointer dies as soon
 * as its entry is erased. release() belongs after each request, with the same URL, because it sets
 * the time that closeStale() judges by. Nothing here locks, so a pool must not be used from two
 * threads at once.
 */
#include "platform/http/connection.hpp"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <netdb.h>

#include <algorithm>

namespace fb::http {
namespace {

// The default port is filled in, so under https a URL without a port and one with port 443 share a
// key. The scheme is part of the key, which keeps TLS and plain connections apart.
std::string originOf(const QUrl& url) {
    return url.scheme().toStdString() + "://" + url.host().toStdString() + ":" +
           std::to_string(url.port(url.scheme() == "https" ? 443 : 80));
}

bool resolves(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
    // A failed lookup leaves res null, and freeaddrinfo() is not required to accept null.
    if (res)
        ::freeaddrinfo(res);
    return rc == 0;
}

} // namespace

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
    // A cancelled request is reported with the same kind as a connection that timed out.
    case httplib::Error::Canceled:
        return "Timeout";
    default:
        return "Network";
    }
}

// Finer than kindOf(): the three TLS errors share one kind there but have a text each here.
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

httplib::ClientImpl* ConnectionPool::acquire(const QUrl& url) {
    closeStale();
    const std::string origin = originOf(url);
    auto it = connections_.find(origin);
    if (it == connections_.end()) {
        // Checked before the entry is made, so an unknown host leaves nothing in the map. Origins
        // already in the map skip the lookup.
        if (!resolves(url.host().toStdString()))
            return nullptr;
        it = connections_.emplace(origin, Connection{connect(url), std::chrono::steady_clock::now()})
                 .first;
    }
    return it->second.client.get();
}

// lastUsed moves only in release(), so a request running for two seconds looks idle here. Do not
// call this while a pointer from acquire() is in use.
void ConnectionPool::closeStale() {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(connections_,
                  [&](const auto& c) { return now - c.second.lastUsed >= kIdleReuseLimit; });
}

void ConnectionPool::release(const QUrl& url, bool keep) {
    const auto it = connections_.find(originOf(url));
    // Also the way out after acquire() returned null, as no entry was made then.
    if (it == connections_.end())
        return;
    it->second.lastUsed = std::chrono::steady_clock::now();
    if (!keep)
        connections_.erase(it);
}

std::unique_ptr<httplib::ClientImpl> ConnectionPool::connect(const QUrl& url) const {
    const std::string host = url.host().toStdString();
    const bool https = url.scheme() == "https";
    const int port = url.port(https ? 443 : 80);
    std::unique_ptr<httplib::ClientImpl> c;
    if (https) {
        auto ssl = std::make_unique<httplib::SSLClient>(host, port);
        ssl->enable_server_certificate_verification(true);
        if (!extraCaPems_.empty()) {
            // The store goes to the connection's TLS context, which frees it.
            X509_STORE* store = X509_STORE_new();
            // This store takes the place of the default one, so the system's CAs must be loaded
            // into it as well, or only the extra ones would count.
            X509_STORE_set_default_paths(store);
            for (const auto& pem : extraCaPems_) {
                // The BIO reads the string in place without copying it.
                BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
                // Text that does not parse gives null, and that entry is skipped.
                if (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
                    X509_STORE_add_cert(store, cert);
                    // The store holds its own reference, so ours is given back.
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
    const auto& o = options_;
    // Values stay in milliseconds and are raised to at least 1 ms.
    const auto secs = [](std::chrono::milliseconds ms) {
        return std::max<std::chrono::milliseconds>(ms, std::chrono::milliseconds(1));
    };
    // Short, so that cutting a request short never waits long on a connection being made.
    c->set_connection_timeout(
        secs(std::min({o.requestTimeout, o.transferTimeout, std::chrono::milliseconds(15'000)})));
    c->set_read_timeout(secs(o.transferTimeout));
    c->set_write_timeout(secs(o.transferTimeout));
    // Without this the socket would close after each answer and the pool would have nothing to
    // reuse.
    c->set_keep_alive(true);
    // Headers and body go out as two writes: without this the body waits for the server's
    // delayed ACK (about 40 ms on every request that has one).
    c->set_tcp_nodelay(true);
    c->set_follow_location(false); // redirects are ours, so cookies go with every hop
    c->set_default_headers({{"User-Agent", "Fieldbook"}});
    c->set_url_encode(false); // the URL arrives encoded already
    return c;
}

} // namespace fb::http
