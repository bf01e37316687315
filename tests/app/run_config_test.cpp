/*
 * Checks how command-line arguments and an optional config file become one RunConfig. Most tests
 * write a small file, parse it together with flags, and compare both the resulting values and the
 * exact error texts. Flags win over the file, and a bad entry adds an error while the rest is
 * still parsed. File errors carry the path and line number and come before those of the flags. The
 * same option table also produces the help text, and a program can extend its own copy.
 */
#include "app/run_config.hpp"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

using namespace fb;

TEST(RunConfig, FileThenFlagsAndClearErrors) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("run.conf").toStdString();
    std::ofstream(path) << "# game server\napi-host = game.example.org\ntrade = on\n"
                           "acceleration = 3\nfixed-step = 2\nbogus line\n";
    // --trade=false stands before --config on purpose: the flag must win whatever the order. Both
    // the "--key=value" and "--key value" forms are used.
    auto r = parseRunConfig({"--trade=false", "--config", path, "--cookie-domain", ".example.org",
                             "--auto-zoom-speed", "0.5", "--nope", "1"});
    EXPECT_EQ(r.config.apiHost, "game.example.org");
    EXPECT_EQ(r.config.cookieDomain, ".example.org");
    EXPECT_FALSE(r.config.switches.bIsTrade); // the flag wins over the file
    EXPECT_EQ(r.config.Acceleration, 3);
    EXPECT_DOUBLE_EQ(r.config.fAutoZoomSpeed, 0.5);
    // The file's 2 is out of range, so it is reported and the value stays at 0.02.
    EXPECT_DOUBLE_EQ(r.config.fixedStep, 0.02);
    ASSERT_EQ(r.errors.size(), 3u);
    EXPECT_EQ(r.errors[0], path + ":5: fixed-step: expects seconds between 0 and 1");
    EXPECT_EQ(r.errors[1], path + ":6: expected key = value");
    // The unknown flag takes its "1" along; otherwise that would be a fourth error, an unexpected
    // argument.
    EXPECT_EQ(r.errors[2], "--nope: unknown setting");
}

TEST(RunConfig, BuildDefaultsAreAllOff) {
    const auto r = parseRunConfig({});
    EXPECT_TRUE(r.errors.empty());
    EXPECT_FALSE(r.config.demo);
    EXPECT_FALSE(r.config.switches.bIsTrade || r.config.switches.bIsHacking ||
                 r.config.switches.bIsSkiils || r.config.switches.bIsShield ||
                 r.config.switches.bIsSimpleSkill);
}

TEST(RunConfig, BluetoothStackIsQtOrSim) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("run.conf").toStdString();
    std::ofstream(path) << "ble = sim\n";
    EXPECT_EQ(parseRunConfig({"--config", path}).config.ble, "sim");
    EXPECT_EQ(parseRunConfig({"--config", path, "--ble", "qt"}).config.ble, "qt");
    // A refused value gives one error that names the accepted ones.
    const auto bad = parseRunConfig({"--ble=bluez"});
    ASSERT_EQ(bad.errors.size(), 1u);
    EXPECT_EQ(bad.errors[0], "--ble: expects qt or sim");
}

TEST(RunConfig, LanguageIsRussianOrEnglishAndEmptyMeansTheSystems) {
    EXPECT_EQ(parseRunConfig({}).config.lang, "");
    const std::string path = ::testing::TempDir() + "/lang.conf";
    // The name is fixed in the shared test directory; opening the stream truncates whatever an
    // earlier run left there.
    std::ofstream(path) << "lang = en\n";
    EXPECT_EQ(parseRunConfig({"--config", path}).config.lang, "en");
    EXPECT_EQ(parseRunConfig({"--config", path, "--lang=ru"}).config.lang, "ru");
    const auto bad = parseRunConfig({"--lang", "de"});
    ASSERT_EQ(bad.errors.size(), 1u);
    EXPECT_EQ(bad.errors[0], "--lang: expects ru or en");
}

TEST(RunConfig, WindowSizeAndTheImageSourcesFirstPicture) {
    auto r = parseRunConfig({"--size", "360x640", "--camera-first", "lock"});
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.config.width, 360);
    EXPECT_EQ(r.config.height, 640);
    EXPECT_EQ(r.config.cameraFirst, "lock");
    EXPECT_EQ(parseRunConfig({}).config.width, 540);
    EXPECT_EQ(parseRunConfig({}).config.height, 960);
    // In turn: no separator, no width, no height, a zero width, a height that is not a number, and
    // a width that is too large. All give the same message.
    for (const char* bad : {"360", "x640", "360x", "0x640", "360xabc", "99999x640"}) {
        SCOPED_TRACE(bad);
        const auto b = parseRunConfig({"--size", bad});
        ASSERT_EQ(b.errors.size(), 1u);
        EXPECT_EQ(b.errors[0], "--size: expects WIDTHxHEIGHT, for example 360x640");
    }
    EXPECT_NE(runConfigHelp().find("--size WxH"), std::string::npos);
    EXPECT_NE(runConfigHelp().find("--camera-first NAME"), std::string::npos);
}

// The one table parses and prints the help: every option it holds is in --help, the file takes
// only the settings, and switches take no value.
TEST(RunConfig, TheTableParsesAndPrintsTheHelp) {
    const RunOptions options = runOptions();
    const std::string help = runConfigHelp("fieldbook", options);
    const auto settings = help.find("Settings (in the file without the leading --):");
    ASSERT_NE(settings, std::string::npos);
    for (const auto& o : options) {
        SCOPED_TRACE(o.name);
        const std::string shown = "--" + o.name + (o.arg.empty() ? "" : " " + o.arg);
        // The leading spaces and the trailing one make the match exact, so an option whose name
        // begins another's, such as a "--size" beside a "--size-x", is not found in the wrong
        // entry.
        const auto at = help.find("  " + shown + " ");
        ASSERT_NE(at, std::string::npos);
        // Options listed after the heading are those the file accepts; the others must come before
        // it.
        EXPECT_EQ(at > settings, o.inFile);
    }

    QTemporaryDir dir;
    const std::string path = dir.filePath("run.conf").toStdString();
    std::ofstream(path) << "size = 360x640\ndemo = true\nconfig = other.conf\n";
    const auto r = parseRunConfig({"--config=" + path, "-h", "--demo=1", "--profile=p", "stray"});
    EXPECT_EQ(r.config.width, 360); // the "=" form reads the file too
    // Neither the file's demo nor --demo=1 takes effect, since both were refused.
    EXPECT_FALSE(r.config.demo);
    EXPECT_TRUE(r.config.showHelp);
    EXPECT_EQ(r.config.profile, "p");
    EXPECT_EQ(r.errors, (std::vector<std::string>{path + ":2: demo: unknown setting",
                                                  path + ":3: config: unknown setting",
                                                  "--demo: takes no value",
                                                  "stray: unexpected argument"}));

    // A program adds its own option to the table.
    std::string out;
    RunOptions tool = options;
    // A setter returns its error text, and an empty string means the value was accepted. This one
    // leaves the RunConfig alone and writes to the local out.
    auto setOut = [&out](RunConfig&, const std::string& v) {
        out = v;
        return std::string();
    };
    // The false is inFile: the option is for the command line only.
    tool.push_back({"out", "DIR", "pictures go here", false, setOut});
    EXPECT_TRUE(parseRunConfig({"--out", "shots", "--demo"}, tool).errors.empty());
    EXPECT_EQ(out, "shots");
    EXPECT_NE(runConfigHelp("tool", tool).find("  --out DIR "), std::string::npos);
    // The tool extended a copy, so the default table still does not know --out.
    EXPECT_EQ(parseRunConfig({"--out", "x"}).errors,
              (std::vector<std::string>{"--out: unknown setting"}));
}
