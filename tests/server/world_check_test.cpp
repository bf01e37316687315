// The game master's kit: a world checked in full before the game, and printable codes for any
// world that the app's own decoder reads back.

#include "harness.hpp"
#include "platform/qr/decoder.hpp"
#include "server/codes/stickers.hpp"
#include "server/world.hpp"
#include "server/world_check.hpp"
#include "support/ui_harness.hpp"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace fb::server::test {
namespace {

// The check's table lives in data files that the schema's test reads too: a small world that
// passes, and cases that each break one thing of it with a JSON patch.
json dataFile(const std::string& name) {
    const std::string path = fb::test::sourcePath("tests/server/data/world_check/" + name);
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return json::parse(in);
}

json goodWorld() {
    return dataFile("good.json");
}

std::vector<std::string> problemsOf(const json& world) {
    std::vector<std::string> out;
    for (const auto& p : checkWorld(world.dump(2)))
        out.push_back(p.text(Lang::En));
    return out;
}

TEST(WorldCheck, EveryProblemIsReportedWithItsPlace) {
    EXPECT_EQ(problemsOf(goodWorld()), std::vector<std::string>{});
    const json cases = dataFile("broken.json");
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        const std::string what = c.at("what");
        const auto problems = problemsOf(goodWorld().patch(c.at("patch")));
        ASSERT_FALSE(problems.empty()) << what;
        bool found = false;
        for (const auto& line : problems) {
            bool all = true;
            for (const auto& piece : c.at("expected"))
                all = all && line.find(piece.get<std::string>()) != std::string::npos;
            found = found || all;
        }
        EXPECT_TRUE(found) << what << ": " << ::testing::PrintToString(problems);
    }
    // Two problems at once are both reported, each with its line.
    json w = goodWorld();
    w["players"][0]["pin"] = "1";
    w["transitions"][6]["key"] = "Virt-x";
    const auto problems = checkWorld(w.dump(2));
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_GT(problems[0].line, 0);
    EXPECT_GT(problems[1].line, problems[0].line);
}

TEST(WorldCheck, DemoWorldPassesAndUnusableKeysAreWarnings) {
    EXPECT_FALSE(hasErrors(checkWorld(demoWorldJson())));
    json w = goodWorld();
    w["transitions"].push_back({{"key", "Teleport-7"}});
    const auto problems = checkWorld(w.dump());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].severity, WorldProblem::Severity::Warning);
    EXPECT_FALSE(hasErrors(problems));
}

// Nesting far beyond any world: one error with its place from the check, the codes and the
// start alike, instead of a reader running out of stack.
TEST(WorldCheck, ADeepDocumentIsRefusedWithItsPlace) {
    const std::string deep = "{\n\"title\": \"x\",\n\"deep\": " + std::string(40000, '[') +
                             std::string(40000, ']') + ",\n\"players\": 5}";
    const auto problems = checkWorld(deep);
    ASSERT_EQ(problems.size(), 1u);
    // The outer object is the first level, so the 64th bracket is one too many.
    EXPECT_NE(problems[0].text().find("line 3, column 72: arrays and objects nest deeper than 64"),
              std::string::npos)
        << problems[0].text();
    EXPECT_THROW(worldCodes(deep), WorldError);
    Config c = DemoServer::config();
    c.worldJson = deep;
    EXPECT_THROW(Server(c).start(), WorldError);
    // Brackets inside texts are no nesting.
    json w = goodWorld();
    w["title"] = std::string(100, '[');
    EXPECT_FALSE(hasErrors(checkWorld(w.dump())));
}

// A world with a hundred thousand bad PINs is checked in one pass: every error, each with
// its own line.
TEST(WorldCheck, EveryOneOfManyErrorsHasItsLine) {
    json w = goodWorld();
    json& players = w["players"];
    players = json::array();
    for (int i = 0; i < 100000; ++i)
        players.push_back({{"pk", i + 1},
                           {"pin", "12"},
                           {"character", {{"pk", 100000 + i}, {"name", "x"}}}});
    const std::string text = w.dump(1);
    const auto problems = checkWorld(text);
    ASSERT_EQ(problems.size(), 100000u);
    // The n-th "pin" of the text is the n-th player's.
    std::size_t at = 0;
    int line = 1;
    std::size_t counted = 0;
    for (std::size_t n = 0; n < problems.size(); ++n) {
        at = text.find("\"pin\"", at + 1);
        line += static_cast<int>(std::count(text.begin() + static_cast<std::ptrdiff_t>(counted),
                                            text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
        counted = at;
        ASSERT_EQ(problems[n].pointer, "/players/" + std::to_string(n) + "/pin");
        ASSERT_EQ(problems[n].line, line) << n;
    }
}

// Texts of the document reach a terminal only with their control characters escaped.
TEST(WorldCheck, ControlCharactersOfTheDocumentAreEscaped) {
    json w = goodWorld();
    w["props"][0]["code"] = "l\x1b[2J\x7f";
    w["transitions"][0]["effects"] = json::array({{{"do", "add"}, {"feature", std::string("N\0pe\xc2\x9b", 6)}}});
    std::string all;
    for (const auto& p : checkWorld(w.dump()))
        all += p.text();
    EXPECT_NE(all.find("l\\u001b[2J\\u007f"), std::string::npos) << all;
    EXPECT_NE(all.find("N\\u0000pe\\u009b"), std::string::npos) << all;
    for (const char raw : {'\x1b', '\0', '\x7f'})
        EXPECT_EQ(all.find(raw), std::string::npos);
    EXPECT_EQ(all.find("\xc2\x9b"), std::string::npos);
    w["props"] = json::array();
    try {
        parseWorld(w.dump());
        FAIL() << "an unknown feature type was taken";
    } catch (const WorldError& e) {
        EXPECT_NE(std::string(e.what()).find("N\\u0000pe\\u009b"), std::string::npos) << e.what();
    }
}

TEST(WorldCheck, ServerStartRefusesWithTheSameMessages) {
    json w = goodWorld();
    w["players"][0]["pin"] = "12";
    w["transitions"][6]["key"] = "Virt-x";
    Config c = DemoServer::config();
    c.worldJson = w.dump(2);
    try {
        Server(c).start();
        FAIL() << "a broken world started";
    } catch (const WorldError& e) {
        for (const auto& p : checkWorld(c.worldJson))
            EXPECT_NE(std::string(e.what()).find(p.text()), std::string::npos) << e.what();
    }
}

// The check speaks Russian unless told otherwise; the world's own names, keys and line numbers
// stay as they are in either language.
TEST(WorldCheck, TheReportIsRussianByDefaultAndEnglishOnRequest) {
    json w = goodWorld();
    w["players"][0]["pin"] = "12";
    w["transitions"][6]["key"] = "Virt-x";
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("broken.json").toStdString();
    std::ofstream(path) << w.dump(2);
    const auto run = [&](const QStringList& lang) {
        QProcess p;
        p.start(FIELDBOOK_SERVER_EXE, QStringList{"check", "--world", QString::fromStdString(path)} + lang);
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 1);
        return p.readAllStandardError().toStdString();
    };
    const auto problems = checkWorld(w.dump(2));
    ASSERT_EQ(problems.size(), 2u);
    const std::string pinAt = "/players/0/pin (";
    const std::string line = std::to_string(problems[0].line);
    const std::string ru = run({});
    for (const std::string& piece :
         {"файл мира: " + pinAt + "строка " + line + "): PIN должен состоять из четырёх цифр",
          std::string("«Virt-x»: номер кода «x» не число")})
        EXPECT_NE(ru.find(piece), std::string::npos) << piece << " in\n" << ru;
    EXPECT_EQ(ru.find("world file"), std::string::npos) << ru;
    EXPECT_EQ(run({"--lang", "ru"}), ru);
    const std::string en = run({"--lang", "en"});
    for (const std::string& piece :
         {"world file: " + pinAt + "line " + line + "): the PIN must be four digits",
          std::string("\"Virt-x\": the code number \"x\" is not a number")})
        EXPECT_NE(en.find(piece), std::string::npos) << piece << " in\n" << en;
    EXPECT_EQ(en.find("файл"), std::string::npos) << en;
    EXPECT_EQ(problems[0].text(), problems[0].text(Lang::Ru));
}

TEST(WorldCodes, EveryCodeTheWorldNeedsInOrder) {
    const auto codes = worldCodes(goodWorld().dump());
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& c : codes)
        got.emplace_back(c.code, c.caption);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"p000001", "Игрок 1: Ива"},     {"p000002", "Игрок 2: Вектор"},
        {"l000007", "Открыть шлюз 7"},   {"a000002", "Обломок механизма"},
        {"m000005", "Пациент 5"},        {"v000003", "Устройство 3"},
        {"t000005", "Починить генератор"}, {"i000001", "Амулет"},
        {"l000009", "Дверь склада"},
    };
    EXPECT_EQ(got, expected);
}

// Renders the PDF's pages with poppler and reads every sticker's code with the app's decoder.
std::vector<std::string> readBack(const std::string& pdf, const codes::SheetOptions& sheet,
                                  std::size_t count, const QString& dir) {
    constexpr int dpi = 100;
    QProcess render;
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                  QString::fromStdString(pdf), dir + QStringLiteral("/page")});
    if (!render.waitForFinished(60000) || render.exitCode() != 0)
        return {"pdftoppm failed: " + render.readAllStandardError().toStdString()};
    QStringList pages = QDir(dir).entryList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name);
    const codes::PageLayout layout = codes::layoutPage(sheet);
    const double px = dpi / 25.4;
    QrDecoder decoder;
    std::vector<std::string> read;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t page = i / layout.codes.size();
        if (page >= static_cast<std::size_t>(pages.size()))
            break;
        const QImage img = QImage(dir + "/" + pages[static_cast<int>(page)])
                               .convertToFormat(QImage::Format_RGBA8888);
        const codes::RectMm r = layout.codes[i % layout.codes.size()];
        const QImage cell = img.copy(static_cast<int>(std::lround(r.x * px)),
                                     static_cast<int>(std::lround(r.y * px)),
                                     static_cast<int>(std::lround(r.w * px)),
                                     static_cast<int>(std::lround(r.h * px)));
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(cell.width()) * cell.height() * 4);
        for (int y = 0; y < cell.height(); ++y)
            std::memcpy(rgba.data() + static_cast<std::size_t>(y) * cell.width() * 4,
                        cell.constScanLine(y), static_cast<std::size_t>(cell.width()) * 4);
        read.push_back(decoder.decode(rgba.data(), cell.width(), cell.height()).value_or("?"));
    }
    return read;
}

TEST(WorldCodes, PrintedStickersReadBackAsTheWorldsCodes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        std::string world;
        codes::SheetOptions sheet;
    } cases[] = {
        {demoWorldJson(), {"A4", 12}},
        {goodWorld().dump(), {"A5", 4}},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::vector<codes::Sticker> stickers;
        std::vector<std::string> expected;
        for (const auto& wc : worldCodes(c.world)) {
            stickers.push_back({wc.code, wc.caption});
            expected.push_back(wc.code);
        }
        const QString sub = dir.filePath(QString::number(++n));
        QDir().mkpath(sub);
        const std::string pdf = (sub + "/codes.pdf").toStdString();
        codes::writeStickerPdf(stickers, pdf, c.sheet);
        EXPECT_EQ(readBack(pdf, c.sheet, stickers.size(), sub), expected) << c.sheet.page;
    }
    EXPECT_THROW(codes::layoutPage({"B7", 12}), std::invalid_argument);
    EXPECT_THROW(codes::layoutPage({"A4", 0}), std::invalid_argument);
}

} // namespace
} // namespace fb::server::test
