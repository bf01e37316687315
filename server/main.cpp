// fieldbook-server: the game master's server for one game.

#include "server/backup.hpp"
#include "server/cli.hpp"
#include "server/codes/stickers.hpp"
#include "server/new_world.hpp"
#include "server/console/gm_add.hpp"
#include "server/server.hpp"
#include "server/world.hpp"
#include "server/world_check.hpp"
#include "tls/selfsigned.hpp"

#include <QGuiApplication>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

using namespace fb::server::cli;

// Reads the file as raw bytes. An empty file gives an empty string and no error; one that cannot
// be opened throws, which run turns into exit code 2.
std::string readFile(const std::string& path, const char* what) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(std::string("cannot read ") + what + " " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Prints the world's problems; true when it has no errors.
bool reportWorld(const std::string& path, const std::string& text,
                 fb::server::Lang lang = fb::server::Lang::Ru) {
    // Every problem is printed, but only those that hasErrors counts make the result false, so a
    // world can pass with messages on the screen.
    const auto problems = fb::server::checkWorld(text);
    for (const auto& p : problems)
        std::cerr << path << ": " << p.text(lang) << '\n';
    return !fb::server::hasErrors(problems);
}

// Ends with 1 for a world with errors. The world is parsed only after reportWorld has accepted the
// text, and the notes on defaults taken do not change the exit code 0.
int check(const CheckSettings& s) {
    const std::string text = readFile(s.world, "world");
    if (!reportWorld(s.world, text, s.lang))
        return 1;
    const auto w = fb::server::parseWorld(text);
    for (const auto& note : w.defaultsTaken)
        std::cout << s.world << ": " << fb::server::printable(note.in(s.lang)) << '\n';
    const fb::server::Text ok =
        fb::server::Text("мир в порядке: игроков — %1, переходов — %2, печатных кодов — %3")
            .arg(static_cast<long long>(w.players.size()))
            .arg(static_cast<long long>(w.transitions.size()))
            .arg(static_cast<long long>(fb::server::worldCodes(text).size()));
    std::cout << s.world << ": " << ok.in(s.lang) << '\n';
    return 0;
}

int codes(CodesSettings s, char** argv) {
    try {
        fb::codes::layoutPage(s.sheet); // refuses a bad page size or count before any work
    } catch (const std::invalid_argument& e) {
        throw UsageError(e.what());
    }
    const std::string text = readFile(s.world, "world");
    if (!reportWorld(s.world, text))
        return 1;
    std::vector<fb::codes::Sticker> stickers;
    for (const auto& c : fb::server::worldCodes(text))
        stickers.push_back({c.code, c.caption});
    if (stickers.empty())
        throw std::runtime_error("the world has no codes to print");
    // Fonts and the PDF writer need a GUI application; no display is needed for a file.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt keeps a reference to the argument count, so this variable must outlive app. The count of
    // 1 shows Qt only the program name and keeps this command's own options away from Qt's parser.
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    fb::codes::writeStickerPdf(stickers, s.out, s.sheet);
    // Rounds up: 25 stickers at 12 a page give (25 + 11) / 12 = 3 pages, and 24 give 35 / 12 = 2.
    const std::size_t pages = (stickers.size() + static_cast<std::size_t>(s.sheet.perPage) - 1) /
                              static_cast<std::size_t>(s.sheet.perPage);
    std::cout << s.out << ": " << stickers.size() << " codes on " << pages << " page"
              << (pages == 1 ? "" : "s") << '\n';
    return 0;
}

// A failed copy is no usage error: it ends with 1 and no help text.
int backup(const BackupSettings& s) {
    try {
        fb::server::backupDatabase(s.db, s.out);
    } catch (const fb::server::BackupError& e) {
        std::cerr << "fieldbook-server: " << e.what() << '\n';
        return 1;
    }
    return 0;
}

// Writes the new world, then shows the PINs: the one time they exist in the clear.
int newWorld(const NewWorldSettings& s) {
    // Checked before the world is made, so that the slow hashing is not done for a file that will
    // not be written.
    if (std::ifstream(s.out)) {
        std::cerr << "fieldbook-server: " << s.out << " exists; new-world does not overwrite it\n";
        return 1;
    }
    const fb::server::NewWorld w = fb::server::makeNewWorld(s.players);
    std::ofstream out(s.out, std::ios::binary);
    // The flush brings out a write error that buffering would hide. It must come before the PINs
    // are printed, or players could be handed PINs whose hashes were not saved.
    if (!(out << w.json) || !out.flush()) {
        std::cerr << "fieldbook-server: cannot write " << s.out << '\n';
        return 1;
    }
    std::cout << s.out << ": a world of " << w.logins.size()
              << " players. Their PINs are shown only now; the file keeps them hashed.\n"
              << "player\tcharacter\tPIN\n";
    for (const auto& l : w.logins)
        std::cout << l.player << '\t' << l.character << '\t' << l.pin << '\n';
    return 0;
}

// The certificate options, which go together only in some ways, into the server's settings.
void settleCertificate(ServeSettings& s) {
    // Leaves one of three results in config: the given certificate and key as PEM text, plain HTTP
    // with neither, or selfSigned. The last is also the default when no option is given, so the
    // --self-signed option itself matters only for the conflict checks.
    fb::server::Config& config = s.config;
    config.selfSigned = false;
    // True when exactly one of the two is given.
    if (s.certFile.empty() != s.keyFile.empty())
        throw UsageError("--cert and --key go together");
    if (!s.certFile.empty() && s.selfSigned)
        throw UsageError("--cert/--key and --self-signed exclude each other");
    if (config.plainHttp && (!s.certFile.empty() || s.selfSigned))
        throw UsageError("--plain-http takes no certificate");
    if (!s.certFile.empty()) {
        config.certPem = readFile(s.certFile, "certificate");
        config.keyPem = readFile(s.keyFile, "private key");
    } else if (!config.plainHttp) {
        config.selfSigned = true;
    }
}

// Serves until SIGINT or SIGTERM.
int serve(const ServeSettings& s) {
    // Signals are taken by sigwait below; block them before any thread starts.
    sigset_t stopSignals;
    // A new thread inherits the signal mask of the thread that creates it. Blocked everywhere,
    // SIGINT and SIGTERM stay pending until sigwait takes them, instead of ending the process at
    // once without server.stop().
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    fb::server::Server server(s.config);
    try {
        // A failed start or a certificate that cannot be written is caught here and ends with 1;
        // left to run, it would end with 2 and print the help. With plain HTTP there is no
        // certificate, so certOut is ignored.
        server.start();
        if (!s.certOut.empty() && server.tls())
            fb::tls::writeFile(s.certOut, server.certificatePem(), false);
    } catch (const std::exception& e) {
        std::cerr << "fieldbook-server: " << e.what() << '\n';
        return 1;
    }
    std::cerr << "fieldbook-server: serving " << server.baseUrl() << '\n';
    int sig = 0;
    // The main thread sleeps here while the server's threads work; either signal wakes it and
    // leads to an orderly stop.
    sigwait(&stopSignals, &sig);
    std::cerr << "fieldbook-server: stopping\n";
    server.stop();
    return 0;
}

// Reads the command's options and runs it; a bad command line prints the command's help and
// ends with 2.
template <class S, class Run>
int run(const Command<S>& command, int argc, char** argv, int from, Run&& body) {
    // `from` is the index of the first argument that belongs to the command's options.
    S settings;
    try {
        // A false result from parse is a request for help, not an error: the help goes to standard
        // output and the exit code is 0.
        if (!parse(command, argc, argv, from, settings)) {
            std::cout << (command.name[0] ? help(command) : fullHelp());
            return 0;
        }
        return body(settings);
    } catch (const std::exception& e) {
        // Catches whatever the command itself throws too, such as an unreadable file, and not just
        // bad options. A command that wants to end with 1 and no help must catch the failure and
        // return 1 itself, as backup does.
        std::cerr << "fieldbook-server: " << e.what() << "\n"
                  << (command.name[0] ? help(command) : fullHelp());
        return 2;
    }
}

} // namespace

int main(int argc, char** argv) {
    // A first argument that matches no command name falls through to serve, whose options start at
    // index 1 since it has no name to skip; the named commands start at 2.
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == checkCommand().name)
        return run(checkCommand(), argc, argv, 2, [](const CheckSettings& s) { return check(s); });
    if (first == codesCommand().name)
        return run(codesCommand(), argc, argv, 2,
                   [argv](const CodesSettings& s) { return codes(s, argv); });
    if (first == backupCommand().name)
        return run(backupCommand(), argc, argv, 2,
                   [](const BackupSettings& s) { return backup(s); });
    if (first == newWorldCommand().name)
        return run(newWorldCommand(), argc, argv, 2,
                   [](const NewWorldSettings& s) { return newWorld(s); });
    if (first == gmAddCommand().name)
        return run(gmAddCommand(), argc, argv, 2, [](const GmAddSettings& s) {
            return fb::server::console::gmAdd(s.db, s.login);
        });
    return run(serveCommand(), argc, argv, 1, [](ServeSettings& s) {
        // Done inside run's handler, so that options that do not go together print the serve help.
        settleCertificate(s);
        // The console's code sheet comes from this very program's `codes` command.
        std::error_code noLink;
        // The link leads to the running binary whatever the PATH or the current directory is. With
        // the error_code form a failure does not throw: the path is then empty and the server
        // still starts.
        s.config.codesProgram = std::filesystem::read_symlink("/proc/self/exe", noLink).string();
        return serve(s);
    });
}
