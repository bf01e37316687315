#pragma once

// The HTTP and HTTPS servers whose connections the connection guard watches. The library's
// accept loop hands each accepted socket to a worker; the worker serves the connection here:
// it enters the socket into the guard before reading from it, tells the guard when a request is
// in hand and when its answer is out, and leaves the guard before it closes the socket. So the
// guard sees every connection from the thread that owns it, and only while it is open.
//
// Between two requests a connection holds no worker: the worker parks it with the serving pool
// and takes the next job; the connection comes back to a worker when its next request arrives.

#include "server/conn_guard.hpp"
#include "server/serving_pool.hpp"

#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>

namespace fb::server {

template <class Base>
class GuardedServer : public Base {
public:
    // `workers`: the threads that serve requests.
    template <class... Args>
    explicit GuardedServer(ConnectionGuard& guard, std::size_t workers, Args&&... args)
        : Base(std::forward<Args>(args)...), guard_(guard) {
        this->new_task_queue = [this, workers] {
            auto* pool = new ServingPool(workers);
            pool_.store(pool);
            return pool;
        };
    }

private:
    struct Connection;
    bool process_and_close_socket(socket_t sock) override;
    // On a worker: its requests while they come; then it is parked, or ended.
    void serve(const std::shared_ptr<Connection>& c);
    void finish(Connection& c);

    ConnectionGuard& guard_;
    std::atomic<ServingPool*> pool_{nullptr}; // the pool of the current listen loop
};

using GuardedHttp = GuardedServer<httplib::Server>;
using GuardedHttps = GuardedServer<httplib::SSLServer>;

extern template class GuardedServer<httplib::Server>;
extern template class GuardedServer<httplib::SSLServer>;

} // namespace fb::server
