#include "platform/http/request.hpp"

#include "platform/http/connection.hpp"

#include <QMetaObject>
#include <QUrl>

#include <algorithm>
#include <optional>

// Requests go through cpp-httplib on a few worker threads rather than through Qt's HTTP stack:
// Qt's HTTP/1 channel sends a request again on its own when the connection drops before the
// answer (and it offers no setting to stop that). A request here goes out at most once; a lost
// connection is reported to the caller as a failure.

namespace fb::http {

HttpError makeError(std::string kind, std::string message, const HttpRequest& req) {
    HttpError e;
    e.kind = std::move(kind);
    e.message = std::move(message);
    e.origin = req.method + " " + req.url;
    e.description = e.kind + ": " + e.message + " (" + e.origin + ")";
    return e;
}

namespace {

constexpr int kMaxRedirects = 10;

// Where one hop of a request goes and what it carries.
struct Hop {
    std::string method;
    std::string body;
    QUrl url;
};

bool isHttpUrl(const QUrl& url) {
    return url.isValid() && (url.scheme() == "https" || url.scheme() == "http") &&
           !url.host().isEmpty();
}

httplib::Request requestFor(LockedJar& jar, const Hop& hop, const HttpRequest& original) {
    const std::string& contentType = original.contentType;
    httplib::Request req;
    req.method = hop.method;
    req.path = hop.url.path(QUrl::FullyEncoded).toStdString();
    if (req.path.empty())
        req.path = "/";
    if (hop.url.hasQuery())
        req.path += "?" + hop.url.query(QUrl::FullyEncoded).toStdString();
    const bool carriesBody = !hop.body.empty() || hop.method != "GET";
    if (carriesBody && !contentType.empty())
        req.set_header("Content-Type", contentType);
    req.body = hop.body;
    if (const std::string cookies = jar.headerFor(hop.url); !cookies.empty())
        req.set_header("Cookie", cookies);
    for (const auto& [name, value] : original.headers)
        req.set_header(name, value);
    return req;
}

enum class Sent { Cancelled, Failed, Answered };

// Sends on the client unless the job was cancelled first; while it is out, cancelling the job
// stops the client.
Sent sendOnce(Job& job, httplib::ClientImpl& client, httplib::Request& req, httplib::Response& res,
              httplib::Error& error) {
    {
        std::lock_guard lock(job.mutex);
        if (job.cancelled)
            return Sent::Cancelled;
        job.active = &client;
    }
    const bool ok = client.send(req, res, error);
    {
        std::lock_guard lock(job.mutex);
        job.active = nullptr;
    }
    return ok ? Sent::Answered : Sent::Failed;
}

// The answer as the caller sees it, headers of one name joined; its cookies go into the jar.
HttpResponse answerOf(LockedJar& jar, const QUrl& url, httplib::Response& res) {
    std::vector<std::string> setCookies;
    HttpResponse resp;
    resp.status = res.status;
    resp.body = std::move(res.body);
    for (const auto& [name, value] : res.headers) {
        if (sameNameIgnoringCase(name, "Set-Cookie"))
            setCookies.push_back(value);
        auto joined = std::find_if(resp.headers.begin(), resp.headers.end(), [&](const auto& h) {
            return sameNameIgnoringCase(h.first, name);
        });
        if (joined == resp.headers.end())
            resp.headers.emplace_back(name, value);
        else
            joined->second += "," + value;
    }
    for (const auto& sc : setCookies)
        jar.takeFrom(url, sc);
    return resp;
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Moves the hop on to the redirect's target; the error instead when it may not be followed.
std::optional<HttpError> follow(Hop& hop, int status, const std::string& location, int count,
                                const HttpRequest& original) {
    if (count >= kMaxRedirects)
        return makeError("Redirect", "too many redirects", original);
    const QUrl next = hop.url.resolved(QUrl(QString::fromStdString(location)));
    if (hop.url.scheme() == "https" && next.scheme() != "https")
        return makeError("Redirect",
                         "redirect from https to " + next.scheme().toStdString() + " refused",
                         original);
    // The server answered; following its redirect is not sending the request again.
    if (status == 303 || ((status == 301 || status == 302) && hop.method == "POST")) {
        hop.method = "GET";
        hop.body.clear();
    }
    hop.url = next;
    return std::nullopt;
}

HttpResponse failure(HttpError error) {
    HttpResponse resp;
    resp.error = std::move(error);
    return resp;
}

// Runs one request (and the redirects it leads to) on this worker's connections.
HttpResponse perform(Shared& shared, Job& job, ConnectionPool& connections) {
    const HttpRequest& original = job.request;
    Hop hop{original.method, original.body, QUrl(QString::fromStdString(original.url))};
    HttpResponse resp;
    for (int count = 0;; ++count) {
        if (!isHttpUrl(hop.url))
            return failure(makeError("Protocol", "not an http(s) URL", original));
        httplib::ClientImpl* client = connections.acquire(hop.url);
        if (client == nullptr)
            return failure(makeError(
                "HostNotFound", "host " + hop.url.host().toStdString() + " not found", original));

        httplib::Response res;
        httplib::Error error = httplib::Error::Success;
        httplib::Request req = requestFor(shared.jar, hop, original);
        const Sent sent = sendOnce(job, *client, req, res, error);
        if (sent == Sent::Cancelled)
            return resp;
        if (sent == Sent::Failed) {
            // The connection is in an unknown state; never reuse it.
            connections.release(hop.url, false);
            return failure(makeError(kindOf(error), messageOf(error), original));
        }
        connections.release(hop.url, lower(res.get_header_value("Connection")) != "close");

        resp = answerOf(shared.jar, hop.url, res);
        const auto location = res.get_header_value("Location");
        if (!isRedirect(res.status) || location.empty())
            return resp;
        if (auto refused = follow(hop, res.status, location, count, original))
            return failure(std::move(*refused));
    }
}

} // namespace

void workerLoop(std::shared_ptr<Shared> shared) {
    ConnectionPool connections(shared->options, shared->extraCaPems);
    std::unique_lock lock(shared->mutex);
    const auto work = [&] { return shared->stopping || !shared->queue.empty(); };
    while (true) {
        ++shared->idleWorkers;
        // A worker with nothing to do closes its connections once they are too old to reuse.
        const bool woken =
            connections.holdsAny()
                ? shared->wake.wait_for(lock, ConnectionPool::kIdleReuseLimit, work)
                : (shared->wake.wait(lock, work), true);
        --shared->idleWorkers;
        if (!woken) {
            lock.unlock();
            connections.closeStale();
            lock.lock();
            continue;
        }
        if (shared->stopping)
            break;
        auto job = shared->queue.front();
        shared->queue.pop_front();
        shared->running.insert(job);
        lock.unlock();
        HttpResponse resp = perform(*shared, *job, connections);
        lock.lock();
        shared->running.erase(job);
        bool wanted;
        {
            std::lock_guard jobLock(job->mutex);
            wanted = !job->cancelled;
        }
        if (wanted && shared->receiver) {
            // Queued to the client's thread; dropped with the receiver if the client goes first.
            QMetaObject::invokeMethod(
                shared->receiver,
                [shared, id = job->id, resp = std::move(resp)]() mutable {
                    if (shared->deliver)
                        shared->deliver(id, std::move(resp));
                },
                Qt::QueuedConnection);
        }
    }
    lock.unlock();
    // Closing a TLS connection still talks to OpenSSL: done before the client may go, so no
    // worker is inside the library while the process tears it down.
    connections.clear();
    lock.lock();
    --shared->workers;
    shared->workerGone.notify_all();
}

} // namespace fb::http
