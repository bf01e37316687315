// fieldbook-server: the game master's server for one game.

#include "server/backup.hpp"
#include "server/codes/stickers.hpp"
#include "server/server.hpp"
#include "server/world.hpp"
#include "server/world_check.hpp"
#include "tls/selfsigned.hpp"

#include <QGuiApplication>

#include <csignal>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

namespace {

const char* kUsage =
    "usage: fieldbook-server --world FILE --db FILE --listen HOST:PORT\n"
    "                        [--cert FILE --key FILE | --self-signed [--cert-out FILE]]\n"
    "                        [--plain-http] [--demo-partner CHARACTER]\n"
    "  --world FILE      the world document (JSON) that seeds a fresh database\n"
    "  --db FILE         the SQLite database; \":memory:\" keeps nothing\n"
    "  --listen H:P      address and port, e.g. 0.0.0.0:8443\n"
    "  --cert/--key      PEM certificate and private key for HTTPS\n"
    "  --self-signed     make a certificate at start (the default without --cert)\n"
    "  --cert-out FILE   write the certificate in use, for clients to trust it\n"
    "  --plain-http      no TLS; loopback addresses only\n"
    "  --demo-partner C  the server trades as character C by itself (for demos)\n"
    "  --session-hours N           how long a login lasts (default 168)\n"
    "  --logins-per-minute N       login attempts one address may make (default 60)\n"
    "  --connections-per-address N open connections one address may hold (default 32)\n"
    "  --request-timeout-ms N      time a client has to send a whole request (default 10000)\n"
    "\n"
    "       fieldbook-server check --world FILE\n"
    "  reports every problem of a world document with its place; exit 1 on errors\n"
    "\n"
    "       fieldbook-server codes --world FILE --out FILE.pdf [--page A4] [--per-page 12]\n"
    "  lays out every code the world needs (players, its props, its \"props\" section) as\n"
    "  labelled stickers with cut marks; --page A3, A4, A5 or Letter, --per-page 1 to 100\n"
    "\n"
    "       fieldbook-server backup --db FILE --out FILE\n"
    "  copies the database, also while a server runs on it, into one consistent file\n";

int positive(const std::string& option, const std::string& v) {
    if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(v) == 0)
        throw std::runtime_error(option + " needs a positive whole number, got " + v);
    return std::stoi(v);
}

std::string readFile(const std::string& path, const char* what) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(std::string("cannot read ") + what + " " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Prints the world's problems; true when it has no errors.
bool reportWorld(const std::string& path, const std::string& text) {
    const auto problems = fb::server::checkWorld(text);
    for (const auto& p : problems)
        std::cerr << path << ": " << p.text() << '\n';
    return !fb::server::hasErrors(problems);
}

// The subcommands' options: "--name value" pairs only.
std::map<std::string, std::string> options(int argc, char** argv, int from,
                                           const std::set<std::string>& known) {
    std::map<std::string, std::string> out;
    for (int i = from; i < argc; ++i) {
        const std::string a = argv[i];
        if (!known.count(a))
            throw std::runtime_error("unknown option " + a);
        if (i + 1 >= argc)
            throw std::runtime_error(a + " needs a value");
        out[a] = argv[++i];
    }
    return out;
}

int checkCommand(int argc, char** argv) {
    const auto o = options(argc, argv, 2, {"--world"});
    if (!o.count("--world"))
        throw std::runtime_error("--world is required");
    const std::string path = o.at("--world");
    const std::string text = readFile(path, "world");
    if (!reportWorld(path, text))
        return 1;
    const auto w = fb::server::parseWorld(text);
    std::cout << path << ": world OK: " << w.players.size() << " players, "
              << w.transitions.size() << " transitions, " << fb::server::worldCodes(text).size()
              << " printed codes\n";
    return 0;
}

int codesCommand(int argc, char** argv) {
    const auto o = options(argc, argv, 2, {"--world", "--out", "--page", "--per-page"});
    if (!o.count("--world") || !o.count("--out"))
        throw std::runtime_error("--world and --out are required");
    fb::codes::SheetOptions sheet;
    if (o.count("--page"))
        sheet.page = o.at("--page");
    if (o.count("--per-page")) {
        const std::string n = o.at("--per-page");
        if (n.empty() || n.size() > 3 || n.find_first_not_of("0123456789") != std::string::npos)
            throw std::runtime_error("--per-page needs a number, got " + n);
        sheet.perPage = std::stoi(n);
    }
    fb::codes::layoutPage(sheet); // refuses a bad page size or count before any work
    const std::string path = o.at("--world");
    const std::string text = readFile(path, "world");
    if (!reportWorld(path, text))
        return 1;
    std::vector<fb::codes::Sticker> stickers;
    for (const auto& c : fb::server::worldCodes(text))
        stickers.push_back({c.code, c.caption});
    if (stickers.empty())
        throw std::runtime_error("the world has no codes to print");
    // Fonts and the PDF writer need a GUI application; no display is needed for a file.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    fb::codes::writeStickerPdf(stickers, o.at("--out"), sheet);
    const std::size_t pages =
        (stickers.size() + static_cast<std::size_t>(sheet.perPage) - 1) /
        static_cast<std::size_t>(sheet.perPage);
    std::cout << o.at("--out") << ": " << stickers.size() << " codes on " << pages << " page"
              << (pages == 1 ? "" : "s") << '\n';
    return 0;
}

int backupCommand(int argc, char** argv) {
    const auto o = options(argc, argv, 2, {"--db", "--out"});
    if (!o.count("--db") || !o.count("--out"))
        throw std::runtime_error("--db and --out are required");
    try {
        fb::server::backupDatabase(o.at("--db"), o.at("--out"));
    } catch (const fb::server::BackupError& e) {
        std::cerr << "fieldbook-server: " << e.what() << '\n'; // not a usage error: no usage text
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "check" || command == "codes" || command == "backup") {
        try {
            return command == "check"   ? checkCommand(argc, argv)
                   : command == "codes" ? codesCommand(argc, argv)
                                        : backupCommand(argc, argv);
        } catch (const std::exception& e) {
            std::cerr << "fieldbook-server: " << e.what() << "\n" << kUsage;
            return 2;
        }
    }
    fb::server::Config config;
    config.selfSigned = false;
    std::string certFile, keyFile, certOut, listen;
    bool selfSigned = false, haveDb = false;
    try {
        for (int i = 1; i < argc; ++i) {
            std::string a = argv[i];
            auto value = [&]() -> std::string {
                if (i + 1 >= argc)
                    throw std::runtime_error(a + " needs a value");
                return argv[++i];
            };
            if (a == "--world")
                config.worldPath = value();
            else if (a == "--db") {
                config.dbPath = value();
                haveDb = true;
            } else if (a == "--listen")
                listen = value();
            else if (a == "--cert")
                certFile = value();
            else if (a == "--key")
                keyFile = value();
            else if (a == "--cert-out")
                certOut = value();
            else if (a == "--self-signed")
                selfSigned = true;
            else if (a == "--plain-http")
                config.plainHttp = true;
            else if (a == "--demo-partner")
                config.demoPartner = std::stoi(value());
            else if (a == "--session-hours")
                config.sessionLifetimeSeconds = std::int64_t{positive(a, value())} * 3600;
            else if (a == "--logins-per-minute")
                config.loginAttemptsPerAddressPerMinute = positive(a, value());
            else if (a == "--connections-per-address")
                config.maxConnectionsPerAddress = positive(a, value());
            else if (a == "--request-timeout-ms")
                config.requestReadTimeoutMs = positive(a, value());
            else if (a == "--help" || a == "-h") {
                std::cout << kUsage;
                return 0;
            } else
                throw std::runtime_error("unknown option " + a);
        }
        if (config.worldPath.empty())
            throw std::runtime_error("--world is required");
        if (!haveDb)
            throw std::runtime_error("--db is required (use \":memory:\" for a throw-away game)");
        if (listen.empty())
            throw std::runtime_error("--listen is required");
        auto colon = listen.rfind(':');
        if (colon == std::string::npos || colon == 0)
            throw std::runtime_error("--listen needs HOST:PORT, got " + listen);
        config.host = listen.substr(0, colon);
        if (config.host.size() > 2 && config.host.front() == '[' && config.host.back() == ']')
            config.host = config.host.substr(1, config.host.size() - 2);
        std::string port = listen.substr(colon + 1);
        if (port.empty() || port.size() > 5 ||
            port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) > 65535)
            throw std::runtime_error("bad port in --listen: " + port);
        config.port = std::stoi(port);
        if (certFile.empty() != keyFile.empty())
            throw std::runtime_error("--cert and --key go together");
        if (!certFile.empty() && selfSigned)
            throw std::runtime_error("--cert/--key and --self-signed exclude each other");
        if (config.plainHttp && (!certFile.empty() || selfSigned))
            throw std::runtime_error("--plain-http takes no certificate");
        if (!certFile.empty()) {
            config.certPem = readFile(certFile, "certificate");
            config.keyPem = readFile(keyFile, "private key");
        } else if (!config.plainHttp) {
            config.selfSigned = true;
        }
    } catch (const std::exception& e) {
        std::cerr << "fieldbook-server: " << e.what() << "\n" << kUsage;
        return 2;
    }

    // Signals are taken by sigwait below; block them before any thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    fb::server::Server server(config);
    try {
        server.start();
        if (!certOut.empty() && server.tls())
            fb::tls::writeFile(certOut, server.certificatePem(), false);
    } catch (const std::exception& e) {
        std::cerr << "fieldbook-server: " << e.what() << '\n';
        return 1;
    }
    std::cerr << "fieldbook-server: serving " << server.baseUrl() << '\n';
    int sig = 0;
    sigwait(&stopSignals, &sig);
    std::cerr << "fieldbook-server: stopping\n";
    server.stop();
    return 0;
}
