// The quests screen on a scripted store: the list, the quest view with its conditions, the done
// button and the quest-item pick-up from the scanner.

#include "quests/quests.hpp"

#include "character/fakes.hpp"
#include "character/scanner.hpp"
#include "support/pump.hpp"
#include "support/screen_bench.hpp"

#include <QQuickView>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace fb;
using namespace fb::test;

namespace {

// These numbers must match the pk values in kTypes, because a feature is tied to its type by
// number. The number 99, used further down, is left out of kTypes on purpose to stand for an
// unknown type.
constexpr std::int32_t TQuest = 17;
constexpr std::int32_t TFile = 1;
constexpr std::int32_t TCredits = 7;

const char* kTypes = R"([
    {"pk":1,"name":"File","tradable":true},
    {"pk":7,"name":"Credits","tradable":true,"integer":true},
    {"pk":17,"name":"Quest"}
])";

// The value holds a JSON header line, a title line and then the body. ReportId 1 leads to the
// transition key "Quest-1", so a test that wants this quest to have conditions must store them
// under that key.
const std::string kAmulet = "{\"ReportId\":1}\nАмулет пилигрима\nНайдите амулет.";
const std::string kPatrol = "{\"ReportId\":2}\nПропавший патруль\nНайдите патруль.";

FeaturePtr Feature(std::int32_t type, std::string value) {
    auto f = std::make_shared<FetureDesc>();
    f->type = type;
    f->name = type == TQuest ? "Quest" : "Other";
    f->value = std::move(value);
    return f;
}

// A single condition of a quest. The type decides whether the view lists it, while
// condition_passed counts towards the Done button for both types used here.
TransComponentDesc Component(std::string title, std::string type, bool passed) {
    TransComponentDesc c;
    c.title = std::move(title);
    c.type = std::move(type);
    c.condition_passed = passed;
    return c;
}

// An empty title or description leaves the field unset instead of storing an empty string, which
// is how the tests get a view without the "Имя" and "Описание" lines. An empty component list
// stands for a transition whose details have not been fetched yet.
TransitionPtr Transition(const std::string& key, std::vector<TransComponentDesc> components,
                         std::string title = "", std::string description = "") {
    auto t = std::make_shared<TransitionDesc>();
    t->key = key;
    if (!title.empty())
        t->title = std::move(title);
    if (!description.empty())
        t->description = std::move(description);
    t->components = std::move(components);
    return t;
}

// The fake platform is the fixture's own, so the bench is closed in TearDown, before it goes.
class QuestsTest : public ScreenTest {
protected:
    // The order matters: the scanner must exist before the quest actions are registered on its
    // codes, and both screens before the switcher is given them. The harness ends up looking at
    // the quests screen, so a test that taps on the scanner has to call lookAt for it first.
    void SetUp() override {
        makeStore();
        loadTypes(kTypes);
        makeUi();
        makeSwitcher(false); // no startup machine here
        scanner = &ui->scene().create<Scanner>("qrc:/fieldbook/screens/Scanner.qml", fake.make());
        quests = &ui->scene().create<Quests>("qrc:/fieldbook/screens/Quests.qml");
        // The lambda keeps its own copy of the pointer. This registration is what gives the
        // scanner its 'i' action, on which the pick-up test depends.
        Quests::QRActions(scanner->codes(), [q = quests] { return q; });
        sw->Screens = {scanner, quests};
        scanner->setPosition({600, 0, 0});
        ui->start();
        ui->lookAt(*quests);
        // Character 12 is the one that publish() builds and whose reload path scriptApply()
        // scripts, so the three places have to change together.
        setPlayer(7, 12);
    }

    // Replaces the whole character, so features from an earlier call are gone unless they are
    // passed again.
    void publish(std::vector<FeaturePtr> features) {
        auto c = std::make_shared<CharacterDesc>();
        c->pk = 12;
        c->features = std::move(features);
        store->character.forceSet(c);
    }

    std::vector<std::string> captions() const {
        std::vector<std::string> out;
        for (const auto& item : quests->menu->items)
            out.push_back(item->btn->caption());
        return out;
    }

    // Picks the listed quest whose button reads caption: a tap on its button, or, while the
    // quest view covers the list, the list's own report of a tap.
    void pick(const std::string& caption) {
        // With equal captions the first match is taken, so tests that list several quests give
        // them different titles.
        for (const auto& item : quests->menu->items) {
            if (item->btn->caption() != caption)
                continue;
            if (viewShown())
                quests->menu->OnClick(item);
            else
                ASSERT_TRUE(ui->click(*item->btn)) << caption;
            return;
        }
        // FAIL, like the ASSERT above, returns from this helper but not from the calling test,
        // which carries on with its next statement.
        FAIL() << "no quest " << caption;
    }

    // The reloaded character after an apply, and the apply's answer.
    void scriptApply(const std::string& key, int status = 200, const std::string& body = "{}") {
        stub.on("POST", "/api/character/transitions/" + key + "/apply/", answer(status, body));
        // The reloaded character has no features, so a quest that was just completed is no longer
        // among them. A refused apply is not expected to ask for this answer.
        stub.on("GET", "/api/character/12/", answer(200, R"({"pk":12,"features":[]})"));
    }

    bool viewShown() const { return quests->ShowField.visible(); }

    FakePlatform fake;
    Scanner* scanner = nullptr;
    Quests* quests = nullptr;
};

TEST(QuestLabel, FirstLineAfterTheHeaderAtMostThirtyCharacters) {
    // The header is dropped, blank lines after it are skipped, and the text is cut at a line feed,
    // so a carriage return before it stays in the label. The limit counts characters and not
    // bytes: "Очень длинное название задания" is exactly 30 characters but 57 bytes in UTF-8.
    const struct {
        std::string value;
        std::string label;
    } cases[] = {
        {"{\"ReportId\":1}\nАмулет пилигрима\nтекст", "Амулет пилигрима"},
        {"{\"ReportId\":1}\r\n\r\nСтрока\r\nещё", "Строка\r"},
        {"Без заголовка\nвторая строка", "Без заголовка"},
        {"{}" + std::string(40, 'z'), std::string(30, 'z')},
        {"{}Очень длинное название задания без конца", "Очень длинное название задания"},
        // Nothing after the header: no first line to show.
        {"{\"ReportId\":3}", ""},
        {"{}\n", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuestLabel(c.value), c.label) << c.value;
}

TEST_F(QuestsTest, ListsOnlyQuestFeaturesInOrder) {
    EXPECT_FALSE(quests->Template.visible());
    EXPECT_FALSE(viewShown());
    EXPECT_TRUE(quests->ShowField.readOnly());

    // Five features go in and two captions come out, in the order of the features. The file and
    // the credits are known types but not quests, and type 99 is unknown and must be passed over
    // without upsetting the rest.
    publish({Feature(TFile, "{}\nДокумент"), Feature(TQuest, kAmulet), Feature(TCredits, "100"),
             Feature(TQuest, kPatrol), Feature(99, "неизвестный тип")});
    EXPECT_EQ(captions(), (std::vector<std::string>{"Амулет пилигрима", "Пропавший патруль"}));

    // A character without quests must empty the list, not leave the earlier entries standing.
    publish({Feature(TFile, "{}\nДокумент")});
    EXPECT_TRUE(captions().empty());
}

// The view for the details of "Quest-1", whether they are held with their conditions when the
// quest is picked or arrive from the server afterwards.
TEST_F(QuestsTest, ViewShowsTheConditionsAndDoneFollowsThemInBothArrivalOrders) {
    // The start shared by every expected text: kAmulet without its header line, then the number
    // from that header on a line of its own.
    const std::string head = "Амулет пилигрима\nНайдите амулет.\n  Идентификатор: 1";
    const struct {
        const char* what;
        std::vector<TransComponentDesc> components;
        std::string title, description;
        std::string text;
        bool done;
    } cases[] = {
        {"a failing precondition",
         {Component("Амулет найден", "PRE_CONDITION", false),
          Component("Не сдан", "PRE_CONDITION", true)},
         "Амулет",
         "Принесите амулет.",
         head + "\n Имя: Амулет\n Описание: \nПринесите амулет.\n Амулет найден НЕ ВЫПОЛНЕНО"
                "\n Не сдан ВЫПОЛНЕНО",
         false},
        {"all passed, no title or description",
         {Component("Амулет найден", "PRE_CONDITION", true)},
         "",
         "",
         head + "\n Амулет найден ВЫПОЛНЕНО",
         true},
        {"a failing condition of another kind is not listed but blocks",
         {Component("Амулет найден", "PRE_CONDITION", true),
          Component("На ногах", "CONDITION", false)},
         "",
         "",
         head + "\n Амулет найден ВЫПОЛНЕНО",
         false},
    };
    // Every case runs twice, and both rounds must end in the same text and the same Done state,
    // whichever way the details reached the store.
    for (bool heldFirst : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (heldFirst ? ", held" : ", fetched"));
            store->TransitionDropCompanents();
            auto t = Transition("Quest-1", c.components, c.title, c.description);
            if (heldFirst) {
                store->transitions.set("Quest-1", t);
            } else {
                // An entry without components counts as not yet fetched, so the expected
                // conditions can only come from the scripted answer. The answer is scripted before
                // the pick, so that it is ready when the request arrives.
                store->transitions.set("Quest-1", Transition("Quest-1", {}));
                stub.on("GET", "/api/character/transitions/Quest-1/",
                        answer(200, json::write(*t, Form::Full)));
            }
            publish({Feature(TQuest, kAmulet)});
            pick("Амулет пилигрима");
            EXPECT_TRUE(viewShown());
            // The fetched details arrive through the event loop, so the text is polled. Comparing
            // the whole text also shows that the failing "CONDITION" component is not listed.
            ASSERT_TRUE(pumpUntil([&] { return quests->ShowField.text() == c.text; }))
                << quests->ShowField.text();
            // Done depends on all components and not just on the listed ones: in the third case
            // every visible line reads "ВЫПОЛНЕНО", yet the button stays disabled.
            EXPECT_EQ(quests->Done.interactable(), c.done);
            // Closing puts the placeholder text back and uncovers the list, which lets the next
            // round pick its quest with a real tap.
            ASSERT_TRUE(ui->click(quests->Close));
            EXPECT_FALSE(viewShown());
            EXPECT_EQ(quests->ShowField.text(), "НИЧИГО ЧТО СТРАННО");
        }
    }
}

TEST_F(QuestsTest, DetailsDeliveredAgainAndAgainCompleteTheQuestOnce) {
    store->transitions.set("Quest-1",
                           Transition("Quest-1", {Component("А", "PRE_CONDITION", true)}));
    publish({Feature(TQuest, kAmulet)});
    pick("Амулет пилигрима");
    // Each reload of the transitions list delivers the details again.
    for (int i = 0; i < 3; ++i)
        store->transitions.set("Quest-1",
                               Transition("Quest-1", {Component("А", "PRE_CONDITION", true)}));
    // The details have now been delivered several times to an open view. If every delivery added
    // its own reaction to Done, one press would send several applies and the count below would
    // exceed 1.
    ASSERT_TRUE(quests->Done.interactable());

    scriptApply("Quest-1");
    ASSERT_TRUE(ui->click(quests->Done));
    // The flag is up as soon as the press returns, and it has to be down again once the answer has
    // been handled, as checked at the end.
    EXPECT_TRUE(quests->Applying());
    // A second press while the first is on its way is not another completion.
    ASSERT_TRUE(ui->click(quests->Done));
    ASSERT_TRUE(pumpUntil([&] { return !viewShown(); }));
    // The view closes on the first answer, so a little more pumping gives a stray second request
    // time to show up before the count.
    pumpFor(100);
    EXPECT_EQ(stub.count("POST", "/api/character/transitions/Quest-1/apply/"), 1u);
    EXPECT_EQ(quests->ShowField.text(), "НИЧИГО ЧТО СТРАННО");
    // Success is reported through msgProgress, while a refusal puts the server's text into
    // msgText.
    EXPECT_EQ(store->msgProgress.get(), std::optional<std::string>("Задание выполнено"));
    // The conditions are fetched afresh next time.
    EXPECT_TRUE((*store->transitions.find("Quest-1"))->components->empty());
    EXPECT_FALSE(quests->Applying());
}

TEST_F(QuestsTest, RefusedCompletionKeepsTheViewAndAllowsAnotherPress) {
    store->transitions.set("Quest-1",
                           Transition("Quest-1", {Component("А", "PRE_CONDITION", true)}));
    publish({Feature(TQuest, kAmulet)});
    pick("Амулет пилигрима");
    // Kept to prove that the refusal leaves the text untouched and does not fall back to the
    // placeholder.
    const std::string shown = quests->ShowField.text();
    scriptApply("Quest-1", 400, "Квест уже сдан");
    ASSERT_TRUE(ui->click(quests->Done));
    ASSERT_TRUE(pumpUntil([&] { return store->msgText.get() == OptText("Квест уже сдан"); }));
    EXPECT_TRUE(viewShown());
    EXPECT_EQ(quests->ShowField.text(), shown);
    // The flag must drop after a refusal too. If it stayed up, the next press would be swallowed
    // like the second press in the test above.
    EXPECT_FALSE(quests->Applying());
    ASSERT_TRUE(ui->click(quests->Done));
    // Waiting for two requests is enough because a refused apply is not followed by a reload of
    // the character, so both are applies.
    ASSERT_TRUE(stub.waitForRequests(2));
    EXPECT_EQ(stub.count("POST", "/api/character/transitions/Quest-1/apply/"), 2u);
}

TEST_F(QuestsTest, OnlyTheQuestOnShowCanBeCompleted) {
    store->transitions.set("Quest-1",
                           Transition("Quest-1", {Component("А", "PRE_CONDITION", true)}));
    // The second quest starts out blocked while the first can be completed, so a mix-up between
    // the two shows in the Done button.
    store->transitions.set("Quest-2",
                           Transition("Quest-2", {Component("Б", "PRE_CONDITION", false)}));
    publish({Feature(TQuest, kAmulet), Feature(TQuest, kPatrol)});
    pick("Амулет пилигрима");
    ASSERT_TRUE(quests->Done.interactable());
    // The view is open here, so pick() goes through the list's OnClick, and the view changes quest
    // without being closed in between.
    pick("Пропавший патруль");
    EXPECT_FALSE(quests->Done.interactable());

    // The first quest's details change again: the view keeps the second quest.
    store->transitions.set("Quest-1",
                           Transition("Quest-1", {Component("А", "PRE_CONDITION", true)}));
    // A delivery for a key other than the shown one must be ignored. Otherwise Done would be
    // enabled by the first quest's conditions while the second quest is on show.
    EXPECT_NE(quests->ShowField.text().find("Пропавший патруль"), std::string::npos);
    EXPECT_FALSE(quests->Done.interactable());

    // Once the shown quest passes, a press completes that one and no other.
    store->transitions.set("Quest-2",
                           Transition("Quest-2", {Component("Б", "PRE_CONDITION", true)}));
    scriptApply("Quest-2");
    ASSERT_TRUE(ui->click(quests->Done));
    ASSERT_TRUE(pumpUntil([&] { return !viewShown(); }));
    // The first quest was on show earlier and could be completed then, so an apply for it here
    // would mean that the press still acted on the former choice.
    EXPECT_EQ(stub.count("POST", "/api/character/transitions/Quest-1/apply/"), 0u);
    EXPECT_EQ(stub.count("POST", "/api/character/transitions/Quest-2/apply/"), 1u);

    // A closed quest's later details do not open the view again.
    store->transitions.set("Quest-2",
                           Transition("Quest-2", {Component("Б", "PRE_CONDITION", true)}));
    EXPECT_FALSE(viewShown());
    EXPECT_EQ(quests->ShowField.text(), "НИЧИГО ЧТО СТРАННО");
}

TEST_F(QuestsTest, QuestWithoutItsTransitionShowsItsTextWithDoneDisabled) {
    // In the first case the number 9 is readable but no such transition is held, and in the other
    // three there is no usable number, with 0 counting as none. None of the texts has the
    // "Идентификатор" line, since that line needs the transition.
    const struct {
        const char* what;
        std::string value;
        std::string text;
    } cases[] = {
        {"transition not held", "{\"ReportId\":9}\nПотерянный\nтекст", "Потерянный\nтекст"},
        {"header unreadable", "{\"ReportId\":\"девять\"}\nСломанный", "Сломанный"},
        {"no header", "Простое\nзадание", "Простое\nзадание"},
        {"number 0", "{\"ReportId\":0}\nНулевое", "Нулевое"},
    };
    store->transitions.set("Quest-1",
                           Transition("Quest-1", {Component("А", "PRE_CONDITION", true)}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A completable quest first, so that Done starts enabled.
        publish({Feature(TQuest, kAmulet), Feature(TQuest, c.value)});
        pick("Амулет пилигрима");
        ASSERT_TRUE(quests->Done.interactable());
        // The caption is worked out with QuestLabel, which ties the list's captions to that
        // function.
        pick(QuestLabel(c.value));
        EXPECT_TRUE(viewShown());
        EXPECT_EQ(quests->ShowField.text(), c.text);
        EXPECT_FALSE(quests->Done.interactable());
        // The tap reaches a disabled button and must have no effect. The request count after the
        // loop proves it for all four cases.
        ASSERT_TRUE(ui->click(quests->Done));
        ASSERT_TRUE(ui->click(quests->Close));
    }
    pumpFor(100);
    // No details were asked for and nothing was applied.
    EXPECT_EQ(stub.requests().size(), 0u);
}

TEST_F(QuestsTest, QuestPickedBeforeTheListBringsItsTransitionGetsItsDetailsLater) {
    publish({Feature(TQuest, kAmulet)});
    pick("Амулет пилигрима");
    // Without the transition the view shows the bare text, with no number and no conditions.
    EXPECT_EQ(quests->ShowField.text(), "Амулет пилигрима\nНайдите амулет.");
    EXPECT_FALSE(quests->Done.interactable());
    store->transitions.set("Quest-1",
                           Transition("Quest-1", {Component("А", "PRE_CONDITION", true)}));
    // The open view follows the store without a second pick. No pumping is needed in between, so
    // the change reaches the view within the set call itself.
    EXPECT_EQ(quests->ShowField.text(),
              "Амулет пилигрима\nНайдите амулет.\n  Идентификатор: 1\n А ВЫПОЛНЕНО");
    EXPECT_TRUE(quests->Done.interactable());
}

TEST_F(QuestsTest, ALongQuestScrollsWithoutSwipingToAnotherScreen) {
    // The empty header gives no number, so the text stands alone. With 80 further lines it is more
    // than twice as high as the view, which leaves room for the drag below.
    std::string text = "{}\nДлинное задание";
    for (int i = 0; i < 80; ++i)
        text += "\nСтрока " + std::to_string(i);
    publish({Feature(TQuest, text)});
    pick("Длинное задание");
    ui->settle();
    const ScrollView scroll(quests->find("ShowScroll"));
    EXPECT_GT(scroll.contentHeight(), scroll.height() * 2);

    // The lock has to be off beforehand, or the check at the end would prove nothing about the
    // drag.
    ASSERT_FALSE(Switcher::GetInstance().bLocked);
    const Vec2 c = scroll.windowCenter();
    QTest::mousePress(&ui->scene().view(), Qt::LeftButton, {}, QPoint(int(c.x), int(c.y)));
    // Twenty moves of 10 pixels with a short delay make a gradual drag, where a single jump might
    // not be taken for one. Dragging upwards moves the content up, so the scrollbar value rises
    // above 0.
    for (int dy = 10; dy <= 200; dy += 10)
        QTest::mouseMove(&ui->scene().view(), QPoint(int(c.x), int(c.y) - dy), 10);
    QTest::mouseRelease(&ui->scene().view(), Qt::LeftButton, {}, QPoint(int(c.x), int(c.y) - 200));
    ui->settle();
    EXPECT_GT(scroll.verticalScrollbar().value(), 0.0);
    // The lock is what keeps the same gesture from also swiping to another screen, and it still
    // holds after the release.
    EXPECT_TRUE(Switcher::GetInstance().bLocked);
}

TEST_F(QuestsTest, ScannedQuestItemIsPickedUpAndARefusalShowsTheServersText) {
    scriptApply("GetQuestItem-1");
    ui->lookAt(*scanner);
    // The letter picks the list of actions, and the digits become a number without leading zeros:
    // "i000001" leads to "GetQuestItem-1", and "i000042" later to "GetQuestItem-42".
    scanner->ParseData(std::string("i000001"));
    ASSERT_EQ(scanner->Actions['i'].size(), 1u);
    const QRActionPtr action = scanner->Actions['i'].front();
    ASSERT_TRUE(action->button.has_value());
    EXPECT_EQ(action->button->caption(), "Забрать предмет");
    ASSERT_TRUE(ui->click(*action->button));
    ASSERT_TRUE(stub.waitForRequests(2));
    const auto reqs = stub.requests();
    // The apply must come before the reload, because a character fetched first would not have the
    // item yet.
    EXPECT_EQ(reqs[0].path, "/api/character/transitions/GetQuestItem-1/apply/");
    EXPECT_EQ(reqs[0].body, R"({"key":"GetQuestItem-1"})");
    EXPECT_EQ(reqs[1].path, "/api/character/12/");
    EXPECT_TRUE(pumpUntil([&] {
        return store->msgProgress.get() == std::optional<std::string>("Предмет задания получен");
    }));

    stub.on("POST", "/api/character/transitions/GetQuestItem-42/apply/",
            answer(400, "Предмет уже у вас"));
    scanner->ParseData(std::string("i000042"));
    // The second scan reuses the same action and button with a new number, so the action must take
    // its number from the latest scan.
    ASSERT_TRUE(ui->click(*action->button));
    ASSERT_TRUE(pumpUntil([&] { return store->msgText.get() == OptText("Предмет уже у вас"); }));
    // The count is still 1 from the first pick-up, so the refusal caused no reload.
    EXPECT_EQ(stub.count("GET", "/api/character/12/"), 1u);
}

} // namespace
