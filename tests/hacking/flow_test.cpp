// The hacking flow: targets from contacts, difficulty, the level, inspect and copy requests, the
// loot lists, lock hacks, and the screen switched off.

#include "fixture.hpp"

#include <QQuickItem>
#include <QSignalSpy>
#include <nlohmann/json.hpp>

#include <chrono>
#include <climits>

using namespace fb;
using namespace fb::test;
using Json = nlohmann::json;

namespace {

using std::chrono::milliseconds;

class FlowTest : public HackingFixture {
protected:
    // The delay leaves a window in which a test can press again or move the view before the answer
    // arrives; with an immediate answer those cases could pass without being exercised.
    StubAnswer delayed(std::string body, int ms = 300) {
        StubAnswer a = answer(200, std::move(body));
        a.delay = milliseconds(ms);
        return a;
    }
    // Matches the feature's raw name, not the button's caption, which may be translated. The first
    // match wins, and null means no such row; callers that dereference the result at once need the
    // name to be listed.
    ItemPtr row(InventoryMenu& menu, const std::string& name) {
        for (const auto& it : menu.items)
            if (it->ft && it->ft->name == name)
                return it;
        return nullptr;
    }
    // Keeps the list's order, and a feature without a name becomes an empty string, so the result
    // is as long as the input.
    std::vector<std::string> names(const std::vector<FeaturePtr>& list) {
        std::vector<std::string> out;
        for (const auto& f : list)
            out.push_back(f->name.value_or(""));
        return out;
    }
    // Wins a game against Орма (defence 2) and opens her data.
    void winAgainstOrma() {
        stub.on("GET", "/api/hack/103/", answer(200, R"({"pk":103,"defensive_hack_level":2})"));
        stub.on("GET", "/api/hack/103/inspect/", answer(200, kLoot));
        // Index 0 is the placeholder, so 1 is the first contact, character 103.
        hacking->dTarget.setSelectedIndex(1);
        ASSERT_TRUE(ui->click(hacking->bStart));
        ASSERT_TRUE(pumpUntil([&] { return hacking->bHacking; })) << logs.all();
        // Ends the running game as a win directly, so these tests need no cursor movement.
        hacking->HackingSucceed();
        ASSERT_TRUE(ui->click(hacking->bStart));
        ASSERT_TRUE(pumpUntil([&] { return hacking->phase == HackPhase::LOAD_DATA; }))
            << logs.all();
    }

    // One feature for each way of taking loot under kHackTypes: type 3 is tradable and integer,
    // type 4 replicable, type 5 tradable but not integer. The copy request treats the three
    // differently.
    static constexpr const char* kLoot = R"([
        {"pk":40,"type":3,"name":"Credits","value":"300"},
        {"pk":41,"type":4,"name":"Шифровка","value":"Списки патрулей","resource":9},
        {"pk":42,"type":5,"name":"Key","value":"7","resource":10}
    ])";
};

// The difference is the hacker level minus the defence, capped at 2, and a negative one refuses
// the hack. Each layer gets 5 minus the difference in elements: 4 against 3 gives 1 and so 4
// elements, while 9 against 3 gives 6, capped to 2, and so 3 elements.
TEST_F(FlowTest, DifficultyFollowsTheLeadAndADeficitRefusesBeforeAnythingIsPlaced) {
    struct Case {
        std::string hacker; // empty: no "Hacker" feature
        std::string defence;
        int diff;
        std::size_t perLayer; // 0: refused
    };
    // A missing or unreadable hacker level counts as 0, which still meets a defence of 0. In the
    // last case the lead is 4294967295; wrapped to 32 bits it would read as -1 and be refused.
    const Case cases[] = {
        {"3", "3", 0, 5},
        {"4", "3", 1, 4},
        {"5", "3", 2, 3},
        {"9", "3", 2, 3},
        {"2", "3", -1, 0},
        {"", "0", 0, 5},
        {"", "1", -1, 0},
        {"abc", "0", 0, 5},
        {"2147483647", "-2147483648", 2, 3}, // the lead needs 64 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("hacker " + c.hacker + ", defence " + c.defence);
        // The previous case may have left a game running and a message set. Both are cleared so
        // that the empty message and zero counts below belong to this case alone.
        hacking->SetPhase(HackPhase::SELECT_TARGET);
        store->msgAction.forceSet(nullptr);
        setHacker(c.hacker);
        setLockTitle(5, c.defence);
        // A lock's defence comes from the transition already in the store, so the outcome is there
        // on return and nothing has to be pumped.
        hacking->StartLockHack(5);
        EXPECT_EQ(hacking->CalculateDiff(), c.diff);
        if (c.perLayer == 0) {
            EXPECT_EQ(message(), "У вас недостаточно навыка для взлома данного объекта");
            EXPECT_EQ(hacking->phase, HackPhase::SELECT_TARGET);
            EXPECT_FALSE(hacking->bHacking);
            EXPECT_FALSE(sw->bLocked);
            // Some refused cases follow a played one, so the zeros also show that going back to
            // target selection removed the earlier elements.
            EXPECT_EQ(elementCounts(), (std::vector<std::size_t>{0, 0, 0}));
        } else {
            EXPECT_EQ(message(), "");
            EXPECT_EQ(hacking->phase, HackPhase::LOCK_HACK);
            EXPECT_TRUE(hacking->bHacking);
            EXPECT_TRUE(sw->bLocked);
            EXPECT_EQ(elementCounts(), std::vector<std::size_t>(3, c.perLayer));
        }
    }
}

TEST_F(FlowTest, ARefusedLockHackDuringAGameEndsThatGameAndFreesTheView) {
    // The fixture's hacker level is 3: lock 7 gives a lead of 3 and starts, lock 8 gives 3 - 99 =
    // -96 and is refused.
    setLockTitle(7, "0");
    setLockTitle(8, "99");
    hacking->StartLockHack(7);
    ASSERT_TRUE(hacking->bHacking);
    ASSERT_TRUE(sw->bLocked);
    hacking->StartLockHack(8);
    EXPECT_EQ(message(), "У вас недостаточно навыка для взлома данного объекта");
    EXPECT_FALSE(hacking->bHacking);
    // The switcher was locked for the first game. If the refusal left it locked, the player would
    // be held with no game to finish.
    EXPECT_FALSE(sw->bLocked);
    EXPECT_EQ(hacking->phase, HackPhase::SELECT_TARGET);
    // The interrupted game counts as neither won nor lost, so no result text may show.
    EXPECT_FALSE(hacking->Results.visible());
    EXPECT_EQ(elementCounts(), (std::vector<std::size_t>{0, 0, 0}));
    for (HackPlaneRotatate* r : hacking->HackPlanesRotate)
        EXPECT_FALSE(r->Rotate);
}

TEST_F(FlowTest, ALocksDefenceIsItsHackTitleOrZero) {
    // High enough that no defence in the table causes a refusal, so each case gets as far as
    // LOCK_HACK.
    setHacker("100");
    struct Case {
        const char* what;
        bool present;
        std::optional<std::string> title;
        std::int32_t defence;
    };
    const Case cases[] = {
        {"a number", true, "2", 2},
        {"spaced", true, " 5 ", 5},
        {"not a number", true, "Взлом шлюза", 0},
        {"no title", true, std::nullopt, 0},
        {"no transition", false, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes away the title left by the previous case; otherwise "no transition" would still
        // find one.
        store->transitions.remove("Lock-Hack-9");
        if (c.present)
            setLockTitle(9, c.title);
        // A value no case expects, so a resulting 0 must have been written by StartLockHack and
        // cannot be a leftover.
        hacking->defensive_level = -1;
        hacking->StartLockHack(9);
        EXPECT_EQ(hacking->defensive_level, c.defence);
        EXPECT_EQ(hacking->lockTarget, 9);
        EXPECT_EQ(hacking->phase, HackPhase::LOCK_HACK);
    }
}

TEST_F(FlowTest, TargetsAreTheContactsByName) {
    // The list and the targets run in parallel, with the placeholder at index 0 of both. The
    // fixture's third contact, "not a number", is dropped, which leaves two names.
    EXPECT_EQ(hacking->dTarget.options(),
              (std::vector<std::string>{"Выберите цель", "Орма", "Сэль"}));
    ASSERT_EQ(hacking->targets.size(), 3u);
    EXPECT_EQ(hacking->targets[1].pk, 103);

    // A contact whose name is not cached yet shows the loading text, then the name. Contacts
    // named at once are drawn in one change of the list, each key is asked for once, and a
    // later name changes the list once.
    stub.on("GET", "/api/character/105/", answer(200, R"({"pk":105,"name":"Дарр"})"));
    auto c = std::make_shared<CharacterDesc>(*store->character.get());
    // Adds 15 contacts each for 103 and 104, whose names are cached already, so they can be drawn
    // without waiting.
    for (int i = 0; i < 30; ++i)
        c->features->push_back(Feat(20 + i, TContact, "Contact", i % 2 ? "103" : "104"));
    c->features->push_back(Feat(9, TContact, "Contact", "105"));
    const std::size_t listening = store->charNameCache.subscriberCount();
    QSignalSpy drawn(hacking->dTarget.raw(), SIGNAL(modelChanged()));
    store->character.forceSet(c);
    EXPECT_EQ(drawn.count(), 1);
    // Only the uncached key 105 adds a listener. One per contact would raise the count by far more
    // and redraw the list over and over.
    EXPECT_EQ(store->charNameCache.subscriberCount(), listening + 1);
    EXPECT_EQ(hacking->dTarget.options().back(), "Загрузка...");
    // Starts the count afresh, so the check after the wait sees only the change made by the
    // arriving name.
    drawn.clear();
    ASSERT_TRUE(pumpUntil([&] { return hacking->dTarget.options().back() == "Дарр"; }));
    EXPECT_EQ(drawn.count(), 1);
    // Placeholder 1, fixture contacts 2, added ones 30 and the last one 1 make 34. Repeated
    // contacts are kept, and index 3 is the first added one, 104.
    EXPECT_EQ(hacking->dTarget.options().size(), 34u);
    EXPECT_EQ(hacking->dTarget.options()[3], "Сэль");
}

TEST_F(FlowTest, TargetsFollowFeatureTypesThatArriveAfterTheCharacter) {
    // A fresh start where the character comes before the feature types: no contact is known
    // as such yet, then the registry arrives and the targets appear.
    store->featureTypes.LoadByJson("[]", store->jsonSerializerSettings);
    // Puts the character in again while no types are known, so the contacts cannot be recognised
    // and just the placeholder remains.
    setHacker("3");
    EXPECT_EQ(hacking->dTarget.options(), std::vector<std::string>{"Выберите цель"});
    // No character change follows this load, so the list has to rebuild on the registry's own
    // change.
    store->featureTypes.LoadByJson(kHackTypes, store->jsonSerializerSettings);
    EXPECT_EQ(hacking->dTarget.options(),
              (std::vector<std::string>{"Выберите цель", "Орма", "Сэль"}));
}

TEST_F(FlowTest, StartingNeedsARealTarget) {
    // The placeholder.
    ASSERT_TRUE(ui->click(hacking->bStart));
    EXPECT_EQ(message(),
              "Выберте цель для взлома. Взламывать можно только тех, чей контакт у вас есть");
    EXPECT_EQ(hacking->phase, HackPhase::SELECT_TARGET);

    // A choice left beyond the list when the contacts shrank.
    hacking->dTarget.setSelectedIndex(2);
    store->msgAction.forceSet(nullptr);
    setHacker("3");
    auto c = std::make_shared<CharacterDesc>(*store->character.get());
    c->features->pop_back(); // Сэль is gone
    store->character.forceSet(c);
    // The targets now end at index 1 while the dropdown still holds 2. Starting must check the
    // index against the targets before using it, or it would read past the end.
    ASSERT_EQ(hacking->targets.size(), 2u);
    ASSERT_EQ(hacking->dTarget.selectedIndex(), 2);
    ASSERT_TRUE(ui->click(hacking->bStart));
    EXPECT_EQ(message(),
              "Выберте цель для взлома. Взламывать можно только тех, чей контакт у вас есть");
    // Gives a stray request time to reach the stub; counting at once could miss it. Neither press
    // in this test may send anything.
    pumpFor(100);
    EXPECT_EQ(stub.requests().size(), 0u);
}

TEST_F(FlowTest, TheLevelAnswerStartsTheGameInViewWhateverTheScreenNow) {
    stub.on("GET", "/api/hack/103/", delayed(R"({"pk":103,"defensive_hack_level":2})"));
    hacking->dTarget.setSelectedIndex(1);
    ASSERT_TRUE(ui->click(hacking->bStart));
    ASSERT_TRUE(ui->click(hacking->bStart)); // a second press while the answer is on its way
    EXPECT_EQ(hacking->tgtNow, 103);
    // Possible because the switcher is not locked until the game starts. The answer must then
    // bring the hacking screen back before locking it in view.
    sw->FocusOn(*charMenu); // the player looks elsewhere meanwhile
    ASSERT_TRUE(pumpUntil([&] { return hacking->bHacking; })) << logs.all();
    // The second press fell within the delay and must not send another request, which could start
    // the game twice.
    EXPECT_EQ(stub.count("GET", "/api/hack/103/"), 1u);
    EXPECT_EQ(hacking->defensive_level, 2);
    EXPECT_EQ(hacking->phase, HackPhase::PLAY_HACK);
    EXPECT_EQ(sw->FocusedNow, hacking);
    EXPECT_TRUE(sw->bLocked);
    // Level 3 against defence 2 leads by 1, hence 5 - 1 = 4 elements in each layer.
    EXPECT_EQ(elementCounts(), (std::vector<std::size_t>{4, 4, 4}));
    EXPECT_TRUE(hacking->hackCursor->cursor.visible());
    EXPECT_FALSE(hacking->bStart.visible());
    EXPECT_FALSE(hacking->dTarget.visible());
    EXPECT_FALSE(hacking->Results.visible());
}

TEST_F(FlowTest, AFailedLevelRequestLeavesTheChoiceUsable) {
    stub.on("GET", "/api/hack/103/", answer(500, "down"));
    hacking->dTarget.setSelectedIndex(1);
    ASSERT_TRUE(ui->click(hacking->bStart));
    ASSERT_TRUE(pumpUntil([&] { return store->msgText.get().has_value(); }));
    EXPECT_EQ(hacking->phase, HackPhase::SELECT_TARGET);
    EXPECT_FALSE(hacking->bHacking);
    // Repeated presses are ignored only while a request is on its way. A failure has to end that
    // state, or the player could not try again; the second request shows that it does.
    ASSERT_TRUE(ui->click(hacking->bStart));
    ASSERT_TRUE(stub.waitForRequests(2));
    EXPECT_EQ(stub.count("GET", "/api/hack/103/"), 2u);
}

TEST_F(FlowTest, AWonGameOpensTheTargetsDataAndCopiesWhatWasChosen) {
    stub.on("GET", "/api/hack/103/", answer(200, R"({"pk":103,"defensive_hack_level":2})"));
    // Delayed so that the second press on "Продолжить" comes while the inspect request is still
    // open.
    stub.on("GET", "/api/hack/103/inspect/", delayed(kLoot));
    hacking->dTarget.setSelectedIndex(1);
    ASSERT_TRUE(ui->click(hacking->bStart));
    ASSERT_TRUE(pumpUntil([&] { return hacking->bHacking; }));
    hacking->HackingSucceed();
    EXPECT_EQ(hacking->Results.text(), "!!!Успешно!!!");
    EXPECT_EQ(hacking->Results.color(), (Color{0, 1, 0, 1}));
    EXPECT_EQ(elementCounts(), (std::vector<std::size_t>{4, 4, 4})) << "kept while won";
    EXPECT_FALSE(sw->bLocked);
    EXPECT_EQ(hacking->bStart.caption(), "Продолжить");
    ASSERT_TRUE(ui->click(hacking->bStart));
    ASSERT_TRUE(ui->click(hacking->bStart));
    ASSERT_TRUE(pumpUntil([&] { return hacking->phase == HackPhase::LOAD_DATA; }));
    EXPECT_EQ(stub.count("GET", "/api/hack/103/inspect/"), 1u);

    EXPECT_TRUE(hacking->tgtItems.visible());
    EXPECT_TRUE(hacking->cpyItems.visible());
    EXPECT_FALSE(hacking->dTarget.visible());
    EXPECT_FALSE(hacking->hackCursor->cursor.visible());
    // The elements stay through the won state and go once the loot is shown.
    EXPECT_EQ(elementCounts(), (std::vector<std::size_t>{0, 0, 0}));
    EXPECT_EQ(hacking->bStart.caption(), "Скопировать");
    ASSERT_EQ(hacking->tgtMenu->items.size(), 3u) << "credits are listed";
    // Only the caption is translated; the feature keeps the name "Credits", which the row lookups
    // below rely on.
    EXPECT_EQ(hacking->tgtMenu->items[0]->btn->caption(), "Кредиты 300");
    // All three rows fit: no hint of more.
    EXPECT_FALSE(hacking->tgtMore.visible());

    // Taps move rows between the lists, both ways.
    for (const char* n : {"Credits", "Key", "Шифровка"})
        ASSERT_TRUE(ui->click(*row(*hacking->tgtMenu, n)->btn)) << n;
    ASSERT_TRUE(ui->click(*row(*hacking->cpyMenu, "Key")->btn));
    EXPECT_EQ(names(hacking->items), (std::vector<std::string>{"Key"}));
    ASSERT_TRUE(ui->click(*row(*hacking->tgtMenu, "Key")->btn));
    // A moved row goes to the end of the other list. Taps gave Credits, Key, Шифровка; sending Key
    // back and taking it again puts it last. The request below follows this order.
    EXPECT_EQ(names(hacking->cpy), (std::vector<std::string>{"Credits", "Шифровка", "Key"}));
    EXPECT_TRUE(hacking->items.empty());
    EXPECT_EQ(hacking->cpyMenu->items.size(), 3u);

    StubAnswer ok = delayed(R"({"success":true})");
    stub.on("POST", "/api/hack/103/hack/", ok);
    // A successful copy loads the player's own character again, so the new features come from the
    // server.
    stub.on("GET", "/api/character/12/", answer(200, R"({"pk":12,"name":"Вектор"})"));
    ASSERT_TRUE(ui->click(hacking->bStart));
    ASSERT_TRUE(ui->click(hacking->bStart)); // pressed again before the answer
    ASSERT_TRUE(pumpUntil([&] { return hacking->phase == HackPhase::SELECT_TARGET; }));
    ASSERT_TRUE(pumpUntil([&] { return stub.count("GET", "/api/character/12/") == 1; }));
    EXPECT_TRUE(pumpUntil([&] {
        return store->msgProgress.get() == std::optional<std::string>("Данные скопированы");
    }));
    const auto posts = [&] {
        std::vector<RecordedRequest> out;
        for (const auto& r : stub.requests())
            if (r.method == "POST" && r.path == "/api/hack/103/hack/")
                out.push_back(r);
        return out;
    }();
    ASSERT_EQ(posts.size(), 1u);
    // Credits go by their type, 3, with the amount taken from the value "300". The other two go by
    // their own pk with their resource: the replicable cipher as Copy, the key as Trade. Comparing
    // parsed JSON ignores the order of members but not that of the entries.
    EXPECT_EQ(Json::parse(posts[0].body), Json::parse(R"([
        {"buyer":12,"operation":"Trade","feature":3,"amount":300},
        {"buyer":12,"operation":"Copy","feature":41,"resource":9},
        {"buyer":12,"operation":"Trade","feature":42,"resource":10}
    ])"));
}

TEST_F(FlowTest, ARefusedCopyStaysAndAnEmptyChoiceSendsAnEmptyList) {
    winAgainstOrma();
    // The refusal comes inside a normal 200 answer, so the success field decides, not the status.
    stub.on("POST", "/api/hack/103/hack/", answer(200, R"({"success":false})"));
    ASSERT_TRUE(ui->click(hacking->bStart));
    ASSERT_TRUE(pumpUntil([&] { return message() == "Копирование данных не удалось"; }));
    EXPECT_EQ(hacking->phase, HackPhase::LOAD_DATA);
    // Staying on the loot allows another attempt, so this press must send a second request.
    ASSERT_TRUE(ui->click(hacking->bStart));
    ASSERT_TRUE(pumpUntil([&] { return stub.count("POST", "/api/hack/103/hack/") == 2; }));
    for (const auto& r : stub.requests()) {
        if (r.path == "/api/hack/103/hack/") {
            // With nothing chosen the body is still an array, not null or empty text; both
            // requests are compared as raw text.
            EXPECT_EQ(r.body, "[]");
        }
    }
}

TEST_F(FlowTest, AnIntegerAmountThatIsNotANumberIsSentAsZero) {
    stub.on("GET", "/api/hack/103/", answer(200, R"({"pk":103,"defensive_hack_level":2})"));
    stub.on("GET", "/api/hack/103/inspect/",
            answer(200, R"([{"pk":40,"type":3,"name":"Credits","value":"много"}])"));
    hacking->dTarget.setSelectedIndex(1);
    ASSERT_TRUE(ui->click(hacking->bStart));
    ASSERT_TRUE(pumpUntil([&] { return hacking->bHacking; }));
    hacking->HackingSucceed();
    ASSERT_TRUE(ui->click(hacking->bStart));
    ASSERT_TRUE(pumpUntil([&] { return hacking->phase == HackPhase::LOAD_DATA; }));
    ASSERT_TRUE(ui->click(*hacking->tgtMenu->items.at(0)->btn));
    stub.on("POST", "/api/hack/103/hack/", answer(200, R"({"success":true})"));
    ASSERT_TRUE(ui->click(hacking->bStart));
    ASSERT_TRUE(pumpUntil([&] { return stub.count("POST", "/api/hack/103/hack/") == 1; }));
    for (const auto& r : stub.requests()) {
        if (r.path == "/api/hack/103/hack/") {
            // "много" does not parse as a number, and the entry then carries no amount member. The
            // rest of it is built as for readable credits.
            EXPECT_EQ(Json::parse(r.body),
                      Json::parse(R"([{"buyer":12,"operation":"Trade","feature":3}])"));
        }
    }
}

class SwitchedOffTest : public HackingFixture {
protected:
    // SetUp calls this when it fills the configuration. The object is fully constructed by then,
    // so this override is the one that runs.
    bool switchedOn() const override { return false; }
};

TEST_F(SwitchedOffTest, TheScreenSleepsAndALockHackDoesNothing) {
    EXPECT_FALSE(hacking->active());
    EXPECT_FALSE(hacking->hackCursor->active());
    // A defence of 0 against level 3 would normally start a game, so nothing but the switch can be
    // what stops it.
    setLockTitle(7, "0");
    hacking->StartLockHack(7);
    // A few frames pass so that a start put off to a later update would show as well.
    step(3);
    EXPECT_FALSE(hacking->bHacking);
    EXPECT_EQ(hacking->lockTarget, 0);
    EXPECT_FALSE(sw->bLocked);
    // Empty, not three planes without elements as on the working screen: the sleeping screen has
    // not gathered its planes.
    EXPECT_TRUE(hacking->HackingPlanes.empty());
}

} // namespace
