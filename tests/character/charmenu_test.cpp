/*
 * Plays the character screen as a player would, typing, tapping and scanning, then checks the
 * widgets, the stores and the requests that reach a local HTTPS stub. Stub answers and saved
 * values normally go in first; build() then creates the data store, the scene and its screens, and
 * starts them. From there a tap goes through the screen into the store and out to the stub, and
 * the reply comes back through the event loop, which the tests pump before they look. Two tests
 * hand the code text straight to the scanner, while one decodes real pictures. Checks that nothing
 * was sent also pump first, since a late request would otherwise be missed.
 */
#include "character/charmenu.hpp"

#include "character/fakes.hpp"
#include "character/scanner.hpp"
#include "platform/log.hpp"
#include "platform/qr/writer.hpp"
#include "platform/settings.hpp"
#include "platform/system.hpp"
#include "shell/switcher.hpp"
#include "support/pump.hpp"
#include "support/store_options.hpp"
#include "support/stub_server.hpp"
#include "support/ui_harness.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QTemporaryDir>

#include <algorithm>

using namespace fb;
using fb::test::FakePlatform;
using fb::test::StubAnswer;
using fb::test::StubHttpsServer;

namespace {

using fb::test::answer;

std::shared_ptr<FetureDesc> feature(const std::string& name, const std::string& value) {
    auto f = std::make_shared<FetureDesc>();
    f->name = name;
    f->value = value;
    return f;
}

// The features list is created even when no features are given, so character("Ворон", {}) is a
// character with an empty list, not one whose list is absent. The order of the pairs is kept.
CharacterPtr character(const std::string& name,
                       std::vector<std::pair<std::string, std::string>> features) {
    auto c = std::make_shared<CharacterDesc>();
    c->pk = 12;
    c->name = name;
    c->features.emplace();
    for (const auto& [n, v] : features)
        c->features->push_back(feature(n, v));
    return c;
}

TransitionPtr transition(const std::string& key, const std::string& title) {
    auto t = std::make_shared<TransitionDesc>();
    t->key = key;
    t->title = title;
    return t;
}

// A test calls build() itself, after it has set up whatever the screens must find when they start.
// System services are replaced by a recorder, so a request to quit or open a page is counted
// instead of carried out.
class CharmenuTest : public ::testing::Test {
protected:
    void SetUp() override { setSystemServices(&system); }
    // The harness goes first because its screens work on the store, and the store goes before the
    // services are unset. The services pointer refers to a member of this fixture, so it must be
    // cleared before the fixture is destroyed.
    void TearDown() override {
        h.reset();
        store.reset();
        setSystemServices(nullptr);
    }

    // The screen with its scanner and switcher; `before` runs after the store exists and
    // before anything starts.
    void build(const std::function<void()>& before = {}) {
        DataStorage::Options o = fb::test::storeOptionsFor(stub);
        store = std::make_unique<DataStorage>(o, settings, secrets);
        h = std::make_unique<fb::test::UiHarness>();
        Scene& scene = h->scene();
        sw = &scene.create<Switcher>();
        sw->setActive(false); // the startup machine is not under test here
        // The choice between fake and real scanner is made here, so a test that wants the real one
        // must fill devicePlatform before it calls build().
        scanner = &scene.create<Scanner>("qrc:/fieldbook/screens/Scanner.qml",
                                         devicePlatform ? *devicePlatform : fake.make());
        menu = &scene.create<Charmenu>("qrc:/fieldbook/screens/CharMenu.qml");
        scanner->setPosition(Vec3{600, 0, 0});
        // Focus is looked up in this list: a screen left out of it cannot be brought into view,
        // which ScanRequestFailureIsShown relies on.
        sw->Screens = {menu, scanner};
        if (before)
            before();
        h->start();
        h->lookAt(*menu);
    }

    // No message and an empty message both read as an empty string, so a test that expects some
    // text also fails when nothing was shown.
    std::string message() const {
        const MessagePtr m = store->msgAction.get();
        return m ? m->text : std::string();
    }
    std::size_t requestsTo(const std::string& method, const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : stub.requests())
            n += (r.method == method && r.path == path) ? 1 : 0;
        return n;
    }
    // Checks the two states of the login form as a whole. Logged out, the scan button, PIN field
    // and login button are visible and the number can be edited; logged in, all three are hidden
    // and the number is read-only.
    void loginWidgetsShown(bool shown) const {
        EXPECT_EQ(menu->bIDScan.visible(), shown);
        EXPECT_EQ(menu->tPinInput.visible(), shown);
        EXPECT_EQ(menu->bLoadCert.visible(), shown);
        EXPECT_EQ(menu->tIDText.readOnly(), !shown);
    }

    StubHttpsServer stub;
    FakePlatform fake;
    std::optional<ScannerPlatform> devicePlatform; // the real reader and decoder instead
    MemorySettingsStore settings;
    MemorySecretStore secrets;
    RecordingSystemServices system;
    // Captures from the moment the fixture is built, so a secret logged at any point of the test
    // can be found.
    log::Capture logs;
    std::unique_ptr<DataStorage> store;
    std::unique_ptr<fb::test::UiHarness> h;
    // These point into the harness's scene: they are null until build() runs and must not be used
    // once h is reset.
    Switcher* sw = nullptr;
    Scanner* scanner = nullptr;
    Charmenu* menu = nullptr;
};

// Each bad input must be stopped on the device with its own message. The field texts are set
// directly instead of typed, which lets a case put letters into the number field.
TEST_F(CharmenuTest, LoginInputErrors) {
    build();
    loginWidgetsShown(true);
    struct Case {
        std::string id, pin, message;
    } cases[] = {
        {"", "1234", "Введите номер игрока или отксанируйте QR код"},
        {"12a", "1234", "Неправильный нормер игрока "},
        {"7", "", "Введите pin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id + "/" + c.pin);
        // Clears the message of the previous case, so an old text cannot stand in for one that was
        // not shown.
        store->msgAction.forceSet(nullptr);
        menu->tIDText.setText(c.id);
        menu->tPinInput.setText(c.pin);
        ASSERT_TRUE(h->click(menu->bLoadCert));
        EXPECT_EQ(message(), c.message);
    }
    // Gives a request sent by mistake time to reach the stub before the list is checked.
    fb::test::pumpFor(100);
    EXPECT_TRUE(stub.requests().empty());
}

TEST_F(CharmenuTest, TypedLoginAgainstServerHidesLoginWidgets) {
    stub.on("POST", "/api/login/",
            answer(200, R"({"success":true})",
                   {{"Set-Cookie", "django_vellum_ssid=tok; HttpOnly; Path=/"}}));
    build();
    ASSERT_TRUE(h->type(menu->tIDText, "7"));
    ASSERT_TRUE(h->type(menu->tPinInput, "4321"));
    ASSERT_TRUE(h->click(menu->bLoadCert));
    ASSERT_TRUE(fb::test::pumpUntil([&] { return !menu->bLoadCert.visible(); }));
    loginWidgetsShown(false);
    EXPECT_FALSE(menu->tIDText.interactable());
    EXPECT_EQ(menu->tIDText.text(), "7");
    // Bodies are compared as parsed JSON, so the order of keys does not matter but the types do:
    // the number goes out as the integer 7 and the PIN as the string "4321".
    const auto reqs = stub.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(reqs[0].body),
              nlohmann::json::parse(R"({"pk":7,"password":"4321"})"));
    EXPECT_FALSE(logs.contains("4321"));
}

// Taps on "Войти" while a login is on its way send nothing more; once it is answered (here
// refused) the next tap sends again.
TEST_F(CharmenuTest, OneLoginPerPressInFlight) {
    StubAnswer slow = answer(400, "Неверный PIN");
    // Three taps with 30 ms of pumping after each take far less than this delay, so the second and
    // third fall while the first login is still unanswered.
    slow.delay = std::chrono::milliseconds(400);
    stub.on("POST", "/api/login/", slow);
    build();
    ASSERT_TRUE(h->type(menu->tIDText, "7"));
    ASSERT_TRUE(h->type(menu->tPinInput, "0000"));
    for (int i = 0; i < 3; ++i) {
        // The result is deliberately not asserted, since whether a tap lands during a login is not
        // the point here; the number of requests is.
        h->click(menu->bLoadCert);
        fb::test::pumpFor(30);
    }
    ASSERT_TRUE(fb::test::pumpUntil([&] { return store->msgText.get().has_value(); }));
    // Longer than the stub's delay, so a second login that had been queued behind the first would
    // have shown up in the count.
    fb::test::pumpFor(600);
    EXPECT_EQ(requestsTo("POST", "/api/login/"), 1u);

    // Replaces the refusal for the same path. The recorded requests are not cleared, so the count
    // below is a total: one refused and one accepted make 2.
    stub.on("POST", "/api/login/",
            answer(200, R"({"success":true})",
                   {{"Set-Cookie", "django_vellum_ssid=tok; HttpOnly; Path=/"}}));
    ASSERT_TRUE(h->click(menu->bLoadCert));
    ASSERT_TRUE(fb::test::pumpUntil([&] { return !menu->bLoadCert.visible(); }));
    EXPECT_EQ(requestsTo("POST", "/api/login/"), 2u);
}

// A tap on the scan button leaves a callback in the scanner and the camera running. Pressing the
// login button must drop both at once, checked before the answer is awaited, or a later player
// code would replace the number typed by hand.
TEST_F(CharmenuTest, TypingTheNumberGivesUpAScanStillWaitingForIt) {
    stub.on("POST", "/api/login/",
            answer(200, R"({"success":true})",
                   {{"Set-Cookie", "django_vellum_ssid=tok; HttpOnly; Path=/"}}));
    build();
    ASSERT_TRUE(h->click(menu->bIDScan));
    ASSERT_TRUE(scanner->onDone);
    ASSERT_TRUE(fake.camera->playing);
    // Dragged back to the character screen (no focus change) and typed in instead.
    h->lookAt(*menu);
    ASSERT_TRUE(h->type(menu->tIDText, "7"));
    ASSERT_TRUE(h->type(menu->tPinInput, "4321"));
    ASSERT_TRUE(h->click(menu->bLoadCert));
    EXPECT_FALSE(scanner->onDone);
    EXPECT_FALSE(fake.camera->playing);
    ASSERT_TRUE(fb::test::pumpUntil([&] { return !menu->bLoadCert.visible(); }));
    // A player code read later does not overwrite the typed login.
    scanner->ParseData(std::string("p000099"));
    EXPECT_EQ(store->playerID.get(), 7);
    EXPECT_EQ(menu->tIDText.text(), "7");
}

TEST_F(CharmenuTest, NumberAndPinAskForADigitsKeypad) {
    build();
    EXPECT_TRUE(menu->tIDText.numericKeypad());
    EXPECT_TRUE(menu->tPinInput.numericKeypad());
    EXPECT_FALSE(menu->tPlayerName.numericKeypad());
}

// The number and the cookie are saved before build(), and the store loads them in the callback
// that runs before the scene starts. The screen therefore has to show the logged-in state from its
// first frame, without a change arriving later.
TEST_F(CharmenuTest, SavedLoginShowsNumberReadOnlyAtOnce) {
    settings.setInt(DataStorage::KeyPlayerID, 31);
    secrets.set(DataStorage::KeyUserAuthCookie, "saved");
    build([&] { ASSERT_TRUE(store->LoadPlayerFromPerfs()); });
    EXPECT_EQ(menu->tIDText.text(), "31");
    loginWidgetsShown(false);
}

// A code is a type letter followed by a number. With the scanner waiting for 'p', "a000002" leaves
// focus and field alone, while "p000042" becomes player 42 without its leading zeros and brings
// the character screen back. The PIN is still needed, so its field stays visible.
TEST_F(CharmenuTest, ScannedNumberFillsTheFieldAndWaitsForPin) {
    build();
    ASSERT_TRUE(h->click(menu->bIDScan));
    EXPECT_EQ(sw->FocusedNow, scanner);
    EXPECT_EQ(scanner->cScanType, 'p');
    EXPECT_TRUE(scanner->cam);

    scanner->ParseData(std::string("a000002")); // wrong type: nothing changes here
    EXPECT_EQ(sw->FocusedNow, scanner);
    EXPECT_TRUE(menu->tIDText.text().empty());

    scanner->ParseData(std::string("p000042"));
    EXPECT_EQ(sw->FocusedNow, menu);
    EXPECT_EQ(store->playerID.get(), 42);
    EXPECT_EQ(menu->tIDText.text(), "42");
    EXPECT_FALSE(menu->bIDScan.visible());
    EXPECT_TRUE(menu->tPinInput.visible()); // no session yet
    EXPECT_FALSE(menu->tIDText.readOnly());
}

// The whole way: pictures of codes through the image source and the zxing worker.
TEST_F(CharmenuTest, LoginNumberScannedFromPictures) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeQrFrames({{"artifact", "a000002"}, {"player", "p000042"}}, dir.path().toStdString());
    QrCameraSettings cs;
    cs.source = dir.path().toStdString();
    cs.imageSecondsPerFrame = 0.05;
    devicePlatform = defaultScannerPlatform(cs);
    build();
    ASSERT_TRUE(h->click(menu->bIDScan));
    // The scanner says that pictures stand in for the camera but must not show the folder they
    // come from.
    EXPECT_EQ(scanner->tSource.text().rfind("Снимки кодов вместо камеры", 0), 0u);
    EXPECT_EQ(scanner->tSource.text().find(cs.source), std::string::npos);
    // The wrong-type notice may be on screen only briefly before the player code is read, so the
    // text is sampled on every round of the wait and stored whenever it differs from the last one.
    std::vector<std::string> statuses;
    ASSERT_TRUE(fb::test::pumpUntil(
        [&] {
            h->advance();
            const std::string s = scanner->textScanner.text();
            if (statuses.empty() || statuses.back() != s)
                statuses.push_back(s);
            return store->playerID.get() != 0;
        },
        10000));
    EXPECT_EQ(store->playerID.get(), 42);
    EXPECT_EQ(menu->tIDText.text(), "42");
    EXPECT_EQ(sw->FocusedNow, menu);
    EXPECT_FALSE(scanner->cam);
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Неверный тип QR кода a вместо p"),
              statuses.end());
}

TEST_F(CharmenuTest, ScanRequestFailureIsShown) {
    build();
    sw->Screens = {menu}; // the scanner screen cannot be brought into view
    ASSERT_TRUE(h->click(menu->bIDScan));
    EXPECT_EQ(message(), "Screen Scanner not found");
}

TEST_F(CharmenuTest, SheetRowsStackInTheOrderValuesAppear) {
    build();
    auto player = std::make_shared<PlayerDesc>();
    player->real_name = "Иван Петров";
    store->player.forceSet(player);
    EXPECT_EQ(menu->tPlayerName.text(), "Иван Петров");

    // Rows are laid out downwards from the template: row n sits at t.y - n * step. With a template
    // 40 high the step is 50, and the third row is at t.y - 100.
    const Vec2 t = menu->tCharPropTemplate.anchoredPosition();
    const double step = menu->tCharPropTemplate.height() + 10;
    auto rowAt = [&](const std::string& label) { return menu->charProps.at(label); };

    store->character.forceSet(character("Ворон", {{"mhp", "5"}}));
    ASSERT_EQ(menu->charProps.size(), 2u);
    EXPECT_EQ(rowAt("Имя").text(), "Ворон");
    EXPECT_EQ(rowAt("Ментальные HP").text(), "5");
    EXPECT_EQ(rowAt("Ментальные HP").child<Text>("Label").text(), "Ментальные HP");
    EXPECT_TRUE(rowAt("Ментальные HP").visible());
    EXPECT_EQ(rowAt("Имя").anchoredPosition().y, t.y);
    EXPECT_EQ(rowAt("Ментальные HP").anchoredPosition().y, t.y - step);

    // The new feature takes the next free place below the rows already there, and the existing row
    // only changes its text.
    store->character.forceSet(character("Ворон", {{"mhp", "4"}, {"php", "3"}}));
    ASSERT_EQ(menu->charProps.size(), 3u);
    EXPECT_EQ(rowAt("Физческие HP").text(), "3");
    EXPECT_EQ(rowAt("Физческие HP").anchoredPosition().y, t.y - 2 * step);
    EXPECT_EQ(rowAt("Физческие HP").anchoredPosition().x, t.x);
    EXPECT_EQ(rowAt("Ментальные HP").text(), "4");

    // A feature that goes away leaves its last value on the sheet.
    store->character.forceSet(character("Ворон", {{"php", "2"}}));
    EXPECT_EQ(rowAt("Ментальные HP").text(), "4");
    EXPECT_EQ(rowAt("Физческие HP").text(), "2");
    EXPECT_FALSE(menu->tCharPropTemplate.visible());
}

// Options come from transitions whose key starts with SelectRace-, after a fixed first entry that
// means no choice. A new title for a known key changes its entry in place, and Human stays ahead
// of Elf, so the options do not follow the order of the keys.
TEST_F(CharmenuTest, RaceChoicesComeFromTransitionsAndApplyOnce) {
    stub.on("POST", "/api/character/transitions/SelectRace-Human/apply/",
            answer(200, R"({"success":true})"));
    build([&] {
        store->transitions.set("SelectRace-Human", transition("SelectRace-Human", "Человек"));
        store->transitions.set("Lock-Open-7", transition("Lock-Open-7", "Открыть"));
    });
    EXPECT_EQ(menu->dRace.options(), (std::vector<std::string>{"Не выбран", "Человек"}));
    store->transitions.set("SelectRace-Elf", transition("SelectRace-Elf", "Эльф"));
    store->transitions.set("SelectRace-Human", transition("SelectRace-Human", "Люди"));
    store->transitions.set("Virt-1", transition("Virt-1", "Сделать электронным"));
    EXPECT_EQ(menu->dRace.options(), (std::vector<std::string>{"Не выбран", "Люди", "Эльф"}));

    // No character yet, then a new one: picks do nothing at index 0.
    menu->SetRace(1);
    store->character.forceSet(character("Ворон", {{"Race", "NOTSELECTED"}}));
    // A list update that arrives after the character must leave the drop-down open and at index 0.
    store->transitions.set("SelectRace-Elf", transition("SelectRace-Elf", "Эльф"));
    EXPECT_EQ(menu->dRace.selectedIndex(), 0);
    EXPECT_TRUE(menu->dRace.interactable());
    menu->SetRace(0);
    fb::test::pumpFor(100);
    EXPECT_TRUE(stub.requests().empty());

    // Goes through the widget's own change event instead of calling SetRace, so it also proves
    // that the two are connected. Index 1 is Human, as index 0 is the empty choice.
    menu->dRace.setSelectedIndex(1); // as a pick in the drop-down
    ASSERT_TRUE(stub.waitForRequests(1));
    EXPECT_EQ(requestsTo("POST", "/api/character/transitions/SelectRace-Human/apply/"), 1u);

    // Once the race is set the choice is locked and no pick applies anything.
    stub.clearRequests();
    store->character.forceSet(character("Ворон", {{"Race", "Human"}}));
    store->transitions.set("SelectRace-Elf", transition("SelectRace-Elf", "Эльф"));
    EXPECT_EQ(menu->dRace.selectedIndex(), 1);
    EXPECT_FALSE(menu->dRace.interactable());
    menu->SetRace(2);
    // A character without the Race feature is not the same as one whose race is NOTSELECTED: here
    // too a pick must send nothing.
    store->character.forceSet(character("Ворон", {}));
    menu->SetRace(2);
    fb::test::pumpFor(100);
    EXPECT_TRUE(stub.requests().empty());
}

// The reset asks first; "Нет" keeps everything, "Да" forgets the login and ends the app.
TEST_F(CharmenuTest, ResetButtonAsksBeforeResettingTheApp) {
    settings.setInt(DataStorage::KeyPlayerID, 31);
    build();
    // Taps the reset button, checks the question and runs the answer with the given caption. The
    // quit count is still 0 here on both calls because "Нет" is tried first. A failed ASSERT
    // leaves only this lambda, not the test.
    auto tapAnswer = [&](const std::string& caption) {
        ASSERT_TRUE(h->click(menu->bReset));
        const MessagePtr ask = store->msgAction.get();
        ASSERT_TRUE(ask);
        EXPECT_EQ(ask->text, "Сбросить вход и закрыть приложение?");
        ASSERT_EQ(ask->actions.size(), 2u);
        EXPECT_EQ(ask->actions[0].name, "Да");
        EXPECT_EQ(ask->actions[1].name, "Нет");
        EXPECT_EQ(system.quitCount, 0);
        for (const auto& a : ask->actions) {
            if (a.name == caption && a.action)
                a.action();
        }
    };
    tapAnswer("Нет");
    EXPECT_EQ(system.quitCount, 0);
    EXPECT_TRUE(settings.has(DataStorage::KeyPlayerID));
    tapAnswer("Да");
    EXPECT_EQ(system.quitCount, 1);
    EXPECT_FALSE(settings.has(DataStorage::KeyPlayerID));
    EXPECT_EQ(message(), "Reseted");
}

} // namespace
