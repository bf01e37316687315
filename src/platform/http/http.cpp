#include "platform/http/http.hpp"

#include "common/handler_errors.hpp"
#include "platform/http/request.hpp"
#include "platform/log.hpp"

#include <QObject>
#include <QTimer>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

// The client on the caller's thread: the queue it feeds, the timeouts it keeps, the answers it
// hands to their handlers. The workers are in request.cpp, the cookie jar in cookie_jar.cpp.

namespace fb {

using namespace http;

namespace {

// Answer handlers running on this thread; see ~HttpClient.
thread_local int deliveringAnswers = 0;

} // namespace

std::optional<std::string> HttpResponse::header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (sameNameIgnoringCase(n, name))
            return v;
    return std::nullopt;
}

struct HttpClient::Impl {
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    QObject* receiver = nullptr;
    std::uint64_t nextId = 1;
    struct Pending {
        std::shared_ptr<Job> job;
        Handler onAnswer;
        QTimer* timer = nullptr;
    };
    std::map<std::uint64_t, Pending> pending;

    void finish(std::uint64_t id, HttpResponse resp) {
        auto it = pending.find(id);
        if (it == pending.end())
            return;
        Handler handler = std::move(it->second.onAnswer);
        if (it->second.timer) {
            it->second.timer->stop();
            it->second.timer->deleteLater(); // it may be the timer whose signal got us here
        }
        pending.erase(it);
        // Last: the handler may destroy this client.
        ++deliveringAnswers;
        fb::runGuarded("HTTP answer", [&] { handler(resp); });
        --deliveringAnswers;
    }
};

HttpClient::HttpClient() : HttpClient(Options{}) {}

HttpClient::HttpClient(Options options) : impl_(std::make_unique<Impl>()) {
    Shared& s = *impl_->shared;
    s.options = std::move(options);
    if (s.options.extraCaFile && !s.options.extraCaFile->empty()) {
        std::ifstream in(*s.options.extraCaFile, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string all = text.str();
        const std::string begin = "-----BEGIN CERTIFICATE-----";
        const std::string end = "-----END CERTIFICATE-----";
        for (auto b = all.find(begin); b != std::string::npos; b = all.find(begin, b + 1)) {
            const auto e = all.find(end, b);
            if (e == std::string::npos)
                break;
            s.extraCaPems.push_back(all.substr(b, e + end.size() - b) + "\n");
        }
        if (s.extraCaPems.empty())
            log::warning("extra CA file " + *s.options.extraCaFile +
                         " holds no certificate; only the system CAs are trusted");
    }
    impl_->receiver = new QObject();
    s.receiver = impl_->receiver;
    Impl* impl = impl_.get();
    s.deliver = [impl](std::uint64_t id, HttpResponse resp) { impl->finish(id, std::move(resp)); };
}

HttpClient::~HttpClient() {
    // Answers still on the way are dropped: their handlers may point into objects going away.
    std::vector<std::shared_ptr<Job>> inFlight;
    {
        std::lock_guard lock(impl_->shared->mutex);
        Shared& s = *impl_->shared;
        s.stopping = true;
        s.receiver = nullptr;
        s.deliver = nullptr;
        s.queue.clear();
        inFlight.assign(s.running.begin(), s.running.end());
    }
    impl_->shared->wake.notify_all();
    // Cuts the connections of running requests short; the workers end on their own.
    for (auto& job : inFlight)
        job->cancel();
    for (auto& [id, p] : impl_->pending) {
        if (p.timer)
            p.timer->stop();
    }
    impl_->pending.clear();
    {
        // The workers end on their own once cut short; waiting for them keeps them from
        // outliving the client (and, at exit, from running inside OpenSSL as it is torn down).
        std::unique_lock lock(impl_->shared->mutex);
        impl_->shared->workerGone.wait_for(lock, std::chrono::seconds(20),
                                           [&] { return impl_->shared->workers == 0; });
    }
    if (deliveringAnswers > 0)
        impl_->receiver->deleteLater(); // the answer that got us here is still on its stack
    else
        delete impl_->receiver; // drops answers already queued to it
}

void HttpClient::send(HttpRequest request, Handler onAnswer) {
    Impl& m = *impl_;
    auto job = std::make_shared<Job>();
    job->id = m.nextId++;
    job->request = std::move(request);

    Impl::Pending p;
    p.job = job;
    p.onAnswer = std::move(onAnswer);
    if (m.shared->options.requestTimeout.count() > 0) {
        p.timer = new QTimer(m.receiver);
        p.timer->setSingleShot(true);
        Impl* impl = &m;
        const std::uint64_t id = job->id;
        QObject::connect(p.timer, &QTimer::timeout, m.receiver, [impl, id] {
            auto it = impl->pending.find(id);
            if (it == impl->pending.end())
                return;
            it->second.job->cancel();
            HttpResponse resp;
            resp.error =
                makeError("Timeout",
                          "no answer within " +
                              std::to_string(impl->shared->options.requestTimeout.count()) + " ms",
                          it->second.job->request);
            impl->finish(id, std::move(resp));
        });
        p.timer->start(static_cast<int>(m.shared->options.requestTimeout.count()));
    }
    m.pending.emplace(job->id, std::move(p));

    std::lock_guard lock(m.shared->mutex);
    Shared& s = *m.shared;
    s.queue.push_back(job);
    if (s.idleWorkers < static_cast<int>(s.queue.size()) && s.workers < kMaxWorkers) {
        ++s.workers;
        std::thread(workerLoop, m.shared).detach();
    }
    s.wake.notify_one();
}

CookieJar& HttpClient::cookies() {
    return impl_->shared->jar;
}

void HttpClient::resetCookies() {
    impl_->shared->jar.clear();
}

std::size_t HttpClient::pending() const {
    return impl_->pending.size();
}

} // namespace fb
