// The console's kit: the code sheet of the running world, made by the server executable's
// `codes` command in a child process, kept once made, and a clear word when it cannot be.

#include "console_harness.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fb::server::test {
namespace {

// A folder of the test's own, gone afterwards.
class Scratch {
public:
    // mkdtemp writes the chosen letters over the six X's in place, so the pattern must be a
    // writable string; path keeps the name that was really made.
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fb-kit-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    // Takes along whatever the scripts left in the folder. The tests declare their Scratch before
    // any Kit, so the server is destroyed first.
    ~Scratch() { std::filesystem::remove_all(path); }
    // An executable shell script; $3 is the world it is given, $5 the PDF to write.
    std::string script(const std::string& name, const std::string& body) const {
        const std::string file = path + "/" + name;
        // The unnamed stream closes at the end of this statement, so the script is complete and no
        // longer open for writing before anything runs it.
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        ::chmod(file.c_str(), 0755);
        return file;
    }
    // A file that was never written reads as an empty string, so a script that did not run shows
    // up as a failed comparison.
    std::string read(const std::string& name) const {
        std::ifstream in(path + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string path;
};

// A server whose kit makes its sheet with `program`, and a signed-in game master.
struct Kit {
    // Members are built in the order they are declared: server must stay above gm, which is made
    // from it. EXPECT is used because ASSERT returns from the function, which a constructor does
    // not allow.
    explicit Kit(const Config& c) : server(started(c)), gm(*server) {
        server->addConsoleAccount(kGmLogin, kGmPassword);
        EXPECT_EQ(gm.signIn(kGmLogin, kGmPassword).status, 200);
    }
    static std::unique_ptr<Server> started(const Config& c) {
        auto s = std::make_unique<Server>(c);
        s->start();
        return s;
    }
    Answer sheet() { return gm.get("/gm/api/kit/codes.pdf"); }
    std::unique_ptr<Server> server;
    Gm gm;
};

// The second argument is the time the program gets; only the slow case below shortens it, to 1
// second.
Config withProgram(const std::string& program, int seconds = 60) {
    Config c = DemoServer::config();
    c.codesProgram = program;
    c.codeSheetSeconds = seconds;
    return c;
}

// The text poppler reads from a PDF.
std::string pdfText(const Scratch& dir, const std::string& pdf) {
    const std::string file = dir.path + "/got.pdf";
    std::ofstream(file, std::ios::binary) << pdf;
    int status = 0;
    // The lone dash sends the text to standard output, and 2>&1 adds the tool's own errors, so a
    // failure prints its cause.
    FILE* p = popen(("pdftotext -layout " + file + " - 2>&1").c_str(), "r");
    std::string out;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p))
        out += buf;
    // pclose gives the wait status, which is 0 only for a clean exit. A pipe that could not be
    // opened counts as -1, so it fails the check too.
    status = p ? pclose(p) : -1;
    EXPECT_EQ(status, 0) << out;
    return out;
}

TEST(ConsoleKit, TheCodeSheetIsThePdfOfTheRunningWorld) {
    Scratch dir;
    // The running world, not the demo file: one character renamed.
    json world = json::parse(demoWorldJson());
    // Index 1 is the second player, hence the expected "Игрок 2: Вектор Второй". The new name
    // exists only in this config, so finding it in the PDF proves where the sheet came from.
    world["players"][1]["character"]["name"] = "Вектор Второй";
    Config c = withProgram(FIELDBOOK_SERVER_EXE);
    c.worldJson = world.dump();
    Kit kit(c);
    EXPECT_TRUE(kit.gm.get("/gm/api/kit/check").j().at("code_sheet").get<bool>());
    Answer a = kit.sheet();
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.headers.find("Content-Type")->second, "application/pdf");
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(a.body.rfind("%PDF-", 0), 0u);
    const std::string text = pdfText(dir, a.body);
    for (const char* want : {"p000001", "Игрок 2: Вектор Второй", "l000007", "Открыть шлюз 7"})
        EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
    EXPECT_EQ(Gm(*kit.server).get("/gm/api/kit/codes.pdf").status, 401); // signed in only
}

TEST(ConsoleKit, TheSheetIsMadeOnceWithTheArgumentsAsAListAndTheWorkFolderGoes) {
    Scratch dir;
    // The script leaves evidence for each check: a line of arguments per run, a copy of the world,
    // the number of sockets among its own open descriptors (read from /proc, so Linux only), and
    // last a tiny PDF. The doubled percent signs are for the shell's printf.
    const std::string program =
        dir.script("codes", "echo \"$@\" >> '" + dir.path + "/runs'\ncp \"$3\" '" + dir.path +
                                "/world.json'\nls -l /proc/$$/fd | grep -c socket > '" + dir.path +
                                "/sockets'\nprintf '%%PDF-1.4 made\\n%%%%EOF\\n' > \"$5\"");
    Config c = withProgram(program);
    Kit kit(c);
    const Answer first = kit.sheet(), second = kit.sheet();
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.body, "%PDF-1.4 made\n%%EOF\n");
    EXPECT_EQ(second.body, first.body);
    const std::string runs = dir.read("runs");
    // Each run appends one line, so one line break after two requests means the second answer came
    // from the kept sheet.
    EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 1) << runs;
    std::istringstream args(runs);
    std::string command, worldFlag, worldFile, outFlag, outFile, extra;
    args >> command >> worldFlag >> worldFile >> outFlag >> outFile;
    EXPECT_EQ(command + " " + worldFlag + " " + outFlag, "codes --world --out") << runs;
    // Exactly five words are expected; a sixth would mean an extra argument.
    EXPECT_FALSE(args >> extra) << runs;
    EXPECT_EQ(dir.read("world.json"), c.worldJson);
    EXPECT_EQ(dir.read("sockets"), "0\n") << "the child holds none of the server's sockets";
    EXPECT_FALSE(std::filesystem::exists(worldFile)) << worldFile;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(outFile).parent_path()));
}

TEST(ConsoleKit, ASheetThatCannotBeMadeSaysWhy) {
    Scratch dir;
    struct Case {
        std::string program;
        int seconds;
        int status;
        std::vector<std::string> words;
    };
    // An empty program means no sheet is offered, hence 404; the other cases try and fail, hence
    // 500. "blank" exits with 0 but leaves an empty file, so a good exit code alone is not enough.
    // "slow" uses exec so that sleep replaces the shell and there is one process to end.
    const std::vector<Case> cases = {
        {"", 60, 404, {"не делает лист кодов", "fieldbook-server codes"}},
        {dir.path + "/missing", 60, 500, {"не удалось запустить", "missing"}},
        {dir.script("broken", "echo 'the world has no codes to print' >&2\nexit 3"),
         60,
         500,
         {"Лист кодов не создан", "код 3", "the world has no codes to print"}},
        {dir.script("blank", "echo done\n: > \"$5\""), 60, 500, {"не записал PDF", "done"}},
        {dir.script("slow", "exec sleep 30"), 1, 500, {"не уложился в 1 с"}},
    };
    for (const auto& c : cases) {
        Kit kit(withProgram(c.program, c.seconds));
        // The flag says only that a program is set, not that it works: the missing file still
        // reports true.
        EXPECT_EQ(kit.gm.get("/gm/api/kit/check").j().at("code_sheet").get<bool>(),
                  !c.program.empty());
        const auto start = std::chrono::steady_clock::now();
        const Answer a = kit.sheet();
        // Ten seconds is far below the 30 the slow script would sleep, so passing means the server
        // did not wait for it to finish.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(a.status, c.status) << c.program << ": " << a.body;
        for (const auto& w : c.words)
            EXPECT_NE(a.body.find(w), std::string::npos) << w << " in " << a.body;
    }
}

TEST(ConsoleKit, AWorldFileChangedSinceTheStartMakesNoSheet) {
    Scratch dir;
    const std::string program =
        dir.script("codes", "printf '%%PDF-1.4 made\\n%%%%EOF\\n' > \"$5\"");
    const std::string file = dir.path + "/world.json";
    std::ofstream(file, std::ios::binary) << demoWorldJson();
    Config c = withProgram(program);
    c.worldJson.clear();
    c.worldPath = file;
    {
        // The inner block ends this server before the next one starts on the same file.
        Kit kit(c);
        EXPECT_EQ(kit.sheet().status, 200) << "the file as it was loaded";
    }
    Kit kit(c);
    // A trailing line break leaves the JSON's meaning as it was, yet the sheet is refused. It is
    // added after the start and before this server's first sheet, so no kept sheet can answer.
    std::ofstream(file, std::ios::app) << "\n";
    const Answer a = kit.sheet();
    EXPECT_EQ(a.status, 409) << a.body;
    EXPECT_NE(a.body.find("изменился после начала игры"), std::string::npos) << a.body;
}

} // namespace
} // namespace fb::server::test
