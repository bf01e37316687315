#include "platform/http.hpp"

#include "common/handler_errors.hpp"
#include "platform/log.hpp"
#include "platform/system.hpp"

#include <QFile>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <future>
#include <set>

namespace fb {
namespace {

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Qt keeps the cookie list protected; this subclass only opens it up.
class OpenCookieJar : public QNetworkCookieJar {
public:
    QList<QNetworkCookie> everyCookie() const { return allCookies(); }
};

// A stable facade over whichever Qt jar is installed at the moment, so a reference taken before
// resetCookies() keeps working afterwards.
class JarFacade : public CookieJar {
public:
    OpenCookieJar* jar = nullptr;

    bool hasAny() const override { return !jar->everyCookie().isEmpty(); }

    void add(const Cookie& cookie) override {
        QNetworkCookie c(QByteArray::fromStdString(cookie.name),
                         QByteArray::fromStdString(cookie.value));
        c.setDomain(QString::fromStdString(cookie.domain));
        c.setPath(QString::fromStdString(cookie.path));
        // insertCookie refuses a cookie equal to one held; replace it instead.
        if (!jar->insertCookie(c))
            jar->updateCookie(c);
    }

    std::vector<Cookie> all() const override {
        std::vector<Cookie> out;
        for (const QNetworkCookie& c : jar->everyCookie())
            out.push_back(Cookie{c.name().toStdString(), c.value().toStdString(),
                                 c.domain().toStdString(), c.path().toStdString()});
        return out;
    }
};

std::string errorKind(QNetworkReply::NetworkError e) {
    switch (e) {
    case QNetworkReply::ConnectionRefusedError:
        return "ConnectionRefused";
    case QNetworkReply::HostNotFoundError:
        return "HostNotFound";
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // only the transfer timeout cancels a reply
        return "Timeout";
    case QNetworkReply::SslHandshakeFailedError:
        return "Tls";
    case QNetworkReply::RemoteHostClosedError:
        return "RemoteHostClosed";
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return "Redirect";
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return "Proxy";
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
        return "Protocol";
    default:
        return "Network";
    }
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

namespace {

// Reading the system store is slow (a tenth of a second and more); it is read once per run on a
// worker thread, started by the first client that needs it, and every client shares the copy.
std::shared_future<QList<QSslCertificate>> systemCaCertificates() {
    static const std::shared_future<QList<QSslCertificate>> cas =
        std::async(std::launch::async, [] {
            lowerThreadPriority();
            return QSslConfiguration::systemCaCertificates();
        }).share();
    return cas;
}

} // namespace

struct HttpClient::Impl {
    Options options;
    // System CAs plus the extra file; empty: Qt's default. Filled at the first request, so the
    // system store can load meanwhile.
    QList<QSslCertificate> trusted;
    QList<QSslCertificate> extraCas;
    std::shared_future<QList<QSslCertificate>> systemCas; // valid while trusted is not filled in

    const QList<QSslCertificate>& trustedCas() {
        if (systemCas.valid()) {
            trusted = systemCas.get();
            trusted += extraCas;
            systemCas = {};
        }
        return trusted;
    }
    JarFacade facade;
    std::unique_ptr<OpenCookieJar> jar;
    // Declared after the jar so it goes first; it must not outlive the jar it points to.
    std::unique_ptr<QNetworkAccessManager> manager;
    std::set<QNetworkReply*> inFlight;

    void installJar(std::unique_ptr<OpenCookieJar> fresh) {
        if (manager) {
            manager->setCookieJar(fresh.get());
            // The manager adopts the jar as a child; we keep ownership ourselves.
            fresh->setParent(nullptr);
        }
        jar = std::move(fresh);
        facade.jar = jar.get();
    }

    QNetworkAccessManager& nam() {
        if (!manager) {
            manager = std::make_unique<QNetworkAccessManager>();
            manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
            manager->setCookieJar(jar.get());
            jar->setParent(nullptr);
        }
        return *manager;
    }

    void finished(QNetworkReply* reply, const std::shared_ptr<bool>& timedOut,
                  const std::string& method, const std::string& url, const Handler& onAnswer);
};

HttpClient::HttpClient() : HttpClient(Options{}) {}

HttpClient::HttpClient(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->installJar(std::make_unique<OpenCookieJar>());
    if (impl_->options.extraCaFile && !impl_->options.extraCaFile->empty()) {
        const QString path = QString::fromStdString(*impl_->options.extraCaFile);
        const auto extra = QSslCertificate::fromPath(path, QSsl::Pem);
        if (extra.isEmpty())
            log::warning("extra CA file " + *impl_->options.extraCaFile +
                         " holds no certificate; only the system CAs are trusted");
        impl_->extraCas = extra;
        impl_->systemCas = systemCaCertificates();
    }
}

HttpClient::~HttpClient() {
    // Answers still on the way are dropped: their handlers may point into objects going away.
    for (QNetworkReply* r : impl_->inFlight) {
        QObject::disconnect(r, nullptr, nullptr, nullptr);
        r->abort();
    }
    impl_->inFlight.clear();
    if (impl_->manager && deliveringAnswers > 0) {
        // Destroyed from inside an answer handler: the reply that delivered it, a child of the
        // manager, is still on the stack. Let the event loop free manager, replies and jar.
        impl_->jar.release()->setParent(impl_->manager.get());
        impl_->manager.release()->deleteLater();
    }
    // Otherwise the manager goes now, closing its kept-alive connections at once.
}

void HttpClient::send(HttpRequest request, Handler onAnswer) {
    QNetworkAccessManager& nam = impl_->nam();
    const QUrl url(QString::fromStdString(request.url));
    QNetworkRequest req(url);
    req.setTransferTimeout(static_cast<int>(impl_->options.transferTimeout.count()));
    const bool carriesBody = !request.body.empty() || request.method != "GET";
    if (carriesBody && !request.contentType.empty())
        req.setHeader(QNetworkRequest::ContentTypeHeader,
                      QString::fromStdString(request.contentType));
    if (const QList<QSslCertificate>& trusted = impl_->trustedCas(); !trusted.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates(trusted);
        req.setSslConfiguration(ssl);
    }

    const QByteArray body = QByteArray::fromStdString(request.body);
    QNetworkReply* reply = nullptr;
    if (request.method == "GET")
        reply = nam.get(req);
    else if (request.method == "POST")
        reply = nam.post(req, body);
    else if (request.method == "PUT")
        reply = nam.put(req, body);
    else // DELETE (with its body) and anything else
        reply = nam.sendCustomRequest(req, QByteArray::fromStdString(request.method), body);

    impl_->inFlight.insert(reply);
    auto timedOut = std::make_shared<bool>(false);
    if (impl_->options.requestTimeout.count() > 0) {
        auto* timer = new QTimer(reply);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
            *timedOut = true;
            reply->abort();
        });
        timer->start(static_cast<int>(impl_->options.requestTimeout.count()));
    }
    Impl* impl = impl_.get();
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [impl, reply, timedOut, method = request.method, urlText = request.url,
                      handler = std::move(onAnswer)] {
                         impl->finished(reply, timedOut, method, urlText, handler);
                     });
}

void HttpClient::Impl::finished(QNetworkReply* reply, const std::shared_ptr<bool>& timedOut,
                                const std::string& method, const std::string& url,
                                const Handler& onAnswer) {
    inFlight.erase(reply);
    reply->deleteLater();

    HttpResponse resp;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt numbers connection, TLS, redirect and proxy failures below 200; above are the HTTP
    // statuses it also reports as errors. A transfer cut off after the status line is a failure.
    const bool transportFailed = reply->error() != QNetworkReply::NoError && reply->error() < 200;
    if (!*timedOut && !transportFailed && status.isValid() && status.toInt() > 0) {
        // Any status, 4xx and 5xx included, is an answer.
        resp.status = status.toInt();
        for (const auto& [name, value] : reply->rawHeaderPairs()) {
            std::string v = value.toStdString();
            // Qt joins repeated Set-Cookie headers with a line feed; we join every repeat by ",".
            std::replace(v.begin(), v.end(), '\n', ',');
            resp.headers.emplace_back(name.toStdString(), std::move(v));
        }
        resp.body = reply->readAll().toStdString();
    } else {
        HttpError err;
        if (*timedOut) {
            err.kind = "Timeout";
            err.message =
                "no answer within " + std::to_string(options.requestTimeout.count()) + " ms";
        } else {
            err.kind = errorKind(reply->error());
            err.message = reply->errorString().toStdString();
        }
        err.description = err.kind + ": " + err.message + " (" + method + " " + url + ")";
        resp.error = std::move(err);
    }
    // Last: the handler may destroy this client.
    ++deliveringAnswers;
    fb::runGuarded("HTTP answer", [&] { onAnswer(resp); });
    --deliveringAnswers;
}

CookieJar& HttpClient::cookies() {
    return impl_->facade;
}

void HttpClient::resetCookies() {
    impl_->installJar(std::make_unique<OpenCookieJar>());
}

std::size_t HttpClient::pending() const {
    return impl_->inFlight.size();
}

} // namespace fb
