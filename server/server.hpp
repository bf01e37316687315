#pragma once

// The reference game server, embeddable: the app's demo mode and the end-to-end tests start it
// in-process on loopback; the `fieldbook-server` executable runs it for a real game.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace fb::server {

struct Config {
    std::string worldJson;           // the world document itself; wins over worldPath
    std::string worldPath;           // or a file holding it
    std::string dbPath = ":memory:"; // a file keeps the game across restarts
    std::string host = "127.0.0.1";
    int port = 0;                               // 0 picks a free port
    std::optional<std::string> certPem, keyPem; // PEM texts; both or neither
    bool selfSigned = true;                     // without a certificate: make one at start
    bool plainHttp = false;                     // plain HTTP, allowed on loopback only
    int pinHashIterations = 100000;             // PBKDF2-SHA256 rounds for PINs in a fresh store
    int maxPinFailures = 5;                     // wrong PINs in a row before a player is locked out
    int pinLockoutSeconds = 30;                 // first lockout; doubles with each further failure
    // A character whose deals the server answers by itself (demo only; 0: none): it offers an
    // item back and accepts once the terms stood still for demoPartnerSettleMs.
    int demoPartner = 0;
    int demoPartnerSettleMs = 3000;
    // start() returns once the port is bound and the certificate made; the world and the store
    // load on the server's thread, and connections wait in the listen queue until they are
    // ready. A world or store that fails to load is reported by waitUntilReady().
    bool loadInBackground = false;
    int keepAliveRequests = 10000; // requests one connection may carry before it is closed
    std::int64_t sessionLifetimeSeconds = 7 * 24 * 3600; // a login lasts this long
    // Failed logins (wrong PIN, unknown player) one address may make in a minute; right ones are
    // never held back, as a venue's phones share one router's address.
    int loginFailuresPerAddressPerMinute = 100;
    // Phones served at once: the pool has a worker thread per phone, so that all of them can
    // have a request in hand at once, and a few more (reservedWorkers) for the game master and
    // for clients that send whole requests while the rest wait. A connection waiting for its
    // next request holds no worker.
    int maxPhones = 500;
    int reservedWorkers = 8;
    // The server closes a connection idle this long between two requests.
    int keepAliveSeconds = 30;
    // Connections: a client gets this long from connecting (or from the end of the keep-alive
    // wait) to the end of its request's headers and body; one address holds at most so many
    // connections (0: connectionsPerPhone × maxPhones, since a venue's phones share its
    // router's address, and a phone opens a few at once); beyond
    // that, and when all but the reserved workers are taken, connections that have had no
    // answer yet are closed. A phone that has been answered is never closed to make room.
    int requestReadTimeoutMs = 10000;
    int maxConnectionsPerAddress = 0;
    int workerThreads() const { return maxPhones + reservedWorkers; }
    // Connections a phone may hold open at once: the app sends a few requests side by side,
    // each on a connection of its own, and closes one left idle for a couple of seconds.
    static constexpr int connectionsPerPhone = 4;
    int connectionsPerAddress() const {
        return maxConnectionsPerAddress > 0 ? maxConnectionsPerAddress
                                            : connectionsPerPhone * maxPhones;
    }
    std::int64_t consoleSessionSeconds = 12 * 3600; // a game master's sign-in lasts this long
    // The console's code sheet is made by this fieldbook-server executable's `codes` command
    // in a child process, given this long (empty: the kit offers no code sheet).
    std::string codesProgram;
    int codeSheetSeconds = 120;
};

class Server {
public:
    explicit Server(Config config);
    ~Server(); // stops
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Loads the world and the store, binds and serves in a background thread; returns once
    // connections are accepted. Throws std::runtime_error (WorldError for a bad world) with a
    // message that says what is wrong.
    void start();
    void stop();
    // With loadInBackground: blocks until requests are served; throws what loading threw.
    void waitUntilReady();

    int port() const;
    bool tls() const;
    // The certificate in use (PEM), so a client can trust exactly it; empty for plain HTTP.
    std::string certificatePem() const;
    // A game-master account for the console at /gm/, kept in the game's store (the demo makes
    // one for its run). Throws std::invalid_argument for a bad login or password.
    void addConsoleAccount(const std::string& login, const std::string& password);
    // "https://127.0.0.1:PORT/api/" (or http://).
    std::string baseUrl() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The bundled demo world (compiled into the library).
std::string demoWorldJson();

// True for 127.0.0.0/8, ::1 and "localhost".
bool isLoopbackHost(const std::string& host);

} // namespace fb::server
