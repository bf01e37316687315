// The executable's command line: what each table takes lands in the settings, bad arguments
// are refused with a text naming the option, and --help of each command lists its table.

#include "harness.hpp"
#include "server/cli.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

namespace fb::server::test {
namespace {

using namespace cli;

// Turns the list into an argv such as main receives. The pointers lead into the strings of args,
// which is the function's own copy and outlives the parse. A UsageError is not caught here, so
// refusal() can build on this function.
template <class S> S parsed(const Command<S>& command, std::vector<std::string> args) {
    std::vector<char*> argv{const_cast<char*>("fieldbook-server")};
    for (auto& a : args)
        argv.push_back(a.data());
    S s;
    // Starts at 1 because argv[0] is the program's name.
    EXPECT_TRUE(parse(command, static_cast<int>(argv.size()), argv.data(), 1, s));
    return s;
}

// Returns the text of the refusal, or "accepted", which contains none of the expected texts. A
// wrongly accepted line therefore fails the comparison with a readable message.
template <class S> std::string refusal(const Command<S>& command, std::vector<std::string> args) {
    try {
        parsed(command, std::move(args));
    } catch (const UsageError& e) {
        return e.what();
    }
    return "accepted";
}

// A line the serve table accepts as it stands, so a case built on it is refused for the added
// option alone.
const std::vector<std::string> kServeBase = {"--world",  "w.json",   "--db",
                                             ":memory:", "--listen", "127.0.0.1:0"};

// Additions go after the base, so a repeated option such as --listen overrides the one given here.
std::vector<std::string> serveWith(std::vector<std::string> more) {
    auto args = kServeBase;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(ServerCommandLine, OptionsLandInTheSettings) {
    const auto s = parsed(
        serveCommand(), serveWith({"--listen", "[::1]:8443", "--session-hours", "2", "--plain-http",
                                   "--demo-partner", "106", "--cert-out", "c.pem"}));
    EXPECT_EQ(s.config.worldPath, "w.json");
    EXPECT_EQ(s.config.dbPath, ":memory:");
    // The brackets separate the colons of an IPv6 address from the one before the port and are not
    // part of the stored host.
    EXPECT_EQ(s.config.host, "::1"); // the last --listen wins
    EXPECT_EQ(s.config.port, 8443);
    // 2 hours of 3600 seconds each.
    EXPECT_EQ(s.config.sessionLifetimeSeconds, 7200);
    EXPECT_TRUE(s.config.plainHttp);
    EXPECT_EQ(s.config.demoPartner, 106);
    EXPECT_EQ(s.certOut, "c.pem");
    const auto c = parsed(
        codesCommand(), {"--world", "w.json", "--out", "x.pdf", "--page", "A5", "--per-page", "4"});
    EXPECT_EQ(c.sheet.page, "A5");
    EXPECT_EQ(c.sheet.perPage, 4);
}

TEST(ServerCommandLine, BadArgumentsAreRefusedNamingTheOption) {
    // The expected text need only be part of the refusal. Some values sit just past a limit: 65536
    // is one above the highest port, "+80" has a sign that common number parsers would take, and
    // 99999999999 does not fit in 32 bits.
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    } serve[] = {
        {{"--db", ":memory:", "--listen", "127.0.0.1:0"}, "--world is required"},
        {{"--world", "w.json", "--listen", "127.0.0.1:0"}, "--db is required"},
        {serveWith({"--bogus"}), "unknown option --bogus"},
        {serveWith({"--cert"}), "--cert needs a value"},
        {serveWith({"--listen", "nowhere"}), "--listen needs HOST:PORT, got nowhere"},
        {serveWith({"--listen", "h:65536"}), "bad port in --listen: 65536"},
        {serveWith({"--listen", "h:+80"}), "bad port in --listen: +80"},
        {serveWith({"--session-hours", "0"}), "--session-hours needs a positive whole number"},
        {serveWith({"--failed-logins-per-minute", "-3"}), "needs a positive whole number, got -3"},
        {serveWith({"--request-timeout-ms", "99999999999"}), "positive whole number"},
        {serveWith({"--demo-partner", "Орма"}), "--demo-partner needs a character number"},
    };
    for (const auto& c : serve)
        EXPECT_NE(refusal(serveCommand(), c.args).find(c.expected), std::string::npos)
            << refusal(serveCommand(), c.args);
    EXPECT_EQ(refusal(checkCommand(), {}), "--world is required");
    // Each command knows only its own table: --out belongs to codes, so check refuses it.
    EXPECT_EQ(refusal(checkCommand(), {"--world", "w", "--out", "x"}), "unknown option --out");
    EXPECT_EQ(refusal(codesCommand(), {"--world", "w"}), "--out is required");
    // A number followed by other characters is refused whole and not read as 12.
    EXPECT_EQ(refusal(codesCommand(), {"--world", "w", "--out", "x", "--per-page", "12a"}),
              "--per-page needs a number, got 12a");
}

// Each command's --help, as the executable prints it, has a line for every option its table
// takes, with the argument and the help text.
template <class S> void expectHelpLists(const Command<S>& command, const std::string& args) {
    int status = -1;
    const std::string out = runServerExe(args, status, false);
    // The status is in the form wait() gives, so the exit code has to be taken out with the
    // macros.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << args;
    EXPECT_NE(out.find(command.synopsis), std::string::npos) << args << ":\n" << out;
    for (const auto& o : command.options) {
        // An option without an argument has a null pointer here and is listed by name alone.
        const std::string head =
            "  " + std::string(o.name) + (o.argument ? std::string(" ") + o.argument : "");
        // The space after the head keeps a name from matching a longer one that begins with it, as
        // --cert would match --cert-out.
        const auto at = out.find(head + " ");
        // Without a match there is no line to cut out below. ASSERT returns from the function,
        // which is why this helper has to be void.
        ASSERT_NE(at, std::string::npos) << args << ": " << o.name << " in:\n" << out;
        const std::string line = out.substr(at, out.find('\n', at) - at);
        EXPECT_NE(line.find(o.help), std::string::npos) << line;
    }
}

TEST(ServerCommandLine, HelpOfEachCommandListsEveryOptionOfItsTable) {
    expectHelpLists(serveCommand(), "--help");
    expectHelpLists(checkCommand(), "check --help");
    expectHelpLists(codesCommand(), "codes -h");
    expectHelpLists(backupCommand(), "backup --help");
    expectHelpLists(newWorldCommand(), "new-world --help");
    // Without a command, the help covers the subcommands as well.
    int status = -1;
    const std::string all = runServerExe("-h", status, false);
    EXPECT_NE(all.find(checkCommand().synopsis), std::string::npos) << all;
    EXPECT_NE(all.find(codesCommand().synopsis), std::string::npos) << all;
    EXPECT_NE(all.find(backupCommand().synopsis), std::string::npos) << all;
    EXPECT_NE(all.find(newWorldCommand().synopsis), std::string::npos) << all;
}

} // namespace
} // namespace fb::server::test
