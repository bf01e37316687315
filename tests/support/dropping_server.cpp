/*
 * Accepts TLS connections on loopback, gathers a connection's bytes until a whole request is
 * buffered, records it, and then either sends a short 200 or aborts the socket. The constructor
 * creates the certificate, wires the handlers and starts listening; from then on the work happens
 * in Qt signal handlers. These run when the owning thread's event loop turns, so Impl's counters
 * and request list need no lock, and a test has to pump events before it reads them.
 */
#include "support/dropping_server.hpp"

#include "tls/selfsigned.hpp"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace fb::test {

struct DroppingHttpsServer::Impl {
    QSslServer server;
    std::string dir;
    std::string caFile;
    std::vector<DroppedRequest> seen;
    int answered = 0;
    int connections = 0;
    int closedByClient = 0;

    // Feeds the bytes read so far; answers true once a whole request (head and body) is in.
    bool complete(const QByteArray& data, DroppedRequest& out) const {
        const qsizetype headEnd = data.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return false;
        const QList<QByteArray> lines = data.left(headEnd).split('\n');
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        // Stays 0 when there is no Content-Length header or its value is not a number, so such a
        // request ends with its head.
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        // For "POST /a HTTP/1.1" with "Content-Length: 3" as its one header, headEnd is 35, so 35
        // + 4 + 3 = 42 bytes are needed. With fewer, out stays untouched.
        if (data.size() < headEnd + 4 + length)
            return false;
        out.method = start.value(0).toStdString();
        out.target = start.value(1).toStdString();
        out.body = data.mid(headEnd + 4, length).toStdString();
        out.size = headEnd + 4 + length;
        return true;
    }
};

DroppingHttpsServer::DroppingHttpsServer(int answered) : impl_(std::make_unique<Impl>()) {
    impl_->answered = answered;
    const auto pair = tls::makeSelfSigned({"localhost"}, {"127.0.0.1"}, 2);
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/fb-drop-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr)
        throw std::runtime_error("dropping server: cannot create a temporary folder");
    impl_->dir = buf.data();
    impl_->caFile = impl_->dir + "/cert.pem";
    tls::writeFile(impl_->caFile, pair.certificatePem, false);

    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setLocalCertificate(QSslCertificate(QByteArray::fromStdString(pair.certificatePem)));
    ssl.setPrivateKey(QSslKey(QByteArray::fromStdString(pair.privateKeyPem), QSsl::Ec));
    ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
    impl_->server.setSslConfiguration(ssl);

    Impl* impl = impl_.get();
    QObject::connect(
        &impl_->server, &QTcpServer::pendingConnectionAvailable, &impl_->server, [impl] {
            while (QTcpSocket* s = impl->server.nextPendingConnection()) {
                ++impl->connections;
                // Shared pointers let the buffer and counter outlive this lambda; the socket's
                // readyRead handler holds them, one pair per connection.
                auto buffer = std::make_shared<QByteArray>();
                auto served = std::make_shared<int>(0);
                QObject::connect(s, &QIODevice::readyRead, s, [impl, s, buffer, served] {
                    *buffer += s->readAll();
                    DroppedRequest r;
                    // One read may bring part of a request or several at once, so the loop takes
                    // out whole requests and leaves the rest buffered.
                    while (impl->complete(*buffer, r)) {
                        impl->seen.push_back(r);
                        buffer->remove(0, static_cast<qsizetype>(r.size));
                        // With answered = 1 the first request gets the 200 and served becomes 1;
                        // the second finds 1 < 1 false and is dropped.
                        if (*served < impl->answered) {
                            ++*served;
                            s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n"
                                     "Connection: keep-alive\r\n\r\nok");
                            continue;
                        }
                        s->disconnect(); // our own close, not the client's
                        s->abort();
                        // Deletion is deferred because this code runs inside the socket's own
                        // signal.
                        s->deleteLater();
                        return;
                    }
                });
                QObject::connect(s, &QAbstractSocket::disconnected, s, [impl, s] {
                    ++impl->closedByClient;
                    s->deleteLater();
                });
            }
        });
    // No port is given, so the system picks a free one, which host() reads back.
    if (!impl_->server.listen(QHostAddress::LocalHost))
        throw std::runtime_error("dropping server: cannot listen on loopback");
}

DroppingHttpsServer::~DroppingHttpsServer() {
    impl_->server.close();
    std::error_code ec;
    std::filesystem::remove_all(impl_->dir, ec);
}

std::string DroppingHttpsServer::host() const {
    return "127.0.0.1:" + std::to_string(impl_->server.serverPort());
}

std::string DroppingHttpsServer::url(const std::string& path) const {
    return "https://" + host() + path;
}

std::string DroppingHttpsServer::caFile() const {
    return impl_->caFile;
}

std::vector<DroppedRequest> DroppingHttpsServer::requests() const {
    return impl_->seen;
}

int DroppingHttpsServer::connections() const {
    return impl_->connections;
}

int DroppingHttpsServer::closedByClient() const {
    return impl_->closedByClient;
}

// Compares the target as sent, query included: "/a?x=1" does not count for "/a".
std::size_t DroppingHttpsServer::count(const std::string& method, const std::string& target) const {
    std::size_t n = 0;
    for (const auto& r : impl_->seen)
        n += r.method == method && r.target == target;
    return n;
}

} // namespace fb::test
