// The actions a scanned code offers: locks, reports, contacts and custom actions, against a
// scripted server that keeps one character's features.

#include "character/charmenu.hpp"

#include "character/fakes.hpp"
#include "data/codec.hpp"
#include "character/scanner.hpp"
#include "platform/log.hpp"
#include "platform/settings.hpp"
#include "platform/system.hpp"
#include "shell/switcher.hpp"
#include "support/pump.hpp"
#include "support/store_options.hpp"
#include "support/stub_server.hpp"
#include "support/ui_harness.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>

using namespace fb;
using fb::test::answer;
using fb::test::FakePlatform;
using fb::test::RecordedRequest;
using fb::test::StubAnswer;
using fb::test::StubHttpsServer;
using Json = nlohmann::json;

namespace {

// One condition of a transition, as the server lists it with its evaluation.
Json cond(const std::string& title, bool passed) {
    return {{"title", title}, {"type", "PRE_CONDITION"}, {"condition_passed", passed}};
}

// The time stamp is the same in every transition built here, so one that replaces another differs
// only in the title, components and description passed in.
Json transitionJson(const std::string& key, const std::string& title, Json components,
                    const std::string& description = "") {
    return {{"key", key},
            {"title", title},
            {"description", description},
            {"last_modified", "2026-12-01T10:00:00Z"},
            {"components", std::move(components)}};
}

// A report is a single line of JSON, a newline and then the text to show. For example, type
// Artifact, id 2 and level 1 give {"ReportId":2,"ReportLevel":1,"Type":"Artifact"} followed by the
// text on the next line. dump() without an indent keeps the header on one line.
std::string report(const std::string& type, int id, int level, const std::string& text) {
    return Json{{"Type", type}, {"ReportId", id}, {"ReportLevel", level}}.dump() + "\n" + text;
}

// The server side of one character: features by resource, transitions that add a feature,
// and the requests that changed something, in order.
struct Game {
    // Guards everything below, which both the stub's request handlers and the test body use. The
    // methods of this struct do not lock it themselves: the caller must already hold it, and since
    // it is not recursive, locking it again inside them would hang.
    std::mutex m;
    Json features = Json::array();
    int nextResource = 1;
    std::map<std::string, std::pair<std::string, std::string>> adds; // key -> feature, value
    std::vector<std::string> applied;
    std::vector<std::pair<int, std::string>> sets;

    // Empties the game field by field, because a struct that holds a mutex cannot be assigned a
    // fresh value.
    void reset() {
        features = Json::array();
        nextResource = 1;
        adds.clear();
        applied.clear();
        sets.clear();
    }
    // pk and resource get the same running number, so the first feature is resource 1 and the next
    // is 2. set_feature finds its target by that resource.
    void add(const std::string& name, const std::string& value) {
        features.push_back({{"pk", nextResource},
                            {"type", 0},
                            {"name", name},
                            {"value", value},
                            {"resource", nextResource}});
        ++nextResource;
    }
    // The id matches the character of the player that build() publishes and the /api/character/12/
    // paths that serveGame() answers.
    Json character() {
        return {{"pk", 12}, {"name", "Тест"}, {"features", features}};
    }
};

// The game struct is the server's truth and the store is the client's view. Features put into the
// game before build() are in the first character the store sees; later changes need
// publishCharacter() or a request from the store itself.
class QRActionsTest : public ::testing::Test {
protected:
    void SetUp() override { setSystemServices(&system); }
    void TearDown() override {
        h.reset();
        store.reset();
        setSystemServices(nullptr);
    }

    void build() {
        serveGame();
        store = std::make_unique<DataStorage>(fb::test::storeOptionsFor(stub), settings, secrets);
        h = std::make_unique<fb::test::UiHarness>();
        Scene& scene = h->scene();
        sw = &scene.create<Switcher>();
        sw->setActive(false);
        scanner = &scene.create<Scanner>("qrc:/fieldbook/screens/Scanner.qml", fake.make());
        menu = &scene.create<Charmenu>("qrc:/fieldbook/screens/CharMenu.qml");
        // Registers the actions with the scanner's codes. After this, ParseData with a lock or
        // custom code builds a ring of buttons on the scanner screen.
        Charmenu::QRActions(scanner->codes(), [m = menu] { return m; });
        hacking = &h->loadScreen("tests/platform/qml/Widgets.qml", "Hacking");
        scanner->setPosition(Vec3{600, 0, 0});
        hacking->setPosition(Vec3{1200, 0, 0});
        sw->Screens = {menu, scanner, hacking};
        menu->hacking = [this] { return hacking; };
        // Records the lock number where the real hacking game would begin.
        menu->startLockHack = [this](int n) { lockHacks.push_back(n); };
        h->start();
        auto p = std::make_shared<PlayerDesc>();
        p->pk = 2;
        p->character = 12;
        // The player is set before the character, whose id it names, and both before any test body
        // code runs.
        store->player.forceSet(p);
        publishCharacter();
        h->lookAt(*scanner);
    }

    void serveGame() {
        stub.on("GET", "/api/character/12/", [this](const RecordedRequest&) {
            std::lock_guard l(game.m);
            return answer(200, game.character().dump());
        });
        stub.on("POST", "/api/character/12/set_feature/", [this](const RecordedRequest& r) {
            std::lock_guard l(game.m);
            const Json b = Json::parse(r.body);
            const int res = b.at("resource");
            const std::string v = b.at("value");
            game.sets.emplace_back(res, v);
            // Writes the new value into the feature with that resource, so the next request for
            // the character returns it. An unknown resource changes nothing but is still recorded
            // in sets.
            for (auto& f : game.features) {
                if (f.at("resource") == res)
                    f["value"] = v;
            }
            return answer(200, b.dump());
        });
        // Player n owns character 100 + n, so adding player 3 as a contact concerns the value
        // "103".
        for (int n : {1, 3, 4})
            stub.on("GET", "/api/player/" + std::to_string(n) + "/",
                    answer(200, Json{{"pk", n}, {"character", 100 + n}}.dump()));
    }

    // A transition the server applies by adding a feature; its details are listed at once
    // (held with evaluated conditions) or only on request (listed without components).
    void offer(const std::string& key, const std::string& title, Json components, bool atOnce,
               std::pair<std::string, std::string> adds = {}, const std::string& description = "") {
        Json full = transitionJson(key, title, components, description);
        if (atOnce) {
            store->transitions.set(key, std::make_shared<TransitionDesc>(parseTransition(full)));
        } else {
            // Dropping the key altogether is what makes the details something to ask for. An empty
            // array would instead describe a transition that has no conditions, as some tests
            // offer.
            Json bare = full;
            bare.erase("components");
            store->transitions.set(key, std::make_shared<TransitionDesc>(parseTransition(bare)));
            stub.on("GET", "/api/character/transitions/" + key + "/", answer(200, full.dump()));
        }
        {
            std::lock_guard l(game.m);
            // With the default empty pair, applying is recorded but adds no feature.
            if (!adds.first.empty())
                game.adds[key] = adds;
        }
        // The handler changes the game alone and answers with bare success, so text from a newly
        // added report can reach the store only when it fetches the character again. The key is
        // captured by value because the handler outlives this call.
        stub.on("POST", "/api/character/transitions/" + key + "/apply/",
                [this, key](const RecordedRequest&) {
                    std::lock_guard l(game.m);
                    game.applied.push_back(key);
                    if (auto it = game.adds.find(key); it != game.adds.end())
                        game.add(it->second.first, it->second.second);
                    return answer(200, R"({"success":true})");
                });
    }
    static TransitionDesc parseTransition(const Json& j) {
        return fb::json::parse<TransitionDesc>(j.dump(), DataStorage::GetJsonSerializerSettings());
    }
    // Replaces a held transition as a newer list would.
    void relist(const std::string& key, const std::string& title, Json components) {
        // Changes the held transition and leaves the stub's routes and the feature it adds as
        // offer() set them.
        store->transitions.set(key, std::make_shared<TransitionDesc>(
                                        parseTransition(transitionJson(key, title, components))));
    }

    // Copies the character under the lock and releases it before forceSet, so the store's
    // listeners do not run while the game is locked.
    void publishCharacter() {
        Json c;
        {
            std::lock_guard l(game.m);
            c = game.character();
        }
        store->character.forceSet(std::make_shared<CharacterDesc>(
            fb::json::parse<CharacterDesc>(c.dump(), DataStorage::GetJsonSerializerSettings())));
    }

    std::vector<std::string> applied() {
        std::lock_guard l(game.m);
        return game.applied;
    }
    std::string message() const {
        const MessagePtr m = store->msgAction.get();
        return m ? m->text : std::string();
    }
    // Looks for a button named after the action, such as QRAction-Открыть, on the scanner's
    // canvas. A look-up that throws and one that returns an invalid button both mean that it is
    // not in the ring.
    std::optional<Button> actionButton(const std::string& name) {
        try {
            auto b = scanner->canvas().child<Button>("QRAction-" + name);
            if (b.valid())
                return b;
        } catch (const std::exception&) {
        }
        return std::nullopt;
    }
    std::vector<std::string> ringNames(const QRActionList& list) {
        std::vector<std::string> names;
        for (const auto& a : list)
            names.push_back(a->Name);
        return names;
    }
    // Pumps events until the condition holds and returns false after five seconds, so the result
    // has to be checked.
    bool settles(const std::function<bool()>& cond) { return fb::test::pumpUntil(cond, 5000); }

    StubHttpsServer stub;
    FakePlatform fake;
    MemorySettingsStore settings;
    MemorySecretStore secrets;
    RecordingSystemServices system;
    log::Capture logs;
    Game game;
    std::unique_ptr<DataStorage> store;
    std::unique_ptr<fb::test::UiHarness> h;
    Switcher* sw = nullptr;
    Scanner* scanner = nullptr;
    Charmenu* menu = nullptr;
    SceneObject* hacking = nullptr;
    std::vector<int> lockHacks;
};

// Of the six keys offered, three belong to lock 7. Lock-Open-70 shares its first digits,
// Lock-Open-7-x has a tail and Lock-Jam-7 names an unknown action, so none of these may appear.
// Hacking also needs both the Hack1 skill and an active hacking screen.
TEST_F(QRActionsTest, LockRingOffersOnlyTheLocksActions) {
    build();
    for (const char* key : {"Lock-Open-7", "Lock-Close-7", "Lock-Hack-7", "Lock-Open-70",
                            "Lock-Open-7-x", "Lock-Jam-7"})
        offer(key, key, Json::array({cond("Ключ", true)}), true);
    struct Case {
        bool hackSkill;
        bool hackingActive;
        std::vector<std::string> ring;
    } cases[] = {
        {false, true, {"Открыть", "Закрыть"}},
        {true, true, {"Открыть", "Закрыть", "Взломать"}},
        {true, false, {"Открыть", "Закрыть"}},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard l(game.m);
            game.features = Json::array();
            if (c.hackSkill)
                game.add("Skill", "Hack1");
        }
        // Called after the lock above has been released, because it takes the same mutex.
        publishCharacter();
        hacking->setActive(c.hackingActive);
        EXPECT_EQ(ringNames(menu->GetLockActions(7)), c.ring)
            << "skill " << c.hackSkill << " active " << c.hackingActive;
    }
}

TEST_F(QRActionsTest, LockButtonsFollowTheirConditionsWhileShown) {
    for (bool atOnce : {true, false}) {
        SCOPED_TRACE(atOnce ? "details held" : "details loaded later");
        // Each round needs a new store and scene, so the fixture is restarted by hand. The stub
        // and the game live on through this and are cleared separately.
        TearDown();
        SetUp();
        stub.clearScript();
        stub.clearRequests();
        {
            std::lock_guard l(game.m);
            game.reset();
            game.add("Skill", "Hack1");
        }
        build();
        // The listed key has a leading zero while the code yields the number 7. The two must match
        // as numbers, yet the key sent back later has to be the one listed.
        offer("Lock-Open-07", "Открыть 7", Json::array({cond("Ключ", true)}), atOnce);
        offer("Lock-Close-7", "Закрыть 7", Json::array({cond("Ключ", false)}), atOnce);
        // One condition passes and one fails, which must be enough to keep the button disabled.
        offer("Lock-Hack-7", "2", Json::array({cond("Навык", true), cond("Нет ключа", false)}),
              atOnce);
        scanner->ParseData(std::string("l000007"));
        auto open = actionButton("Открыть");
        auto close = actionButton("Закрыть");
        auto hack = actionButton("Взломать");
        ASSERT_TRUE(open && close && hack);
        if (!atOnce) {
            // Until the details arrive nothing may be pressed.
            EXPECT_FALSE(open->interactable());
            // The two buttons that must stay disabled are also disabled while loading. Waiting for
            // their details makes the checks below test the conditions and not the loading state.
            ASSERT_TRUE(settles([&] {
                return !store->transitions.find("Lock-Hack-7")->get()->OnLoading &&
                       !store->transitions.find("Lock-Close-7")->get()->OnLoading;
            }));
        }
        ASSERT_TRUE(settles([&] { return open->interactable(); }));
        EXPECT_FALSE(close->interactable());
        EXPECT_FALSE(hack->interactable());

        // A newer list changes what the buttons allow.
        relist("Lock-Close-7", "Закрыть 7", Json::array({cond("Ключ", true)}));
        // Checked without pumping events: the button has to follow the store within the same call.
        EXPECT_TRUE(close->interactable());
        relist("Lock-Open-07", "Открыть 7", Json::array({cond("Ключ", false)}));
        EXPECT_FALSE(open->interactable());
        // Makes the button usable again, as it is pressed next.
        relist("Lock-Open-07", "Открыть 7", Json::array({cond("Ключ", true)}));
        h->settle();

        // The key applied is the one the server listed.
        ASSERT_TRUE(h->click(*open));
        ASSERT_TRUE(settles([&] { return applied().size() == 1; }));
        EXPECT_EQ(applied().front(), "Lock-Open-07");
        // Once the server has applied it, the top line says so.
        EXPECT_TRUE(settles([&] {
            return store->msgProgress.get() == std::optional<std::string>("Замок открыт");
        }));
        // The ring is gone with its subscriptions: a later replacement reaches no button.
        h->settle();
        EXPECT_FALSE(actionButton("Закрыть").has_value());
        relist("Lock-Close-7", "Закрыть 7", Json::array({cond("Ключ", false)}));
    }
}

// Hacking a lock does not apply its transition: the tap hands lock number 12 to the hacking game
// and the server hears of no apply. The skill is put into the game before build() so that the
// first character already has it.
TEST_F(QRActionsTest, HackActionStartsTheLockHackOnTheHackingScreen) {
    {
        std::lock_guard l(game.m);
        game.add("Skill", "Hack1");
    }
    build();
    offer("Lock-Hack-12", "3", Json::array({cond("Навык", true)}), true);
    scanner->ParseData(std::string("l000012"));
    auto hack = actionButton("Взломать");
    ASSERT_TRUE(hack && hack->interactable());
    ASSERT_TRUE(h->click(*hack));
    EXPECT_EQ(lockHacks, std::vector<int>{12});
    EXPECT_TRUE(applied().empty());
}

struct ScanCase {
    std::string name;
    std::vector<int> levels;              // scan keys Scan-Artifact-2-L{n}
    std::vector<int> passable;            // of those, the ones whose conditions pass
    std::optional<int> held;              // level of the report already held
    std::optional<std::string> applies;   // the key applied, if any
    std::string shows;                    // the report text shown, or the message
};

// The parameter tells whether the transitions' details are already held (true) or have to be
// fetched after the scan starts (false). Both must lead to the same decision.
class ScanDecision : public QRActionsTest, public ::testing::WithParamInterface<bool> {};

// A scan picks the deepest level whose conditions pass and applies it once, unless a report at
// least as deep is already held. With levels 1 and 2 passable, holding level 2 applies nothing,
// while holding level 1 applies L2 and shows the report this adds. If none passes, the held report
// is shown, or a message if there is none. The last case has 9 and 10 because compared as text
// "L10" would come before "L9".
TEST_P(ScanDecision, ChoosesOnceFromEveryReply) {
    const bool atOnce = GetParam();
    const ScanCase cases[] = {
        {"held report good enough", {1, 2}, {1, 2}, 2, std::nullopt, "Отчёт 2"},
        {"deeper level bought", {1, 2}, {1, 2}, 1, "Scan-Artifact-2-L2", "Отчёт 2"},
        {"none passable, report held", {1, 2}, {}, 1, std::nullopt, "Отчёт 1"},
        {"none passable, nothing held", {1, 2}, {}, std::nullopt, std::nullopt,
         "Не могу найти данные по артифакту 2 "},
        {"L10 above L9", {9, 10}, {9, 10}, std::nullopt, "Scan-Artifact-2-L10", "Отчёт 10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        stub.clearScript();
        {
            std::lock_guard l(game.m);
            game.reset();
            if (c.held)
                game.add("Report", report("Artifact", 2, *c.held, "Отчёт " + std::to_string(*c.held)));
            // Reports of other codes and an unreadable one never count.
            game.add("Report", report("Artifact", 3, 9, "Чужой"));
            // Same number but another type, with a level above 1 and 2, so it would win those
            // cases if the type were ignored.
            game.add("Report", report("Medic", 2, 9, "Пациент"));
            // The level is a string instead of a number. The header cannot be used, and that must
            // not stop the other reports from being read.
            game.add("Report", "{\"ReportLevel\": \"x\"}\nБитый");
        }
        build();
        for (int level : c.levels) {
            const std::string key = "Scan-Artifact-2-L" + std::to_string(level);
            const bool pass =
                std::find(c.passable.begin(), c.passable.end(), level) != c.passable.end();
            offer(key, key, Json::array({cond("Навык", pass)}), atOnce,
                  {"Report", report("Artifact", 2, level, "Отчёт " + std::to_string(level))});
        }
        // Its number begins with the same digit and its conditions pass, so matching on the bare
        // prefix would wrongly make it a candidate for artifact 2.
        offer("Scan-Artifact-22-L5", "x", Json::array({cond("c", true)}), atOnce);
        store->msgAction.forceSet(nullptr);
        menu->Scan(2, "Artifact");
        ASSERT_TRUE(settles([&] { return !message().empty(); })) << "nothing shown";
        EXPECT_EQ(message(), c.shows);
        // Lets the scene come to rest before the applied keys are compared, so a second apply has
        // a chance to show.
        h->settle();
        if (c.applies)
            EXPECT_EQ(applied(), std::vector<std::string>{*c.applies});
        else
            EXPECT_TRUE(applied().empty());
    }
}

// The third argument names the two runs AtOnce and Later in the test output instead of by index.
INSTANTIATE_TEST_SUITE_P(DeliveryOrder, ScanDecision, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "AtOnce" : "Later";
                         });

// The first scan must wait 300 ms for its details, while the second has everything at hand and
// finishes first. When the slow reply comes, its transition is passable and its apply route is
// scripted, so a decision still pending would appear in the applied list.
TEST_F(QRActionsTest, ANewerScanSupersedesTheOneStillWaiting) {
    build();
    stub.on("GET", "/api/character/transitions/Scan-Artifact-2-L1/",
            StubAnswer{200,
                       transitionJson("Scan-Artifact-2-L1", "x", Json::array({cond("c", true)}))
                           .dump(),
                       "application/json",
                       {},
                       std::chrono::milliseconds(300)});
    Json bare = transitionJson("Scan-Artifact-2-L1", "x", Json::array());
    bare.erase("components");
    store->transitions.set("Scan-Artifact-2-L1",
                           std::make_shared<TransitionDesc>(parseTransition(bare)));
    stub.on("POST", "/api/character/transitions/Scan-Artifact-2-L1/apply/",
            [this](const RecordedRequest&) {
                std::lock_guard l(game.m);
                game.applied.push_back("Scan-Artifact-2-L1");
                return answer(200, "{}");
            });
    offer("Scan-Artifact-3-L1", "y", Json::array({cond("c", true)}), true,
          {"Report", report("Artifact", 3, 1, "Третий")});
    menu->Scan(2, "Artifact");
    menu->Scan(3, "Artifact");
    ASSERT_TRUE(settles([&] { return message() == "Третий"; }));
    // The first scan's late reply decides nothing.
    ASSERT_TRUE(settles([&] { return stub.count("GET", "/api/character/transitions/Scan-Artifact-2-L1/") == 1; }));
    h->advanceBy(0.5);
    // A condition that is never true turns this into a plain wait of 500 ms, longer than the
    // stub's delay, so the late reply is in before the check.
    fb::test::pumpUntil([] { return false; }, 500);
    EXPECT_EQ(applied(), std::vector<std::string>{"Scan-Artifact-3-L1"});
}

// Only the report whose text is a web address goes to the browser, and then no message is shown.
// Other schemes and plain text are shown as they stand and open nothing.
TEST_F(QRActionsTest, OnlyWebReportsOpenInTheBrowser) {
    build();
    struct Case {
        std::string text;
        bool opens;
    } cases[] = {{"https://example.org/guide", true},
                 {"file:///etc/passwd", false},
                 {"javascript:alert(1)", false},
                 {"Просто текст", false}};
    for (const auto& c : cases) {
        system.openedUrls.clear();
        store->msgAction.forceSet(nullptr);
        auto f = std::make_shared<FetureDesc>();
        f->name = "Report";
        f->value = report("Artifact", 1, 1, c.text);
        // nested() splits the feature's value into the report header and its text; the copy is
        // then linked to the feature it came from.
        NestedDesc hd = *f->nested();
        hd.parent = f;
        menu->ShowArtifact(hd);
        if (c.opens) {
            EXPECT_EQ(system.openedUrls, std::vector<std::string>{c.text});
            EXPECT_EQ(message(), "");
        } else {
            EXPECT_TRUE(system.openedUrls.empty()) << c.text;
            EXPECT_EQ(message(), c.text);
        }
    }
    // No report at all must be accepted. There is nothing to compare, so the test only needs this
    // call to return.
    menu->ShowArtifact(std::nullopt);
}

// The game starts with contact 103 as resource 1 and an empty one as resource 2. Adding player 3
// finds 103 already there and must create nothing.
TEST_F(QRActionsTest, ContactsFillEveryEmptyOneAndAddsRunOneAtATime) {
    {
        std::lock_guard l(game.m);
        game.add("Contact", "103");
        game.add("Contact", "EMPTY");
    }
    build();
    offer("Create-Contact", "Новый контакт", Json::array(), true, {"Contact", "EMPTY"});

    // Already a contact: nothing is applied.
    menu->AddContact(3);
    ASSERT_TRUE(stub.waitForRequests(1));
    // Waits out 300 ms in which a mistaken apply would reach the stub.
    fb::test::pumpUntil([] { return false; }, 300);
    EXPECT_TRUE(applied().empty());
    EXPECT_EQ(store->msgProgress.get(), std::optional<std::string>("Контакт уже есть"));

    // Two adds back to back: each gets its own contact, the old empty one goes to the first.
    menu->AddContact(1);
    menu->AddContact(4);
    auto contacts = [&] {
        std::vector<std::string> v;
        if (const auto c = store->character.get())
            v = c->GetMultiFeature("Contact");
        return v;
    };
    // The first add creates resource 3 and writes 101 into both empty contacts, 2 and 3. The
    // second creates resource 4 and writes 104, which makes three writes. If the adds overlapped,
    // the first could also fill the contact meant for the second.
    ASSERT_TRUE(settles([&] {
        std::lock_guard l(game.m);
        return game.sets.size() == 3;
    }));
    // A separate wait, because the server has the values before the store has fetched the
    // character that shows them.
    ASSERT_TRUE(settles([&] { return contacts() == std::vector<std::string>{"103", "101", "101", "104"}; }))
        << ::testing::PrintToString(contacts());
    EXPECT_EQ(applied(), (std::vector<std::string>{"Create-Contact", "Create-Contact"}));
    EXPECT_EQ(store->msgProgress.get(), std::optional<std::string>("Контакт добавлен"));
}

// Making a thing electronic ends with a word on the top line once the server has done it, and
// only then: a refusal leaves the line as it was.
TEST_F(QRActionsTest, MakingAThingElectronicSaysSoWhenDone) {
    build();
    offer("Virt-5", "Сделать электронным", Json::array(), true);
    // Virt-6 is scripted as a refusal and its handler records nothing, so the final list of
    // applied keys holds just Virt-5.
    stub.on("POST", "/api/character/transitions/Virt-6/apply/", answer(400, "Нельзя"));
    store->msgProgress.forceSet(std::string("Персонаж Тест загружен"));
    menu->Virtualize(6);
    // The refusal shows up as a text in msgText. Waiting for it ensures that the answer has been
    // handled before the top line is compared.
    ASSERT_TRUE(settles([&] { return store->msgText.get().has_value(); }));
    EXPECT_EQ(store->msgProgress.get(), std::optional<std::string>("Персонаж Тест загружен"));
    menu->Virtualize(5);
    ASSERT_TRUE(settles([&] {
        return store->msgProgress.get() == std::optional<std::string>("Предмет стал электронным");
    }));
    EXPECT_EQ(applied(), std::vector<std::string>{"Virt-5"});
}

// A tap is judged once, on the details it gets. Repair has two failing conditions and one that
// passes, so the message names the two and leaves out "Есть". Pray passes, is applied and shows
// its description.
TEST_F(QRActionsTest, CustomActionIsEvaluatedOncePerTap) {
    for (bool atOnce : {true, false}) {
        SCOPED_TRACE(atOnce ? "details held" : "details loaded later");
        TearDown();
        SetUp();
        stub.clearScript();
        {
            std::lock_guard l(game.m);
            game.reset();
        }
        build();
        offer("Trans-5-Repair", "Починить генератор",
              Json::array({cond("Навык «Ремонт»", false), cond("Запчасти: 2 шт.", false),
                           cond("Есть", true)}),
              atOnce);
        offer("Trans-5-Pray", "Помолиться", Json::array({cond("Алтарь", true)}), atOnce,
              {"Blessing", "1"}, "Вы чувствуете прилив сил.");
        offer("Trans-5", "Без номера", Json::array(), true);
        offer("Trans-6-Other", "Другое", Json::array(), true);
        // The ring takes keys of the form Trans-5-name and labels them with their titles. Trans-5
        // has no name part and Trans-6-Other belongs to another number, so both are left out.
        EXPECT_EQ(ringNames(menu->CustomTransitions(5)),
                  (std::vector<std::string>{"Починить генератор", "Помолиться"}));

        scanner->ParseData(std::string("t000005"));
        auto repair = actionButton("Починить генератор");
        ASSERT_TRUE(repair);
        ASSERT_TRUE(h->click(*repair));
        ASSERT_TRUE(settles([&] { return !message().empty(); }));
        EXPECT_EQ(message(), "Невозможно выполнить операцию. Не хватает:\nНавык «Ремонт»\n"
                             "Запчасти: 2 шт.\n");

        store->msgAction.forceSet(nullptr);
        // The same code is scanned again to get a fresh ring for the second action.
        scanner->ParseData(std::string("t000005"));
        auto pray = actionButton("Помолиться");
        ASSERT_TRUE(pray);
        ASSERT_TRUE(h->click(*pray));
        ASSERT_TRUE(settles([&] { return message() == "Вы чувствуете прилив сил."; }));
        EXPECT_EQ(applied(), std::vector<std::string>{"Trans-5-Pray"});
        // Later lists of the same transition apply nothing more.
        relist("Trans-5-Pray", "Помолиться", Json::array({cond("Алтарь", true)}));
        // The repair now passes its only condition. The earlier tap was already answered with a
        // refusal, so this must not set it off after all.
        relist("Trans-5-Repair", "Починить генератор", Json::array({cond("x", true)}));
        fb::test::pumpUntil([] { return false; }, 300);
        EXPECT_EQ(applied(), std::vector<std::string>{"Trans-5-Pray"});
    }
}

} // namespace
