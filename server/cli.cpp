/*
 * Describes the command line of the server program as tables and reads arguments against them.
 * Each xxxCommand() function returns one table: the command word, synopsis, description and
 * options, where an option carries its name, its argument's label (null for a flag), its help
 * text, a setter and, if it is required, the message for its absence. parse() walks the arguments
 * and lets the setters write into the caller's settings object, while help() prints the same
 * table, so both follow a single definition. Bad input leaves as a UsageError, from a setter or
 * from parse() itself.
 */
#include "server/cli.hpp"

#include "common/numbers.hpp"
#include "server/new_world.hpp"

#include <algorithm>
#include <set>

namespace fb::server::cli {

namespace {

// Reads an option's value as a whole number above zero. The digit test comes first, so signs,
// spaces and trailing letters such as "5s" are refused whatever ParseWhole32 would make of them.
// The option's name is passed in only for the error message.
int positive(const char* option, const std::string& v) {
    const auto n =
        v.find_first_not_of("0123456789") == std::string::npos ? ParseWhole32(v) : std::nullopt;
    if (!n || *n == 0)
        throw UsageError(std::string(option) + " needs a positive whole number, got " + v);
    return *n;
}

// "HOST:PORT", the host perhaps in brackets (an IPv6 address).
void listen(ServeSettings& s, const std::string& v) {
    // Splits at the last colon, since an IPv6 host has colons of its own: "[::1]:8443" gives the
    // host "[::1]", stored without brackets as "::1", and the port "8443". A missing colon or an
    // empty host is refused.
    const auto colon = v.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw UsageError("--listen needs HOST:PORT, got " + v);
    std::string host = v.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string port = v.substr(colon + 1);
    const auto n = port.find_first_not_of("0123456789") == std::string::npos ? ParseWhole32(port)
                                                                             : std::nullopt;
    // Only the upper bound is tested here, so unlike positive() this does not turn down a port of
    // 0.
    if (!n || *n > 65535)
        throw UsageError("bad port in --listen: " + port);
    // The settings are written only after both parts have passed, so a refused value leaves them
    // as they were.
    s.config.host = host;
    s.config.port = *n;
    s.listenGiven = true;
}

} // namespace

// The one command with an empty name: its synopsis goes straight to the options. Like the other
// tables, it is built on the first call and lives until the program ends, so the returned
// reference stays valid. The setters capture nothing and touch only the settings object handed to
// them.
const Command<ServeSettings>& serveCommand() {
    using S = ServeSettings;
    static const Command<S> c{
        "",
        "fieldbook-server --world FILE --db FILE --listen HOST:PORT [options]",
        "serves one game",
        {
            {"--world", "FILE", "the world document (JSON) that seeds a fresh database",
             [](S& s, const std::string& v) { s.config.worldPath = v; }, "--world is required"},
            {"--db", "FILE", "the SQLite database; \":memory:\" keeps nothing",
             [](S& s, const std::string& v) { s.config.dbPath = v; },
             "--db is required (use \":memory:\" for a throw-away game)"},
            {"--listen", "HOST:PORT", "address and port, e.g. 0.0.0.0:8443", listen,
             "--listen is required"},
            {"--cert", "FILE", "PEM certificate for HTTPS (with --key)",
             [](S& s, const std::string& v) { s.certFile = v; }},
            {"--key", "FILE", "PEM private key of the certificate",
             [](S& s, const std::string& v) { s.keyFile = v; }},
            {"--self-signed", nullptr, "make a certificate at start (the default without --cert)",
             [](S& s, const std::string&) { s.selfSigned = true; }},
            {"--cert-out", "FILE", "write the certificate in use, for clients to trust it",
             [](S& s, const std::string& v) { s.certOut = v; }},
            {"--plain-http", nullptr, "no TLS; loopback addresses only",
             [](S& s, const std::string&) { s.config.plainHttp = true; }},
            {"--demo-partner", "CHARACTER", "the server trades as this character by itself (demos)",
             [](S& s, const std::string& v) {
                 // Checks only that the text reads as a key. Whether the world has such a
                 // character is not looked up here.
                 const auto n = ParseKey(v);
                 if (!n)
                     throw UsageError("--demo-partner needs a character number, got " + v);
                 s.config.demoPartner = *n;
             }},
            {"--session-hours", "N", "how long a login lasts (default 168)",
             [](S& s, const std::string& v) {
                 // Widened to 64 bits before multiplying: the default of 168 hours is just 604800
                 // seconds, but anything above 596523 hours would overflow a 32-bit int.
                 s.config.sessionLifetimeSeconds =
                     std::int64_t{positive("--session-hours", v)} * 3600;
             }},
            {"--failed-logins-per-minute", "N",
             "failed logins one address may make in a minute; right ones always pass (default 100)",
             [](S& s, const std::string& v) {
                 s.config.loginFailuresPerAddressPerMinute =
                     positive("--failed-logins-per-minute", v);
             }},
            {"--max-phones", "N",
             "phones served at once (default 500): a server thread for each (8 MB of address "
             "space for its stack, little of it used), held only while a request is in hand; "
             "an open connection costs its TLS state and a file descriptor; more requests at "
             "once wait for a free thread",
             [](S& s, const std::string& v) { s.config.maxPhones = positive("--max-phones", v); }},
            {"--connections-per-address", "N",
             "open connections one address may hold (default 4 × --max-phones: a venue's "
             "phones share its router's address, and a phone opens a few at once); each costs "
             "a file descriptor and its TLS state (tens of KB) while open",
             [](S& s, const std::string& v) {
                 s.config.maxConnectionsPerAddress = positive("--connections-per-address", v);
             }},
            {"--request-timeout-ms", "N",
             "time a client has to send a whole request (default 10000)",
             [](S& s, const std::string& v) {
                 s.config.requestReadTimeoutMs = positive("--request-timeout-ms", v);
             }},
            {"--gm-session-seconds", "N",
             "how long a game master's console sign-in lasts (default 43200)",
             [](S& s, const std::string& v) {
                 s.config.consoleSessionSeconds = positive("--gm-session-seconds", v);
             }},
        }};
    return c;
}

const Command<CheckSettings>& checkCommand() {
    using S = CheckSettings;
    static const Command<S> c{
        "check",
        "fieldbook-server check --world FILE [--lang ru|en]",
        "reports every problem of a world document with its place; exit 1 on errors",
        {
            {"--world", "FILE", "the world document to check",
             [](S& s, const std::string& v) { s.world = v; }, "--world is required"},
            {"--lang", "ru|en", "the language of the report (default ru)",
             [](S& s, const std::string& v) {
                 if (v != "ru" && v != "en")
                     throw UsageError("--lang is ru or en, got " + v);
                 // The test above leaves two possible values, so whatever is not "en" is "ru". A
                 // third language needs a change in both places and in the help text.
                 s.lang = v == "en" ? Lang::En : Lang::Ru;
             }},
        }};
    return c;
}

const Command<CodesSettings>& codesCommand() {
    using S = CodesSettings;
    static const Command<S> c{
        "codes",
        "fieldbook-server codes --world FILE --out FILE.pdf [--page A4] [--per-page 12]",
        "lays out every code the world needs (players, its props, its \"props\" section) as\n"
        "labelled stickers with cut marks",
        {
            {"--world", "FILE", "the world document whose codes to print",
             [](S& s, const std::string& v) { s.world = v; }, "--world is required"},
            {"--out", "FILE.pdf", "the PDF to write", [](S& s, const std::string& v) { s.out = v; },
             "--out is required"},
            {"--page", "SIZE", "A3, A4, A5 or Letter (default A4)",
             [](S& s, const std::string& v) { s.sheet.page = v; }},
            {"--per-page", "N", "stickers on a page, 1 to 100 (default 12)",
             [](S& s, const std::string& v) {
                 // Tests the form, not the range: 0 or 101 goes into sheet.perPage as given, and
                 // --page above is likewise stored as typed.
                 const auto n = v.find_first_not_of("0123456789") == std::string::npos
                                    ? ParseWhole32(v)
                                    : std::nullopt;
                 if (!n)
                     throw UsageError("--per-page needs a number, got " + v);
                 s.sheet.perPage = *n;
             }},
        }};
    return c;
}

// The setters only store the paths. The checks on them, such as the refusal to overwrite the
// database itself, are made by backupDatabase().
const Command<BackupSettings>& backupCommand() {
    using S = BackupSettings;
    static const Command<S> c{
        "backup",
        "fieldbook-server backup --db FILE --out FILE",
        "copies the database, also while a server runs on it, into one consistent file",
        {
            {"--db", "FILE", "the game's SQLite database",
             [](S& s, const std::string& v) { s.db = v; }, "--db is required"},
            {"--out", "FILE", "the copy to write (replaced once it is whole)",
             [](S& s, const std::string& v) { s.out = v; }, "--out is required"},
        }};
    return c;
}

const Command<NewWorldSettings>& newWorldCommand() {
    using S = NewWorldSettings;
    static const Command<S> c{
        "new-world",
        "fieldbook-server new-world --players N --out FILE",
        "writes a starting world that passes the check: N players, one prop of each kind and\n"
        "notes in \"description\" keys; prints each player's fresh PIN once (the file keeps\n"
        "them hashed)",
        {
            {"--players", "N", "how many players, 1 to 10000",
             [](S& s, const std::string& v) {
                 s.players = positive("--players", v);
                 // The limit comes from a constant, but this message and the help text spell out
                 // 10000, so all three have to change together.
                 if (s.players > kMaxNewWorldPlayers)
                     throw UsageError("--players takes at most 10000, got " + v);
             },
             "--players is required"},
            {"--out", "FILE", "the world to write (an existing file is left alone)",
             [](S& s, const std::string& v) { s.out = v; }, "--out is required"},
        }};
    return c;
}

// No option takes the password, which keeps it out of the argument list. The login is stored as
// typed; the character rule in its help text is not applied here.
const Command<GmAddSettings>& gmAddCommand() {
    using S = GmAddSettings;
    static const Command<S> c{
        "gm-add",
        "fieldbook-server gm-add --db FILE --login NAME",
        "adds a game master's account for the console at /gm/ (or gives it a new password);\n"
        "the password is asked on the terminal, or read as one line from standard input",
        {
            {"--db", "FILE", "the game's SQLite database",
             [](S& s, const std::string& v) { s.db = v; }, "--db is required"},
            {"--login", "NAME", "the account's login (letters, digits, '.', '_', '-')",
             [](S& s, const std::string& v) { s.login = v; }, "--login is required"},
        }};
    return c;
}

template <class S> std::string help(const Command<S>& command) {
    auto left = [](const Option<S>& o) {
        return std::string(o.name) + (o.argument ? std::string(" ") + o.argument : "");
    };
    // The widest left column sets where the help texts start, with at least two spaces between.
    // For the backup command "--out FILE" is widest at 10 characters, so it gets 2 spaces and
    // "--db FILE", at 9, gets 3. The subtraction cannot wrap, as no entry is longer than the
    // maximum.
    std::size_t width = 0;
    for (const auto& o : command.options)
        width = std::max(width, left(o).size());
    std::string out = std::string("usage: ") + command.synopsis + "\n";
    for (const auto& o : command.options) {
        const std::string l = left(o);
        out += "  " + l + std::string(width - l.size() + 2, ' ') + o.help + "\n";
    }
    // Each line after the first is indented by two spaces to match the first one. The step of 3
    // skips the newline and the two spaces just put in, so the search goes on behind them.
    std::string about = command.about;
    for (std::size_t at = 0; (at = about.find('\n', at)) != std::string::npos; at += 3)
        about.replace(at, 1, "\n  ");
    return out + "  " + about + "\n";
}

// The commands are listed by hand, so a new one has to be added here to show up in the full help.
std::string fullHelp() {
    return help(serveCommand()) + "\n" + help(checkCommand()) + "\n" + help(codesCommand()) + "\n" +
           help(backupCommand()) + "\n" + help(newWorldCommand()) + "\n" + help(gmAddCommand());
}

// Reads argv from index from onwards into s. True means every required option was given; false
// means help was asked for, in which case s may be partly filled and required options were not
// checked. Arguments are handled left to right, so a bad one before --help still throws.
template <class S> bool parse(const Command<S>& command, int argc, char** argv, int from, S& s) {
    std::set<std::string> given;
    for (int i = from; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h")
            return false;
        // Names must match exactly, so "--db=FILE" is an unknown option: the value has to be the
        // next argument.
        const auto o = std::find_if(command.options.begin(), command.options.end(),
                                    [&](const Option<S>& each) { return a == each.name; });
        if (o == command.options.end())
            throw UsageError("unknown option " + a);
        if (o->argument && i + 1 >= argc)
            throw UsageError(a + " needs a value");
        // An option with an argument takes the next word whatever it looks like, so in "--world
        // --help" the second word is the file name. A repeated option runs its setter again, and
        // for the setters here the last value wins.
        o->set(s, o->argument ? std::string(argv[++i]) : std::string());
        given.insert(a);
    }
    // Checked after the loop so that options can come in any order. The first missing one in table
    // order is reported, and options with no such message are optional.
    for (const auto& o : command.options)
        if (o.missing && !given.count(o.name))
            throw UsageError(o.missing);
    return true;
}

// The templates are defined in this source file, so other sources can link only against the
// versions instantiated here. A new settings type needs a line for help and one for parse.
template std::string help(const Command<ServeSettings>&);
template std::string help(const Command<CheckSettings>&);
template std::string help(const Command<CodesSettings>&);
template std::string help(const Command<BackupSettings>&);
template std::string help(const Command<NewWorldSettings>&);
template std::string help(const Command<GmAddSettings>&);
template bool parse(const Command<ServeSettings>&, int, char**, int, ServeSettings&);
template bool parse(const Command<CheckSettings>&, int, char**, int, CheckSettings&);
template bool parse(const Command<CodesSettings>&, int, char**, int, CodesSettings&);
template bool parse(const Command<BackupSettings>&, int, char**, int, BackupSettings&);
template bool parse(const Command<NewWorldSettings>&, int, char**, int, NewWorldSettings&);
template bool parse(const Command<GmAddSettings>&, int, char**, int, GmAddSettings&);

} // namespace fb::server::cli
