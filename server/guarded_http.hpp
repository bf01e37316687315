#pragma once

// The HTTP and HTTPS servers whose connections the connection guard watches. The library's
// accept loop hands each accepted socket to a worker; the worker serves the connection here:
// it enters the socket into the guard before reading from it, tells the guard when a request is
// in hand and when its answer is out, and leaves the guard before it closes the socket. So the
// guard sees every connection from the thread that owns it, and only while it is open.

#include "server/conn_guard.hpp"

#include <httplib.h>

#include <string>

namespace fb::server {

template <class Base>
class GuardedServer : public Base {
public:
    template <class... Args>
    explicit GuardedServer(ConnectionGuard& guard, Args&&... args)
        : Base(std::forward<Args>(args)...), guard_(guard) {}

private:
    bool process_and_close_socket(socket_t sock) override;

    ConnectionGuard& guard_;
};

using GuardedHttp = GuardedServer<httplib::Server>;
using GuardedHttps = GuardedServer<httplib::SSLServer>;

extern template class GuardedServer<httplib::Server>;
extern template class GuardedServer<httplib::SSLServer>;

} // namespace fb::server
