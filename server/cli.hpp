#pragma once

// The command line of fieldbook-server: one table of options per command, which both reads
// the arguments and prints the help, so the two cannot drift apart.

#include "server/codes/stickers.hpp"
#include "server/server.hpp"
#include "server/texts.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace fb::server::cli {

// A bad command line; the message says what is wrong with which option.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

template <class S> struct Option {
    const char* name;     // "--world"
    const char* argument; // "FILE"; nullptr for a flag
    const char* help;     // one line
    void (*set)(S&, const std::string& value);
    const char* missing = nullptr; // the complaint when a required option is left out
};

template <class S> struct Command {
    const char* name;     // "check"; "" for serving a game
    const char* synopsis; // the usage line
    const char* about;    // what the command does, under its options
    std::vector<Option<S>> options;
};

struct ServeSettings {
    Config config;
    std::string certFile, keyFile, certOut;
    bool selfSigned = false;
    bool listenGiven = false;
};

struct CheckSettings {
    std::string world;
    Lang lang = Lang::Ru; // the language of the report
};

struct CodesSettings {
    std::string world, out;
    codes::SheetOptions sheet;
};

struct BackupSettings {
    std::string db, out;
};

struct NewWorldSettings {
    int players = 0;
    std::string out;
};

struct GmAddSettings {
    std::string db, login;
};

const Command<ServeSettings>& serveCommand();
const Command<CheckSettings>& checkCommand();
const Command<CodesSettings>& codesCommand();
const Command<BackupSettings>& backupCommand();
const Command<NewWorldSettings>& newWorldCommand();
const Command<GmAddSettings>& gmAddCommand();

// The command's usage line, each option with its argument and help line, and what it does.
template <class S> std::string help(const Command<S>& command);
// Every command's help: what --help prints without a command.
std::string fullHelp();

// Reads argv[from..] into s by the command's table; false when --help (or -h) was asked.
// Throws UsageError for an unknown option, a missing value or required option, or a value
// the option refuses.
template <class S> bool parse(const Command<S>& command, int argc, char** argv, int from, S& s);

} // namespace fb::server::cli
