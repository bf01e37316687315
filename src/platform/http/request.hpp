#pragma once

// The HTTP client's requests and the worker threads that run them, with what the workers share
// with the client. Internal to the HTTP client.

#include "platform/http/cookie_jar.hpp"
#include "platform/http/http.hpp"

#include <httplib.h>

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace fb::http {

struct Job {
    std::uint64_t id = 0;
    HttpRequest request;
    // Set by the main thread when the answer is no longer wanted (timeout, client gone).
    std::mutex mutex;
    bool cancelled = false;
    httplib::ClientImpl* active = nullptr; // the connection the request is on, while it is

    void cancel() {
        std::lock_guard lock(mutex);
        cancelled = true;
        if (active)
            active->stop();
    }
};

// Threads a client may keep busy at once; more requests wait in the queue.
constexpr int kMaxWorkers = 6;

// What the workers share with the client; it lives as long as the longest of them.
struct Shared {
    HttpClient::Options options;
    std::vector<std::string> extraCaPems; // certificates trusted besides the system's
    LockedJar jar;

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable workerGone; // a worker has closed its connections and is leaving
    std::deque<std::shared_ptr<Job>> queue;
    std::set<std::shared_ptr<Job>> running;
    bool stopping = false;
    int workers = 0;
    int idleWorkers = 0;
    QObject* receiver = nullptr; // on the client's thread; null once the client is gone
    std::function<void(std::uint64_t, HttpResponse)> deliver;
};

HttpError makeError(std::string kind, std::string message, const HttpRequest& req);

// One worker: takes requests from the queue until the client stops, and queues each wanted
// answer to the client's thread.
void workerLoop(std::shared_ptr<Shared> shared);

} // namespace fb::http
