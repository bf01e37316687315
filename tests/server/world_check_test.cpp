// The game master's kit: a world checked in full before the game, and printable codes for any
// world that the app's own decoder reads back.

#include "harness.hpp"
#include "platform/qr/decoder.hpp"
#include "server/codes/stickers.hpp"
#include "server/world.hpp"
#include "server/world_check.hpp"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>

namespace fb::server::test {
namespace {

// A small world that passes; each case breaks one thing of it.
json goodWorld() {
    return json::parse(R"({
  "game": {"credits": "Credits", "hack_level": "Hacker", "defence_level": "Defence",
           "contact": "Contact"},
  "feature_types": [
    {"pk": 1, "name": "Credits", "integer": true},
    {"pk": 2, "name": "Hacker", "integer": true},
    {"pk": 3, "name": "Defence", "integer": true},
    {"pk": 4, "name": "Contact"},
    {"pk": 5, "name": "Key"},
    {"pk": 6, "name": "Skill"}
  ],
  "players": [
    {"pk": 1, "pin": "1234", "character": {"pk": 11, "name": "Ива",
      "features": [{"type": "Credits", "value": "10"}]}},
    {"pk": 2, "pin": "0000", "character": {"pk": 12, "name": "Вектор"}}
  ],
  "transitions": [
    {"key": "Init"},
    {"key": "Lock-Open-7", "title": "Открыть шлюз 7",
     "components": [{"title": "Ключ", "feature": "Key", "value": "7"}]},
    {"key": "Lock-Close-7"},
    {"key": "Lock-Hack-7", "title": "2"},
    {"key": "Scan-Artifact-2-L1"},
    {"key": "Scan-Medic-5-L1"},
    {"key": "Virt-3"},
    {"key": "Trans-5-Repair", "title": "Починить генератор",
     "components": [{"title": "Деньги", "feature": "Credits", "check": "min", "value": "5"}]},
    {"key": "GetQuestItem-1", "title": "Амулет"},
    {"key": "Get-Tech-Hack-1-Basic"}
  ],
  "props": [{"code": "l000009", "caption": "Дверь склада"},
            {"code": "a000002", "caption": "Обломок механизма"}]
})");
}

std::vector<std::string> problemsOf(const json& world) {
    std::vector<std::string> out;
    for (const auto& p : checkWorld(world.dump(2)))
        out.push_back(p.text());
    return out;
}

TEST(WorldCheck, EveryProblemIsReportedWithItsPlace) {
    EXPECT_EQ(problemsOf(goodWorld()), std::vector<std::string>{});
    struct Case {
        const char* what;
        std::function<void(json&)> breakIt;
        std::vector<std::string> expected; // pieces of one reported line
    };
    const Case cases[] = {
        {"unknown feature in a character",
         [](json& w) { w["players"][0]["character"]["features"][0]["type"] = "Gold"; },
         {"/players/0/character/features/0/type", "unknown feature type \"Gold\""}},
        {"unknown feature in a condition",
         [](json& w) { w["transitions"][1]["components"][0]["feature"] = "Keys"; },
         {"/transitions/1/components/0/feature", "unknown feature type \"Keys\""}},
        {"wrong number of parts", [](json& w) { w["transitions"][6]["key"] = "Virt-3-x"; },
         {"/transitions/6/key", "\"Virt-3-x\"", "2 parts", "has 3"}},
        {"non-canonical skill level",
         [](json& w) { w["transitions"][9]["key"] = "Get-Tech-Hack-01-Basic"; },
         {"/transitions/9/key", "skill level \"01\""}},
        {"lock without its close",
         [](json& w) { w["transitions"].erase(2); },
         {"/transitions/1/key", "lock 7 has no \"Lock-Close-7\""}},
        {"duplicate transition",
         [](json& w) { w["transitions"].push_back({{"key", "Virt-3"}}); },
         {"/transitions/10/key", "defined twice"}},
        {"duplicate player",
         [](json& w) { w["players"][1]["pk"] = 1; },
         {"/players/1/pk", "player number 1 used twice"}},
        {"player without a character",
         [](json& w) { w["players"][1].erase("character"); },
         {"/players/1", "has no character"}},
        {"PIN of three digits", [](json& w) { w["players"][0]["pin"] = "123"; },
         {"/players/0/pin", "four digits"}},
        {"PIN with letters", [](json& w) { w["players"][0]["pin"] = "12a4"; },
         {"/players/0/pin", "four digits"}},
        {"condition value of the wrong kind",
         [](json& w) { w["transitions"][7]["components"][0]["value"] = "five"; },
         {"/transitions/7/components/0/value", "whole numbers, not \"five\""}},
        {"numeric value beyond what the game reads",
         [](json& w) { w["players"][0]["character"]["features"][0]["value"] = "5000000000"; },
         {"/players/0/character/features/0/value", "-2147483648 to 2147483647",
          "\"5000000000\" as 0"}},
        {"number comparison on text",
         [](json& w) { w["transitions"][1]["components"][0]["check"] = "min"; },
         {"/transitions/1/components/0/check", "compares numbers"}},
        {"lock number too long to print",
         [](json& w) {
             w["transitions"][1]["key"] = "Lock-Open-1234567";
         },
         {"/transitions/1/key", "six digits"}},
        {"bad prop code", [](json& w) { w["props"][0]["code"] = "x000009"; },
         {"/props/0/code", "\"x000009\""}},
        {"structure the reader refuses", [](json& w) { w["players"][0]["pk"] = "one"; },
         {"/players/0/pk", "whole number"}},
    };
    for (const auto& c : cases) {
        json w = goodWorld();
        c.breakIt(w);
        const auto problems = problemsOf(w);
        ASSERT_FALSE(problems.empty()) << c.what;
        bool found = false;
        for (const auto& line : problems) {
            bool all = true;
            for (const auto& piece : c.expected)
                all = all && line.find(piece) != std::string::npos;
            found = found || all;
        }
        EXPECT_TRUE(found) << c.what << ": " << ::testing::PrintToString(problems);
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
