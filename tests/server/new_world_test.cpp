// A starting world for a new game: it passes the check for any number of players, the PINs the
// game master is shown are the ones that log in, and the file never holds them in the clear.

#include "harness.hpp"
#include "server/cli.hpp"
#include "server/new_world.hpp"
#include "server/secrets.hpp"
#include "server/world.hpp"
#include "server/world_check.hpp"

#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/wait.h>

namespace fb::server::test {
namespace {

// The PIN hashed as the world stores it: "sha256:<rounds>:<salt>:<hash>".
bool storedPinIs(const json& player, const std::string& pin) {
    const std::string v = player.at("pin_pbkdf2");
    const auto a = v.find(':'), b = v.find(':', a + 1), c = v.find(':', b + 1);
    const int rounds = std::stoi(v.substr(a + 1, b - a - 1));
    return pinHash(pin, v.substr(b + 1, c - b - 1), rounds) == v.substr(c + 1);
}

TEST(NewWorld, PassesTheCheckWithFreshPinsKeptHashed) {
    for (int n : {1, 3, 300}) {
        const NewWorld w = makeNewWorld(n, 1000);
        const auto problems = checkWorld(w.json);
        for (const auto& p : problems)
            ADD_FAILURE() << n << " players: " << p.text();
        EXPECT_EQ(parseWorld(w.json).players.size(), static_cast<std::size_t>(n));
        ASSERT_EQ(w.logins.size(), static_cast<std::size_t>(n));
        std::set<std::string> pins;
        for (const auto& l : w.logins) {
            EXPECT_EQ(l.pin.size(), 4u);
            EXPECT_EQ(l.pin.find_first_not_of("0123456789"), std::string::npos) << l.pin;
            pins.insert(l.pin);
        }
        EXPECT_EQ(pins.size(), static_cast<std::size_t>(n)) << "PINs repeat";
        const json doc = json::parse(w.json);
        for (const auto& p : doc.at("players"))
            EXPECT_FALSE(p.contains("pin")) << p.dump();
        // The first and the last player's printed PIN is the stored one.
        for (std::size_t i : {std::size_t{0}, w.logins.size() - 1}) {
            EXPECT_EQ(doc["players"][i]["pk"], w.logins[i].player);
            EXPECT_EQ(doc["players"][i]["character"]["pk"], w.logins[i].character);
            EXPECT_TRUE(storedPinIs(doc["players"][i], w.logins[i].pin)) << i;
        }
    }
    // Two worlds draw their PINs and salts afresh.
    EXPECT_NE(makeNewWorld(3, 1000).json, makeNewWorld(3, 1000).json);
    EXPECT_THROW(makeNewWorld(0), std::invalid_argument);
    EXPECT_THROW(makeNewWorld(kMaxNewWorldPlayers + 1), std::invalid_argument);
}

TEST(NewWorld, CommandLineRefusesBadCounts) {
    using namespace cli;
    auto refusal = [](std::vector<std::string> args) {
        std::vector<char*> argv{const_cast<char*>("fieldbook-server")};
        for (auto& a : args)
            argv.push_back(a.data());
        NewWorldSettings s;
        try {
            parse(newWorldCommand(), static_cast<int>(argv.size()), argv.data(), 1, s);
        } catch (const UsageError& e) {
            return std::string(e.what());
        }
        return "accepted " + std::to_string(s.players) + " " + s.out;
    };
    EXPECT_EQ(refusal({"--players", "3", "--out", "w.json"}), "accepted 3 w.json");
    EXPECT_EQ(refusal({"--out", "w.json"}), "--players is required");
    EXPECT_EQ(refusal({"--players", "3"}), "--out is required");
    EXPECT_NE(refusal({"--players", "0", "--out", "w"}).find("positive whole number"),
              std::string::npos);
    EXPECT_EQ(refusal({"--players", "10001", "--out", "w"}),
              "--players takes at most 10000, got 10001");
}

// The executable writes the world and prints the PINs once; a server on that world lets each
// player in with the PIN printed for it.
TEST(NewWorld, PrintedPinsLogInToAServerOnTheWrittenWorld) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("world.json").toStdString();
    int status = -1;
    const std::string out = runServerExe("new-world --players 3 --out '" + path + "'", status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    std::map<int, std::string> pins;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        int player = 0, character = 0;
        char pin[5] = {};
        if (std::sscanf(line.c_str(), "%d\t%d\t%4s", &player, &character, pin) == 3)
            pins[player] = pin;
    }
    ASSERT_EQ(pins.size(), 3u) << out;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(hasErrors(checkWorld(text.str())));

    Config c = DemoServer::config();
    c.worldJson = text.str();
    Server server(c);
    server.start();
    for (const auto& [player, pin] : pins) {
        EXPECT_EQ(Api(server).login(player, pin).status, 200) << player;
        const std::string wrong = pin == "0000" ? "0001" : "0000";
        EXPECT_NE(Api(server).login(player, wrong).status, 200) << player;
    }
    server.stop();

    // A second run does not overwrite the world (and its PINs) already written.
    const std::string again = runServerExe("new-world --players 1 --out '" + path + "'", status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << again;
    std::ifstream still(path);
    std::stringstream after;
    after << still.rdbuf();
    EXPECT_EQ(after.str(), text.str());
}

} // namespace
} // namespace fb::server::test
