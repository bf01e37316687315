/*
 * Accepts TLS connections on loopback, cuts the received bytes into whole requests and sends them
 * one by one to the upstream server over a verified TLS client. Each exchange is recorded, then
 * its answer is either rebuilt for the client or lost by aborting the connection. The socket
 * callbacks, the armed rule and the record share one Impl. Forwarding blocks the thread that runs
 * the event loop, so the upstream server must be able to answer without that loop.
 */
#include "support/answer_dropping_proxy.hpp"

#include "tls/selfsigned.hpp"

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace fb::test {

namespace {

struct Parsed {
    httplib::Request request;
    qsizetype size = 0; // bytes of the whole request
};

// Searching backwards from position 0 can match at the start and nowhere else, so the rest of the
// string is not scanned.
bool startsWith(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0;
}

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char may hold.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A whole request (head and body with a Content-Length) from the bytes read so far.
std::optional<Parsed> parse(const QByteArray& data) {
    const qsizetype headEnd = data.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return std::nullopt;
    // Splitting at the line feed leaves a carriage return at the end of lines; the trimmed calls
    // remove it.
    const QList<QByteArray> lines = data.left(headEnd).split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    Parsed p;
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const std::string name = line.left(colon).trimmed().toStdString();
        const std::string value = line.mid(colon + 1).trimmed().toStdString();
        if (lower(name) == "content-length")
            length = std::stoll(value);
        p.request.headers.emplace(name, value);
    }
    // The body may arrive in later reads; nullopt leaves the caller's buffer untouched, and
    // parsing starts over when more bytes come. For "POST /x HTTP/1.1" with "Content-Length: 2"
    // and body "hi", headEnd is 35, so 35 + 4 + 2 = 41 bytes are needed.
    if (data.size() < headEnd + 4 + length)
        return std::nullopt;
    p.request.method = start.value(0).toStdString();
    p.request.path = start.value(1).toStdString();
    p.request.body = data.mid(headEnd + 4, length).toStdString();
    p.size = headEnd + 4 + length;
    return p;
}

QByteArray answerBytes(const httplib::Response& res) {
    // The client reads the number; the reason phrase is free text.
    std::string out = "HTTP/1.1 " + std::to_string(res.status) + " Proxied\r\n";
    for (const auto& [name, value] : res.headers) {
        const std::string n = lower(name);
        // These headers describe the upstream connection and its framing. The body is already held
        // whole here, so a fresh length and connection header are written below; copying the old
        // ones could contradict them.
        if (n == "content-length" || n == "transfer-encoding" || n == "connection" ||
            n == "keep-alive")
            continue;
        out += name + ": " + value + "\r\n";
    }
    out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
    out += "Connection: keep-alive\r\n\r\n" + res.body;
    return QByteArray::fromStdString(out);
}

} // namespace

struct AnswerDroppingProxy::Impl {
    QSslServer server;
    std::string dir;
    std::string caFile;
    std::unique_ptr<httplib::SSLClient> upstream;
    std::vector<ProxiedRequest> seen;
    // Empty when no loss is armed.
    std::optional<std::pair<std::string, std::string>> lose; // method, target prefix

    // Passes one request on; false when its answer is lost (the connection is cut).
    bool pass(QTcpSocket* s, httplib::Request req) {
        ProxiedRequest r;
        r.method = req.method;
        r.target = req.path;
        r.requestKey = req.get_header_value("Idempotency-Key");
        // These belong to the client's connection to the proxy; the upstream client supplies its
        // own host and length. Other headers, Idempotency-Key included, go on as received.
        for (const char* h : {"Host", "Content-Length", "Connection"})
            req.headers.erase(h);
        httplib::Response res;
        httplib::Error error = httplib::Error::Success;
        const bool answered = upstream->send(req, res, error);
        r.status = answered ? res.status : 0;
        // An upstream failure counts as dropped too, with status 0. With POST and "/tasks" armed,
        // an answered POST to /tasks/7 is recorded with its real status and dropped set.
        r.dropped =
            !answered || (lose && lose->first == r.method && startsWith(r.target, lose->second));
        // The rule is used up only by an answer that really existed; if upstream failed, it stays
        // armed for a later request.
        if (r.dropped && answered)
            lose.reset();
        // Recorded before the connection is cut, so the entry is there when the client notices the
        // loss.
        seen.push_back(r);
        if (r.dropped) {
            s->abort();
            // Deletion is deferred because this runs inside the socket's own readyRead handler.
            s->deleteLater();
            return false;
        }
        s->write(answerBytes(res));
        return true;
    }
};

AnswerDroppingProxy::AnswerDroppingProxy(int upstreamPort, const std::string& upstreamCaPem)
    : impl_(std::make_unique<Impl>()) {
    const auto pair = tls::makeSelfSigned({"localhost"}, {"127.0.0.1"}, 2);
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/fb-proxy-XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs a writable buffer ending in a null
    // byte.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr)
        throw std::runtime_error("proxy: cannot create a temporary folder");
    impl_->dir = buf.data();
    impl_->caFile = impl_->dir + "/cert.pem";
    tls::writeFile(impl_->caFile, pair.certificatePem, false);

    impl_->upstream = std::make_unique<httplib::SSLClient>("127.0.0.1", upstreamPort);
    // The BIO reads the string's memory without copying it, while the parsed certificate is a
    // separate object, so the BIO can be freed at once.
    BIO* bio = BIO_new_mem_buf(upstreamCaPem.data(), static_cast<int>(upstreamCaPem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, cert);
    // The store holds its own reference to the certificate, so this one is released.
    X509_free(cert);
    impl_->upstream->set_ca_cert_store(store); // the client owns the store from here
    impl_->upstream->enable_server_certificate_verification(true);
    impl_->upstream->set_keep_alive(true);
    impl_->upstream->set_read_timeout(30);

    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setLocalCertificate(QSslCertificate(QByteArray::fromStdString(pair.certificatePem)));
    ssl.setPrivateKey(QSslKey(QByteArray::fromStdString(pair.privateKeyPem), QSsl::Ec));
    // Clients are not asked for a certificate.
    ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
    impl_->server.setSslConfiguration(ssl);

    Impl* impl = impl_.get();
    QObject::connect(
        &impl_->server, &QTcpServer::pendingConnectionAvailable, &impl_->server, [impl] {
            while (QTcpSocket* s = impl->server.nextPendingConnection()) {
                // Each connection has its own buffer, shared with the read handler so that an
                // incomplete request survives between reads; it is released when the socket and
                // its handler go.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(s, &QIODevice::readyRead, s, [impl, s, buffer] {
                    *buffer += s->readAll();
                    // One read may hold several requests, or the end of one and the start of
                    // another. The bytes of a request are removed before it is passed on, so it is
                    // not sent twice.
                    while (auto p = parse(*buffer)) {
                        buffer->remove(0, p->size);
                        // After a cut the loop must stop, since requests still in the buffer have
                        // no connection to answer on.
                        if (!impl->pass(s, std::move(p->request)))
                            return;
                    }
                });
                QObject::connect(s, &QAbstractSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    // No port is given, so the system picks a free one, which host() reads back.
    if (!impl_->server.listen(QHostAddress::LocalHost))
        throw std::runtime_error("proxy: cannot listen on loopback");
}

AnswerDroppingProxy::~AnswerDroppingProxy() {
    impl_->server.close();
    std::error_code ec;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(impl_->dir, ec);
}

std::string AnswerDroppingProxy::host() const {
    return "127.0.0.1:" + std::to_string(impl_->server.serverPort());
}

std::string AnswerDroppingProxy::caFile() const {
    return impl_->caFile;
}

void AnswerDroppingProxy::loseNextAnswer(const std::string& method,
                                         const std::string& targetPrefix) {
    // Replaces a rule that is still armed; at most one is held at a time.
    impl_->lose = std::make_pair(method, targetPrefix);
}

bool AnswerDroppingProxy::armed() const {
    // Turns false once the chosen answer has been lost, so a test can confirm that the loss
    // happened.
    return impl_->lose.has_value();
}

std::vector<ProxiedRequest> AnswerDroppingProxy::requests() const {
    // Returns a copy, so later traffic does not change a list the test already holds.
    return impl_->seen;
}

std::vector<ProxiedRequest> AnswerDroppingProxy::requestsTo(const std::string& method,
                                                            const std::string& prefix) const {
    std::vector<ProxiedRequest> out;
    // Keeps the recorded order, so a retry comes after the dropped attempt and their keys can be
    // compared. An empty prefix matches any target.
    for (const auto& r : impl_->seen)
        if (r.method == method && startsWith(r.target, prefix))
            out.push_back(r);
    return out;
}

} // namespace fb::test
