// One request with a body through the app's HTTP client against the reference server on
// loopback, against a GET of the same client and server in the same run: a set_feature the
// server turns down at once (so what is measured is the transport, not a change) and GET player.
//
//   build/bench/http_body_bench [requests per kind, default 50]
// Prints: http body_p50_ms=<x> get_p50_ms=<x> body_max_ms=<x>

#include "platform/http/http.hpp"
#include "server/server.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Sends one request and waits for its answer on this thread's event loop; ms, or -1 when it
// got no answer or not the expected status.
double timed(fb::HttpClient& client, fb::HttpRequest req, int expected = 200) {
    bool done = false;
    int status = 0;
    QElapsedTimer t;
    t.start();
    client.send(std::move(req), [&](const fb::HttpResponse& r) {
        status = r.status;
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    return status == expected ? ms : -1;
}

double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;

    fb::server::Config cfg;
    cfg.worldJson = fb::server::demoWorldJson();
    cfg.plainHttp = true;
    cfg.pinHashIterations = 1;
    fb::server::Server server(cfg);
    server.start();
    const std::string base = server.baseUrl();

    fb::HttpClient client;
    fb::HttpRequest login;
    login.method = "POST";
    login.url = base + "login/";
    login.body = R"({"pk":2,"password":"2222"})";
    fb::HttpRequest get;
    get.url = base + "player/2/";
    fb::HttpRequest body;
    body.method = "POST";
    body.url = base + "character/999999/set_feature/";
    body.body = R"({"resource":1,"value":"x"})";
    if (timed(client, login) < 0 || timed(client, get) < 0 || timed(client, body, 404) < 0) {
        std::cerr << "http_body_bench: the demo login or its requests did not work\n";
        return 1;
    }
    std::vector<double> bodies, gets;
    for (int i = 0; i < n; ++i) {
        const double b = timed(client, body, 404);
        const double g = timed(client, get);
        if (b < 0 || g < 0) {
            std::cerr << "http_body_bench: a request failed\n";
            return 1;
        }
        bodies.push_back(b);
        gets.push_back(g);
    }
    std::printf("http body_p50_ms=%.3f get_p50_ms=%.3f body_max_ms=%.3f\n", quantile(bodies, 0.5),
                quantile(gets, 0.5), quantile(bodies, 1.0));
    server.stop();
    return 0;
}
