// The world format's documentation is real: its walk-through's final world passes the check,
// the check prints what the page shows, and a game on that world plays as the page tells.

#include "harness.hpp"
#include "server/world.hpp"
#include "server/world_check.hpp"
#include "support/ui_harness.hpp"

#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace fb::server::test {
namespace {

// Reads the whole page anew at each call. A page that can't be opened gives an empty text rather
// than an error, blockAfter then finds no marker in it, and the tests stop at their checks for an
// empty block.
std::string docText() {
    std::ifstream in(fb::test::sourcePath("docs/world-format.md"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The body of the fenced block that follows the marker line.
std::string blockAfter(const std::string& doc, const std::string& marker) {
    // The fence has to open on the very next line: a marker followed by a blank line or by prose
    // is not found, and the caller gets an empty string.
    const auto at = doc.find(marker + "\n```");
    if (at == std::string::npos)
        return {};
    // Goes to the end of the fence's own line, so a language tag after the backticks stays out of
    // the body.
    const auto start = doc.find('\n', doc.find("```", at)) + 1;
    // The + 1 keeps the newline before the closing fence. For a body of the lines "a" and "b" the
    // result is "a\nb\n", which is how a program's output ends, so the two can be compared byte
    // for byte.
    return doc.substr(start, doc.find("\n```", start) - start + 1);
}

std::string finalWorld() {
    return blockAfter(docText(), "<!-- example: final -->");
}

// The world's text without the lines of one transition, as a game master would delete it.
std::string withoutTransition(const std::string& world, const std::string& key) {
    // Works on lines and not on parsed JSON, so the remaining text keeps its layout. It relies on
    // the page's style, in which a transition starts on a line holding {"key": with one space
    // after the colon.
    std::istringstream in(world);
    std::string out, line;
    bool skipping = false;
    while (std::getline(in, line)) {
        // The closing quote is part of the search, so "Lock-Close-7" does not match
        // "Lock-Close-71". Skipping ends at the next transition's line or at a line whose first
        // character after the spaces is the list's closing bracket. That ending line is kept. A
        // blank line ends it too, as both searches then give npos.
        if (line.find("{\"key\": \"" + key + "\"") != std::string::npos)
            skipping = true;
        else if (skipping && (line.find("{\"key\": ") != std::string::npos ||
                              line.find(']') == line.find_first_not_of(' ')))
            skipping = false;
        if (!skipping)
            out += line + "\n";
    }
    return out;
}

// Checks the final world twice: through checkWorld in this process, and through the executable,
// whose exit status and printed text must be the page's.
TEST(WorldDoc, FinalWorldPassesTheCheckAsThePageShows) {
    const std::string world = finalWorld();
    ASSERT_FALSE(world.empty()) << "no final world in docs/world-format.md";
    // Each problem becomes a failure of its own with its English text, so one run lists them all.
    for (const auto& p : checkWorld(world))
        ADD_FAILURE() << p.text(Lang::En);
    const World w = parseWorld(world);
    EXPECT_EQ(w.players.size(), 3u);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string doc = docText();
    // The status is the exit code expected: 0 for the whole world, 1 once the transition is cut
    // out.
    struct Case {
        std::string marker, world;
        int status;
    } cases[] = {
        {"<!-- output: check final -->", world, 0},
        {"<!-- output: check final without Lock-Close-7 -->",
         withoutTransition(world, "Lock-Close-7"), 1},
    };
    for (const auto& c : cases) {
        const std::string shown = blockAfter(doc, c.marker);
        ASSERT_FALSE(shown.empty()) << c.marker;
        // The block's first line is the command as a reader would type it, the rest is what it
        // prints.
        const std::string command = shown.substr(0, shown.find('\n'));
        // Ties the page to the run below: if the page's command changes, the test stops here
        // instead of comparing the output of another command.
        ASSERT_EQ(command, "$ fieldbook-server check --lang en --world outpost.json");
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // the executable reads it. The second case overwrites the first one's file.
        std::ofstream(dir.filePath("outpost.json").toStdString()) << c.world;
        // Running inside the directory lets the file be named as on the page, without a path that
        // would differ at each run. Error output is joined in, so it is compared as well.
        const std::string cmd = "cd '" + dir.path().toStdString() + "' && " + FIELDBOOK_SERVER_EXE +
                                " check --lang en --world outpost.json 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        std::string out;
        char buf[512];
        while (p && fgets(buf, sizeof buf, p))
            out += buf;
        // pclose gives a wait status, not an exit code, hence the two macros in the next check.
        const int status = p ? pclose(p) : -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << c.marker << out;
        // Skips the command and its newline; all that follows must match.
        EXPECT_EQ(out, shown.substr(command.size() + 1)) << c.marker;
    }
}

// The page's sample of new-world's output has the real output's lines, up to the PINs drawn.
TEST(WorldDoc, NewWorldPrintsWhatThePageShows) {
    const std::string shown = blockAfter(docText(), "<!-- output: new-world 40 -->");
    ASSERT_FALSE(shown.empty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string cmd = "cd '" + dir.path().toStdString() + "' && " + FIELDBOOK_SERVER_EXE +
                            " new-world --players 40 --out mygame.json 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p))
        out += buf;
    const int status = p ? pclose(p) : -1;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    std::istringstream real(out), sample(shown);
    std::string realLine, sampleLine;
    int rows = 0;
    // The page may cut its sample short with a line "..."; the comparison ends there, and the real
    // output may go on.
    while (std::getline(sample, sampleLine) && sampleLine != "...") {
        ASSERT_TRUE(std::getline(real, realLine));
        // Counts the row after testing it, so rows 0 and 1 are compared whole and the rest fall
        // through to the comparison without the PIN.
        if (rows++ < 2) { // the heading lines, then player rows whose PINs differ
            EXPECT_EQ(realLine, sampleLine);
            continue;
        }
        // The PIN is the last column, so everything before the last tab must agree.
        EXPECT_EQ(realLine.substr(0, realLine.rfind('\t')),
                  sampleLine.substr(0, sampleLine.rfind('\t')));
        // The tab and four characters of PIN make 5.
        EXPECT_EQ(realLine.size() - realLine.rfind('\t'), 5u) << realLine;
    }
    // More than two rows means that at least one player row was compared, not just the heading.
    EXPECT_GT(rows, 2);
}

// The walk-through's story on a server: the quest pays, the lock opens only with its key,
// and the trade good changes hands.
TEST(WorldDoc, WalkThroughPlaysAsTheStoryTells) {
    // Takes the demo server's settings and replaces the world alone.
    Config c = DemoServer::config();
    c.worldJson = finalWorld();
    Server server(c);
    server.start();
    Api iva(server), vector(server), orma(server);
    ASSERT_EQ(iva.login(1, "4821").status, 200);
    ASSERT_EQ(vector.login(2, "7305").status, 200);
    ASSERT_EQ(orma.login(3, "1960").status, 200);
    // Gives back just the status: 200 for a transition that was applied, 400 for one refused.
    auto apply = [](Api& api, const std::string& key) {
        return api.post("/api/character/transitions/" + key + "/apply/", json{{"key", key}}).status;
    };
    auto me = [](Api& api, int character) {
        return api.get("/api/character/" + std::to_string(character) + "/").j();
    };
    EXPECT_EQ(apply(iva, "Init"), 200);
    EXPECT_EQ(countFeatures(me(iva, 101), "Quest"), 1);
    EXPECT_EQ(apply(iva, "Init"), 400) << "Init twice";

    // The same lock answers three ways: Ива is refused, Орма opens it at once, and Вектор opens it
    // after his hack.
    EXPECT_EQ(apply(iva, "Lock-Open-7"), 400);
    EXPECT_EQ(apply(orma, "Lock-Open-7"), 200);
    EXPECT_EQ(apply(vector, "Lock-Hack-7"), 200);
    EXPECT_EQ(apply(vector, "Lock-Open-7"), 200);

    EXPECT_EQ(apply(iva, "Quest-1"), 400) << "no amulet yet";
    EXPECT_EQ(apply(iva, "GetQuestItem-1"), 200);
    EXPECT_EQ(apply(iva, "Quest-1"), 200);
    EXPECT_EQ(numericFeature(me(iva, 101), "Credits"), 150);
    // Handing in the quest takes the amulet away, and the second try below is refused.
    EXPECT_EQ(countFeatures(me(iva, 101), "Амулет"), 0);
    EXPECT_EQ(apply(iva, "Quest-1"), 400) << "handed in twice";

    // Вектор sells Ива two spare parts for 10 credits.
    const json deal = vector
                          .post("/api/character/deals/",
                                json{{"initiator", 102}, {"acceptor", 101}, {"price", -10}})
                          .j();
    const std::string path =
        "/api/character/deals/" + std::to_string(deal.at("pk").get<int>()) + "/";
    ASSERT_EQ(
        vector
            .post("/api/character/deal-operations/",
                  json{{"deal", deal.at("pk")}, {"buyer", 101}, {"feature", 11}, {"amount", 2}})
            .status,
        200);
    // Both sides accept before the balances are read.
    ASSERT_EQ(vector.put(path, json{{"accept", true}}).status, 200);
    ASSERT_EQ(iva.put(path, json{{"accept", true}}).status, 200);
    EXPECT_EQ(numericFeature(me(iva, 101), "Запчасти"), 2);
    // Ива had 150 after the quest. The price of -10, set by Вектор as the initiator, takes 10 from
    // her as the acceptor: 150 - 10 = 140.
    EXPECT_EQ(numericFeature(me(iva, 101), "Credits"), 140);
    EXPECT_EQ(numericFeature(me(vector, 102), "Запчасти"), 3);
    EXPECT_EQ(numericFeature(me(vector, 102), "Credits"), 30);
    server.stop();
}

} // namespace
} // namespace fb::server::test
