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
    // Without this a missing file would show up as a JSON syntax error that does not name it.
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return json::parse(in);
}

// Reads the file again on each call, so a test may change its copy without touching another's.
json goodWorld() {
    return dataFile("good.json");
}

// The reports in English, in the order of the check. The pieces expected in broken.json are
// matched against these texts, so they have to be written in that language.
std::vector<std::string> problemsOf(const json& world) {
    std::vector<std::string> out;
    for (const auto& p : checkWorld(world.dump(2)))
        out.push_back(p.text(Lang::En));
    return out;
}

TEST(WorldCheck, EveryProblemIsReportedWithItsPlace) {
    // The counts in the tests below rest on this: the world they start from has neither errors nor
    // warnings, so whatever is reported comes from their own change.
    EXPECT_EQ(problemsOf(goodWorld()), std::vector<std::string>{});
    const json cases = dataFile("broken.json");
    // With an empty table the loop would pass without checking anything.
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        const std::string what = c.at("what");
        // patch() returns a changed copy, so each case breaks a fresh world and the breaks do not
        // add up.
        const auto problems = problemsOf(goodWorld().patch(c.at("patch")));
        ASSERT_FALSE(problems.empty()) << what;
        // One single report has to contain all the pieces of a case. Pieces spread over two
        // reports do not count, since the place and the reason belong together.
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
    // The two faults lie in different parts of the world, with the players above the transitions
    // in the dumped text, so the second report must have the greater line.
    w["players"][0]["pin"] = "1";
    w["transitions"][6]["key"] = "Virt-x";
    const auto problems = checkWorld(w.dump(2));
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_GT(problems[0].line, 0);
    EXPECT_GT(problems[1].line, problems[0].line);
}

TEST(WorldCheck, DemoWorldPassesAndUnusableKeysAreWarnings) {
    // Only errors are ruled out for the demo world; warnings would not fail this.
    EXPECT_FALSE(hasErrors(checkWorld(demoWorldJson())));
    json w = goodWorld();
    // The starting world has no problems, so the single one found is this key's. It has to be a
    // warning, and a world with nothing but warnings counts as having no errors.
    w["transitions"].push_back({{"key", "Teleport-7"}});
    const auto problems = checkWorld(w.dump());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].severity, WorldProblem::Severity::Warning);
    EXPECT_FALSE(hasErrors(problems));
}

// Nesting far beyond any world: one error with its place from the check, the codes and the
// start alike, instead of a reader running out of stack.
TEST(WorldCheck, ADeepDocumentIsRefusedWithItsPlace) {
    // The third line begins with "deep", its colon and a blank, 8 characters in all, so bracket n
    // stands in column 8 + n and the 64th in column 72. The text after the brackets has a mistake
    // of its own, players being a number, but the single report expected below shows that the
    // check ends at the nesting.
    const std::string deep = "{\n\"title\": \"x\",\n\"deep\": " + std::string(40000, '[') +
                             std::string(40000, ']') + ",\n\"players\": 5}";
    const auto problems = checkWorld(deep);
    ASSERT_EQ(problems.size(), 1u);
    // The outer object is the first level, so the 64th bracket is one too many.
    EXPECT_EQ(problems[0].text(), "файл мира: строка 3, столбец 72: массивы и объекты вложены "
                                  "глубже 64 уровней");
    EXPECT_EQ(problems[0].text(Lang::En),
              "world file: line 3, column 72: arrays and objects nest deeper than 64 levels");
    EXPECT_THROW(worldCodes(deep), WorldError);
    Config c = DemoServer::config();
    // Only the world is replaced in a config that otherwise serves the demo server, so the refusal
    // is about the world.
    c.worldJson = deep;
    EXPECT_THROW(Server(c).start(), WorldError);
    // Brackets inside texts are no nesting.
    json w = goodWorld();
    // More brackets than the 64 levels allowed, but inside a quoted text.
    w["title"] = std::string(100, '[');
    EXPECT_FALSE(hasErrors(checkWorld(w.dump())));
}

// A world with a hundred thousand bad PINs is checked in one pass: every error, each with
// its own line.
TEST(WorldCheck, EveryOneOfManyErrorsHasItsLine) {
    json w = goodWorld();
    json& players = w["players"];
    players = json::array();
    // The keys of players and characters are all distinct, so that the short PIN is the one error
    // of each player and the count comes out at exactly 100000.
    for (int i = 0; i < 100000; ++i)
        players.push_back({{"pk", i + 1},
                           {"pin", "12"},
                           {"character", {{"pk", 100000 + i}, {"name", "x"}}}});
    // Indented output puts each key on a line of its own, so no two PINs share a line number.
    const std::string text = w.dump(1);
    const auto problems = checkWorld(text);
    ASSERT_EQ(problems.size(), 100000u);
    // The n-th "pin" of the text is the n-th player's.
    std::size_t at = 0;
    // Lines are counted from 1. Only the line breaks between the last PIN and this one are added
    // each time, so the walk passes over the text once; counting from the start for each of the
    // 100000 would take quadratic time.
    int line = 1;
    std::size_t counted = 0;
    for (std::size_t n = 0; n < problems.size(); ++n) {
        // Starts one past the last match, or the same PIN would be found again. The first search
        // skips only the opening brace.
        at = text.find("\"pin\"", at + 1);
        line += static_cast<int>(std::count(text.begin() + static_cast<std::ptrdiff_t>(counted),
                                            text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
        counted = at;
        // Stops at the first mismatch, as one slip would otherwise be followed by thousands of
        // failures.
        ASSERT_EQ(problems[n].pointer, "/players/" + std::to_string(n) + "/pin");
        ASSERT_EQ(problems[n].line, line) << n;
    }
}

// Texts of the document reach a terminal only with their control characters escaped.
TEST(WorldCheck, ControlCharactersOfTheDocumentAreEscaped) {
    json w = goodWorld();
    // An escape character that starts a terminal command, and the delete character 7F, which is a
    // control character although it lies above the blank.
    w["props"][0]["code"] = "l\x1b[2J\x7f";
    // The length is given because the text has a zero byte inside, where a plain C string would
    // end: N, 0, p, e, C2 and 9B make 6 bytes. The last two are the UTF-8 form of U+009B, a
    // control character beyond ASCII.
    w["transitions"][0]["effects"] = json::array({{{"do", "add"}, {"feature", std::string("N\0pe\xc2\x9b", 6)}}});
    std::string all;
    for (const auto& p : checkWorld(w.dump()))
        all += p.text();
    EXPECT_NE(all.find("l\\u001b[2J\\u007f"), std::string::npos) << all;
    EXPECT_NE(all.find("N\\u0000pe\\u009b"), std::string::npos) << all;
    // The escaped forms being there is not enough: the raw characters must not appear beside them.
    // A search for a single character also finds a zero byte.
    for (const char raw : {'\x1b', '\0', '\x7f'})
        EXPECT_EQ(all.find(raw), std::string::npos);
    EXPECT_EQ(all.find("\xc2\x9b"), std::string::npos);
    // With the props gone, the refusal of the reader is the one about the feature's name, which
    // its exception must escape as well.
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
    // The same text goes to the server and to the check below, so the line numbers in both sets of
    // messages agree.
    c.worldJson = w.dump(2);
    try {
        Server(c).start();
        FAIL() << "a broken world started";
    } catch (const WorldError& e) {
        // The refusal has to contain all the problems the check finds, not just the first.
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
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before another process reads it.
    std::ofstream(path) << w.dump(2);
    // Runs the real server program on the broken file and returns what it wrote to standard error.
    // Each run also has to end in time and with exit code 1.
    const auto run = [&](const QStringList& lang) {
        QProcess p;
        p.start(FIELDBOOK_SERVER_EXE, QStringList{"check", "--world", QString::fromStdString(path)} + lang);
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 1);
        return p.readAllStandardError().toStdString();
    };
    const auto problems = checkWorld(w.dump(2));
    // Fixes the order the texts below depend on: problems[0] is the PIN, whose line goes into the
    // expected pieces.
    ASSERT_EQ(problems.size(), 2u);
    const std::string pinAt = "/players/0/pin (";
    const std::string line = std::to_string(problems[0].line);
    const std::string ru = run({});
    for (const std::string& piece :
         {"файл мира: " + pinAt + "строка " + line + "): PIN должен состоять из четырёх цифр",
          std::string("«Virt-x»: номер кода «x» не число")})
        EXPECT_NE(ru.find(piece), std::string::npos) << piece << " in\n" << ru;
    EXPECT_EQ(ru.find("world file"), std::string::npos) << ru;
    // Naming Russian must give the same report, letter for letter, as naming no language.
    EXPECT_EQ(run({"--lang", "ru"}), ru);
    const std::string en = run({"--lang", "en"});
    for (const std::string& piece :
         {"world file: " + pinAt + "line " + line + "): the PIN must be four digits",
          std::string("\"Virt-x\": the code number \"x\" is not a number")})
        EXPECT_NE(en.find(piece), std::string::npos) << piece << " in\n" << en;
    EXPECT_EQ(en.find("файл"), std::string::npos) << en;
    EXPECT_EQ(problems[0].text(), problems[0].text(Lang::Ru));
}

// A report line with what the document itself put there taken out: texts in «» or "" and
// JSON pointers.
std::string withoutDocumentParts(std::string line) {
    for (const auto& [open, close] :
         {std::pair<std::string, std::string>{"«", "»"}, {"\"", "\""}}) {
        // After an erase, at already points to what followed the quoted text, so the search goes
        // on from the same position.
        for (auto at = line.find(open); at != std::string::npos; at = line.find(open, at)) {
            // Searching behind the opening mark matters for "", where both marks are the same and
            // the opening one would be found as its own end.
            const auto end = line.find(close, at + open.size());
            // A mark without its partner ends the search, and the rest of the line stays as it is.
            if (end == std::string::npos)
                break;
            // Removes the marks together with the text between them.
            line.erase(at, end + close.size() - at);
        }
    }
    std::string out;
    bool pointer = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const bool wordStart = i == 0 || line[i - 1] == ' ';
        if (line[i] == '/' && wordStart)
            pointer = true;
        else if (line[i] == ' ')
            pointer = false;
        if (!pointer)
            out += line[i];
    }
    return out;
}

// Latin words of letters only, other than the names of formats a report may use.
std::vector<std::string> latinWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool letters = true;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        // Goes one step past the end with a blank, so that a word at the very end of the line is
        // closed by the same code as the others.
        const char c = i < line.size() ? line[i] : ' ';
        // The cast is needed because a byte of a UTF-8 letter may be negative as a char, and
        // isalnum is undefined for such values.
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            word += c;
            // One digit or underscore rules out the whole word, so "sha256" and "9e707" are not
            // taken for English.
            letters = letters && std::isalpha(static_cast<unsigned char>(c));
            continue;
        }
        // Single letters are passed over too. "UTF-8" splits at the hyphen into UTF, which is
        // allowed, and a lone digit.
        if (word.size() > 1 && letters && word != "PIN" && word != "JSON" && word != "UTF")
            words.push_back(word);
        word.clear();
        letters = true;
    }
    return words;
}

bool hasCyrillic(const std::string& s) {
    // Cyrillic letters of UTF-8 start with the bytes D0..D3.
    return std::any_of(s.begin(), s.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        // The later bytes of a UTF-8 character lie between 80 and BF, so they cannot be mistaken
        // for these. The marks « and » start with C2 and do not count as Cyrillic.
        return b >= 0xD0 && b <= 0xD3;
    });
}

// The reader's own refusals, of the text and of every key's shape, in either language of the
// report: no English word of the server's in a Russian report, no Russian in an English one.
TEST(WorldCheck, TheReadersRefusalsSpeakTheReportsLanguage) {
    const auto patched = [](const json& patch) { return goodWorld().patch(patch).dump(2); };
    // In a JSON Patch, "add" on an object's key also replaces a value that is there, and a path
    // ending in "/-" appends to an array. One helper thus sets, replaces and appends.
    const auto set = [&](const std::string& path, const json& value) {
        return patched(json::array({{{"op", "add"}, {"path", path}, {"value", value}}}));
    };
    // Well formed apart from the count: 64 hex digits are the 32 bytes of a SHA-256 hash, while
    // 999 rounds are one short of the lowest number allowed.
    const std::string pbkdf2 = "sha256:999:salt:" + std::string(64, 'a');
    // Columns count characters, not bytes. In the case with "ё", a letter of two bytes, the
    // brackets begin at column 17, so the 64th, which nests one level too deep, stands at column
    // 80; counted in bytes it would be 81.
    struct Case {
        std::string world;
        std::string ru; // a piece of the Russian report
    } cases[] = {
        {"{\n\"players\": [\n}", "строка 3, столбец 1: запись JSON нарушена здесь: «}»"},
        {"{\"a\": [1, 2", "документ обрывается"},
        {"{\"a\": \"x\ny\"}", "управляющий символ"},
        {"{\"a\": \"\xff\"}", "не в кодировке UTF-8"},
        {"{\"pk\": 9e707}", "число 9e707 слишком велико"},
        {"{\"t\": \"ё\", \"d\": " + std::string(70, '['), "строка 1, столбец 80: массивы"},
        {"[1]", "ожидался объект"},
        {set("/feature_types", json::object()), "ожидался массив"},
        {set("/title", 5), "/title (строка 71): ожидался текст в кавычках"},
        {set("/players/0/pk", 1.5), "ожидалось целое число"},
        {set("/players/0/pk", 5000000000LL), "не помещается в 32 бита"},
        {set("/feature_types/4/integer", "yes"), "ожидалось «true» или «false»"},
        {set("/feature_types/0/pk", 1000), "от 1 до 999"},
        {set("/feature_types/-", {{"pk", 7}, {"name", ""}}), "пустое имя"},
        {set("/game/credits", "Contact"), "должен хранить целые числа"},
        {set("/game/hack_defence_default", -1), "не бывает отрицательным"},
        {set("/game/hack_seconds", 0), "от 1 до 86400 секунд"},
        {set("/locations", json::array({{{"pk", 0}, {"name", "x"}}})), "больше нуля"},
        {set("/locations", json::array({{{"pk", 1}, {"name", "x"}}, {{"pk", 1}, {"name", "y"}}})),
         "ключ места 1 использован дважды"},
        {set("/players/0/location", 4), "неизвестное место 4"},
        {set("/players/0/pk", -1), "номер игрока должен быть больше нуля"},
        {set("/players/0/comments", json::array({1})), "ожидался текст в кавычках"},
        {set("/players/0/pin", ""), "пустой PIN"},
        {set("/players/0/pin_pbkdf2", "md5:1"), "ожидалось sha256:<повторы>"},
        {set("/players/0/pin_pbkdf2", pbkdf2), "хеш PIN взят в 999 повторов"},
        {set("/players/0/character/pk", 0), "ключ персонажа должен быть больше нуля"},
        {set("/transitions/0/key", "A/B"), "не содержит «/»"},
        {set("/transitions/1/components/0/check", "most"), "неизвестная проверка «most»"},
        {set("/transitions/7/components/0/value", "x"), "«min» требует тип свойства"},
        {set("/transitions/0/effects", json::array({{{"do", "inc"}, {"feature", "Key"}}})),
         "«inc» требует тип свойства"},
        {set("/transitions/0/effects", json::array({{{"do", "drop"}, {"feature", "Key"}}})),
         "неизвестное действие «drop»"},
        {patched(json::array({{{"op", "remove"}, {"path", "/game"}}})), "нет ключа «game»"},
    };
    for (const auto& c : cases) {
        // The check's report, and the reader's refusal on its own as the server's start sees it.
        std::vector<std::pair<std::string, std::string>> lines;
        // Each report is kept in both languages side by side, so the checks below cover them in
        // pairs.
        for (const auto& p : checkWorld(c.world))
            lines.emplace_back(p.text(Lang::Ru), p.text(Lang::En));
        try {
            parseWorld(c.world);
            // Does not leave the test, so the check's own reports and the remaining cases are
            // still judged.
            ADD_FAILURE() << "the reader took a world with " << c.ru;
        } catch (const WorldError& e) {
            lines.emplace_back(e.text(Lang::Ru), e.text(Lang::En));
            // The text of the exception itself, which a caller sees without asking for a language,
            // is the Russian one.
            EXPECT_EQ(e.what(), e.text(Lang::Ru));
        }
        // All the Russian reports of the case in one text: the expected piece may come from the
        // check or from the reader.
        std::string ru;
        for (const auto& [line, en] : lines) {
            ru += line + "\n";
            EXPECT_EQ(latinWords(withoutDocumentParts(line)), std::vector<std::string>{}) << line;
            EXPECT_FALSE(hasCyrillic(withoutDocumentParts(en))) << en;
            // A search backwards from position 0 can match only at the very start, so this asks
            // whether the line begins with these words.
            EXPECT_EQ(en.rfind("world file: ", 0), 0u) << en;
        }
        EXPECT_NE(ru.find(c.ru), std::string::npos) << c.ru << " in\n" << ru;
    }
    // A few whole, in both languages.
    const auto report = [](const std::string& world, Lang lang) {
        // at() throws if the check found nothing, where an index would read past the end of an
        // empty list.
        return checkWorld(world).at(0).text(lang);
    };
    // The column is where the text stops being valid: "tru" takes columns 7 to 9, and the brace in
    // column 10 stands where an "e" was due.
    EXPECT_EQ(report("{\"a\": tru}", Lang::Ru),
              "файл мира: строка 1, столбец 10: запись JSON нарушена здесь: «{\"a\": tru}»");
    EXPECT_EQ(report("{\"a\": tru}", Lang::En),
              "world file: line 1, column 10: malformed JSON here: \"{\"a\": tru}\"");
    const std::string noGame = patched(json::array({{{"op", "remove"}, {"path", "/game"}}}));
    EXPECT_EQ(report(noGame, Lang::Ru), "файл мира: / (строка 1): нет ключа «game»");
    EXPECT_EQ(report(noGame, Lang::En), "world file: / (line 1): missing key \"game\"");
    const std::string rounds = set("/players/0/pin_pbkdf2", pbkdf2);
    // The line depends on the layout of good.json, so it is taken from the check. The comparisons
    // below are about the wording and the pointer.
    const std::string line = std::to_string(checkWorld(rounds).at(0).line);
    EXPECT_EQ(report(rounds, Lang::Ru), "файл мира: /players/0/pin_pbkdf2 (строка " + line +
                                            "): хеш PIN взят в 999 повторов, а нужно от 1000 до "
                                            "1000000");
    EXPECT_EQ(report(rounds, Lang::En), "world file: /players/0/pin_pbkdf2 (line " + line +
                                            "): the PIN hash takes 999 rounds; it must take 1000 "
                                            "to 1000000");
}

TEST(WorldCodes, EveryCodeTheWorldNeedsInOrder) {
    const auto codes = worldCodes(goodWorld().dump());
    // Pairs of code and caption let one comparison cover the contents, the order and the number of
    // codes.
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
    // pdftoppm adds the page number to this prefix and pads it with zeros to one width, so sorting
    // by name gives the order of the pages even beyond nine.
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                  QString::fromStdString(pdf), dir + QStringLiteral("/page")});
    // Returns the error in place of the codes: it cannot equal the expected list, so the test
    // fails and shows why.
    if (!render.waitForFinished(60000) || render.exitCode() != 0)
        return {"pdftoppm failed: " + render.readAllStandardError().toStdString()};
    QStringList pages = QDir(dir).entryList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name);
    // Computed from the same options as the PDF, so the places looked at are those the codes were
    // laid out for.
    const codes::PageLayout layout = codes::layoutPage(sheet);
    // Pixels per millimetre: an inch is 25.4 mm, so at 100 dpi a length of 10 mm is about 39
    // pixels.
    const double px = dpi / 25.4;
    QrDecoder decoder;
    std::vector<std::string> read;
    for (std::size_t i = 0; i < count; ++i) {
        // Codes fill one page after another. With 4 to a page, i = 5 is on page 1 in place 1, both
        // counted from 0.
        const std::size_t page = i / layout.codes.size();
        // With too few pages the list stays short, and the comparison fails instead of opening a
        // page that is not there.
        if (page >= static_cast<std::size_t>(pages.size()))
            break;
        // Four bytes a pixel in the order red, green, blue, alpha, which the buffer for the
        // decoder keeps.
        const QImage img = QImage(dir + "/" + pages[static_cast<int>(page)])
                               .convertToFormat(QImage::Format_RGBA8888);
        const codes::RectMm r = layout.codes[i % layout.codes.size()];
        const QImage cell = img.copy(static_cast<int>(std::lround(r.x * px)),
                                     static_cast<int>(std::lround(r.y * px)),
                                     static_cast<int>(std::lround(r.w * px)),
                                     static_cast<int>(std::lround(r.h * px)));
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(cell.width()) * cell.height() * 4);
        // Copied row by row, because the decoder's buffer has no gaps between rows, and this way
        // nothing depends on how QImage pads its own.
        for (int y = 0; y < cell.height(); ++y)
            std::memcpy(rgba.data() + static_cast<std::size_t>(y) * cell.width() * 4,
                        cell.constScanLine(y), static_cast<std::size_t>(cell.width()) * 4);
        // An unreadable code leaves a "?" in its place, so the codes after it still line up with
        // the expected ones.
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
        // Both lists are filled in step, so sticker i and expected code i belong together.
        for (const auto& wc : worldCodes(c.world)) {
            stickers.push_back({wc.code, wc.caption});
            expected.push_back(wc.code);
        }
        // A folder for each case: readBack takes all the page images it finds there, and those of
        // the case before must not be among them.
        const QString sub = dir.filePath(QString::number(++n));
        QDir().mkpath(sub);
        const std::string pdf = (sub + "/codes.pdf").toStdString();
        codes::writeStickerPdf(stickers, pdf, c.sheet);
        EXPECT_EQ(readBack(pdf, c.sheet, stickers.size(), sub), expected) << c.sheet.page;
    }
    // An unknown paper size and a sheet without stickers are refused when the layout is computed.
    // With no places on a page, the division that finds a sticker's page would be by zero.
    EXPECT_THROW(codes::layoutPage({"B7", 12}), std::invalid_argument);
    EXPECT_THROW(codes::layoutPage({"A4", 0}), std::invalid_argument);
}

} // namespace
} // namespace fb::server::test
