// World documents: the demo world is complete, bad worlds are refused with the key and the line,
// and the executable says what is wrong and exits non-zero.

#include "harness.hpp"
#include "server/world.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <tuple>

namespace fb::server::test {
namespace {

// Goes through the six demo players by their numbering rule: player 3 has the PIN "3333" and the
// character 103.
TEST(ServerWorld, DemoPlayersLogInWithTheirPins) {
    Server server(DemoServer::config());
    server.start();
    for (int player = 1; player <= 6; ++player) {
        // A new client for each player, so no login carries over to the next one.
        Api api(server);
        std::string pin(4, static_cast<char>('0' + player));
        ASSERT_EQ(api.login(player, pin).status, 200) << player;
        EXPECT_EQ(api.get("/api/player/" + std::to_string(player) + "/").j().at("character"),
                  100 + player);
    }
}

// Turns the outcome of parseWorld into text: the message of a WorldError, or "no error" when the
// world is accepted. An exception of another type is not caught here and fails the test.
std::string errorOf(const std::string& world) {
    try {
        parseWorld(world);
    } catch (const WorldError& e) {
        return e.what();
    }
    return "no error";
}

TEST(ServerWorld, BadWorldsNameTheKeyAndTheLine) {
    const std::string head =
        "{\n\"game\": {\"credits\": \"C\", \"hack_level\": \"C\",\n"
        "  \"defence_level\": \"C\", \"contact\": \"C\"},\n"
        "\"feature_types\": [{\"pk\": 1, \"name\": \"C\", \"integer\": true}],\n";
    struct Case {
        std::string world;
        // Parts that must all occur in the message, in any order; the wording between them is
        // free.
        std::vector<std::string> expected;
    };
    // Most cases break one rule in a world that is otherwise complete, so the message can be about
    // nothing else. The two PIN cases with 999 and 999999999 rounds carry a well-formed hash of 64
    // digits and lie on either side of the permitted range. 5000000000 is a whole number but too
    // large for 32 bits, and 9e707 is beyond what a double can hold.
    const Case cases[] = {
        {"{\n\"players\": [\n}", {"строка 3, столбец 1", "«}»"}},
        {head +
             "\"players\": [],\n\"transitions\": [\n  {\"key\": \"A\",\n   \"effects\": [{\"do\": "
             "\"add\", \"feature\": \"Nope\"}]}]}",
         {"/transitions/0/effects/0/feature", "строка 8", "«Nope»"}},
        {head + "\"players\": [],\n\"transitions\": [{\"key\": \"A\"},\n {\"key\": \"A\"}]}",
         {"/transitions/1/key", "строка 7", "определён дважды"}},
        {head + "\"players\": [{\"pk\": 1,\n \"character\": {\"pk\": 1, \"name\": \"x\"}}],\n"
                "\"transitions\": []}",
         {"/players/0", "строка 5", "нет ключа «pin»"}},
        {head + "\"players\": [{\"pk\": 1, \"pin\": \"1\",\n \"character\": {\"pk\": 1, \"name\": "
                "\"x\",\n \"features\": [{\"type\": \"C\", \"value\": \"ten\"}]}}],\n"
                "\"transitions\": []}",
         {"/players/0/character/features/0/value", "строка 7", "хранит целое число"}},
        {head + "\"players\": [{\"pk\": 1, \"pin\": \"1\",\n \"character\": {\"pk\": 1, \"name\": "
                "\"x\",\n \"features\": [{\"type\": \"C\", \"value\": \"5000000000\"}]}}],\n"
                "\"transitions\": []}",
         {"/players/0/character/features/0/value", "строка 7", "от -2147483648 до 2147483647"}},
        {head + "\"players\": [],\n\"transitions\": [{\"key\": \"A\", \"components\": [\n"
                " {\"feature\": \"C\", \"check\": \"most\", \"value\": \"1\"}]}]}",
         {"/transitions/0/components/0/check", "строка 7", "«most»"}},
        {head + "\"players\": [{\"pk\": 1,\n \"pin_pbkdf2\": \"sha256:1000:salt:abc\",\n"
                " \"character\": {\"pk\": 1, \"name\": \"x\"}}],\n\"transitions\": []}",
         {"/players/0/pin_pbkdf2", "строка 6", "64 шестнадцатеричных цифр"}},
        {head + "\"players\": [{\"pk\": 1,\n \"pin_pbkdf2\": \"sha256:999999999:salt:" +
             std::string(64, 'a') + "\",\n \"character\": {\"pk\": 1, \"name\": \"x\"}}],\n"
                                    "\"transitions\": []}",
         {"/players/0/pin_pbkdf2", "строка 6", "999999999 повторов", "от 1000 до 1000000"}},
        {head + "\"players\": [{\"pk\": 1,\n \"pin_pbkdf2\": \"sha256:999:salt:" +
             std::string(64, 'a') + "\",\n \"character\": {\"pk\": 1, \"name\": \"x\"}}],\n"
                                    "\"transitions\": []}",
         {"/players/0/pin_pbkdf2", "от 1000 до 1000000"}},
        {"{\"feature_types\": [], \"players\": [], \"transitions\": []}", {"нет ключа «game»"}},
        {"{\"feature_types\": [{\"pk\": 9e707}]}", {"файл мира", "9e707", "слишком велико"}},
    };
    for (const auto& c : cases) {
        std::string msg = errorOf(c.world);
        for (const auto& e : c.expected)
            EXPECT_NE(msg.find(e), std::string::npos) << "want " << e << " in: " << msg;
    }
    // The counterpart of the table: the demo world goes through the same helper without a
    // complaint.
    EXPECT_EQ(errorOf(demoWorldJson()), "no error");
}

// The hacking settings of "game": each has a default that the check names, and a range.
TEST(ServerWorld, HackingSettingsHaveDefaultsAndRanges) {
    const World demo = parseWorld(demoWorldJson());
    EXPECT_EQ(demo.hackSkill.featureTypeName, "Skill");
    EXPECT_EQ(demo.hackSkill.value, "Hack1");
    EXPECT_EQ(demo.hackDefenceDefault, 0);
    EXPECT_EQ(demo.hackSeconds, 120);
    // One entry for each of the three settings that the demo world leaves out.
    ASSERT_EQ(demo.defaultsTaken.size(), 3u);

    // Edits the parsed demo world, so the three keys are the sole difference from the world read
    // above.
    json w = json::parse(demoWorldJson());
    w["game"]["hack_skill"] = {{"feature", "Hacker"}, {"check", "min"}, {"value", "2"}};
    w["game"]["hack_defence_default"] = 3;
    w["game"]["hack_seconds"] = 30;
    const World set = parseWorld(w.dump());
    EXPECT_EQ(set.hackSkill.featureTypeName, "Hacker");
    EXPECT_EQ(set.hackSkill.check, Check::Min);
    EXPECT_EQ(set.hackDefenceDefault, 3);
    EXPECT_EQ(set.hackSeconds, 30);
    // With all three settings given there is no default left to report.
    EXPECT_TRUE(set.defaultsTaken.empty());

    // The first entry spells out std::tuple so that the list's element type can be deduced; the
    // braces after it take that type. The values are a zero time, a word for a number, a negative
    // defence (0 is fine, being the default) and a plain string where an object with feature,
    // check and value belongs.
    for (const auto& [key, value, expected] :
         {std::tuple{"hack_seconds", json(0), "/game/hack_seconds"},
          {"hack_seconds", json("soon"), "/game/hack_seconds"},
          {"hack_defence_default", json(-1), "/game/hack_defence_default"},
          {"hack_skill", json("Hack1"), "/game/hack_skill"}}) {
        // Starts from a fresh copy each time, so an earlier bad value can't cause the error of a
        // later case.
        json bad = json::parse(demoWorldJson());
        bad["game"][key] = value;
        EXPECT_NE(errorOf(bad.dump()).find(expected), std::string::npos) << errorOf(bad.dump());
    }
}

// Loading beside the caller: the port is known at once, a request sent before the world is in
// waits for it, and a bad world is reported when the caller asks.
TEST(ServerWorld, BackgroundLoadServesOnceReadyAndReportsABadWorld) {
    Config c = DemoServer::config();
    c.loadInBackground = true;
    Server server(c);
    server.start();
    // Asked before waitUntilReady, so the port must be bound without waiting for the world.
    ASSERT_GT(server.port(), 0);
    Api api(server);
    // Sent without waiting on purpose. Depending on timing the world may still be loading, and the
    // login must succeed either way.
    EXPECT_EQ(api.login(2, "2222").status, 200);
    server.waitUntilReady();
    EXPECT_EQ(api.get("/api/player/2/").j().at("character"), 102);

    // With background loading start() returns even for this world, and the WorldError comes out of
    // waitUntilReady() in the caller's thread.
    Config bad = DemoServer::config();
    bad.loadInBackground = true;
    bad.worldJson = "{ \"players\": 5 }";
    Server broken(bad);
    broken.start();
    EXPECT_THROW(broken.waitUntilReady(), WorldError);
    broken.stop(); // returns although it never served
}

// Without background loading the error comes from start() itself, for a bad world as for a refused
// address.
TEST(ServerWorld, StartRefusesABadWorldAndPlainHttpOffLoopback) {
    Config bad = DemoServer::config();
    bad.worldJson = "{ \"players\": 5 }";
    EXPECT_THROW(Server(bad).start(), WorldError);
    Config open = DemoServer::config();
    open.host = "0.0.0.0";
    EXPECT_THROW(Server(open).start(), std::runtime_error);
}

TEST(ServerCli, ClearErrorsAndNonZeroExit) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    auto dir =
        std::filesystem::temp_directory_path() / ("fb-server-cli-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string badWorld = (dir / "bad.json").string();
    // The pk is a word where a number belongs, and it stands on the third line of the text, which
    // the first case expects in the message.
    std::ofstream(badWorld) << "{\n  \"feature_types\": [\n    {\"pk\": \"one\"}\n  ]\n}\n";
    struct Case {
        std::string args;
        std::string expected;
    };
    // Several cases join a wrong option to the bad world, and the option's message is the one
    // expected, so the options have to be checked even though the world is bad too. Port 0 lets
    // the system choose a free port, while 99999 is above the highest possible one, 65535.
    const Case cases[] = {
        {"--world " + badWorld + " --db :memory: --listen 127.0.0.1:0", "/feature_types/0/pk (строка 3)"},
        {"--world /no/such/world.json --db :memory: --listen 127.0.0.1:0", "cannot read"},
        {"--db :memory: --listen 127.0.0.1:0", "--world is required"},
        {"--world " + badWorld + " --db :memory: --listen nowhere", "HOST:PORT"},
        {"--world " + badWorld + " --db :memory: --listen 127.0.0.1:99999", "bad port"},
        {"--world " + badWorld + " --db :memory: --listen 127.0.0.1:0 --cert a.pem", "go together"},
        {"--bogus", "unknown option"},
        {"--world " + badWorld + " --db :memory: --listen 127.0.0.1:0 --session-hours 0",
         "positive whole number"},
        {"--world " + badWorld +
             " --db :memory: --listen 127.0.0.1:0 --failed-logins-per-minute -3",
         "positive whole number"},
    };
    for (const auto& c : cases) {
        // Starts at the value that fails the check below; for the same reason the run on the good
        // world further down starts at 1.
        int status = 0;
        std::string out = runServerExe(c.args, status);
        EXPECT_NE(status, 0) << c.args;
        // Looks for a part of the output, so the text around the expected message may change.
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.args << " -> " << out;
    }

    // A world that passes is told which hacking defaults it runs on.
    const std::string demo = (dir / "demo.json").string();
    // The unnamed stream is closed by the end of the statement, so the executable finds the whole
    // world on disk.
    std::ofstream(demo) << demoWorldJson();
    int status = 1;
    const std::string out = runServerExe("check --lang en --world " + demo, status);
    EXPECT_EQ(status, 0) << out;
    // The exit status is 0 and the notes are still printed: running on a default is worth telling
    // but is not an error.
    for (const char* note : {"/game/hack_skill: not set", "/game/hack_defence_default: not set",
                             "/game/hack_seconds: not set, so a hacker has 120 seconds"})
        EXPECT_NE(out.find(note), std::string::npos) << out;
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace fb::server::test
