#include "fixture.hpp"

#include "shell/switcher.hpp"

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <algorithm>

using namespace fb;
using namespace fb::test;

namespace {

// A list made around the inventory screen's template, as the screens make theirs.
class MenuTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        screen = &ui->loadScreen("qrc:/fieldbook/screens/Inventory.qml", "List");
        ui->start();
        ui->lookAt(*screen);
        tmpl = screen->find<Button>("template");
        menu.Init(tmpl);
        tmpl.hide();
        loadTypes(); // fires the registry's update: the creators get registered
    }

    std::vector<std::string> captions() const {
        std::vector<std::string> out;
        for (const auto& item : menu.items)
            out.push_back(item->btn->caption());
        return out;
    }

    // Names of the list's buttons a player can see, top to bottom.
    std::vector<std::string> shownButtons() const {
        std::vector<std::pair<double, std::string>> rows;
        for (const Item& child : menu.content.children())
            if (child.visible() && child.name().rfind("ctn-btton-", 0) == 0)
                rows.emplace_back(-child.anchoredPosition().y, child.name());
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> out;
        for (auto& r : rows)
            out.push_back(r.second);
        return out;
    }

    SceneObject* screen = nullptr;
    Button tmpl;
    InventoryMenu menu;
};

TEST_F(MenuTest, FeaturesBecomeItemsByTheirTypeWithTheFallbackRule) {
    const std::vector<FeaturePtr> features = {
        Feature(TFile, "File", "{\"Author\":3}\nПриказ №5\nтекст"),
        Feature(TReport, "Report", "Отчёт разведки\nподробности"),
        Feature(TPast, "Прошлое", "Родился на Марсе"),
        Feature(TPanacelin, "Панацелин", "1"),
        Feature(TKey, "Key", "17"),
        Feature(TContact, "Contact", "0"),
        Feature(TCredits, "Credits", "250"),
        Feature(TAmmo, "Патроны", "5"),
        Feature(TGadget, "Gadget", "сканер"),
        Feature(TSecret, "Secret", "x"), // not tradable, no item kind: hidden
        Feature(99, "Mystery", "y"),     // type the registry does not know: left out
    };
    struct Case {
        bool showCredits;
        std::vector<std::string> expected;
    } cases[] = {
        {false,
         {"Файл \n Приказ №5 ", "Файл \n Отчёт разведки ", "Прошлое персонажа", "Панацелин", "Ключ",
          "Контакт с [Неизвестен]", "Патроны(5)", "Gadget"}},
        {true,
         {"Файл \n Приказ №5 ", "Файл \n Отчёт разведки ", "Прошлое персонажа", "Панацелин", "Ключ",
          "Контакт с [Неизвестен]", "Credits(250)", "Патроны(5)", "Gadget"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.showCredits);
        menu.showCredits = c.showCredits;
        menu.ItemsUpdated(features);
        EXPECT_EQ(captions(), c.expected);
    }
    EXPECT_NE(dynamic_cast<ItemFile*>(menu.items[1].get()), nullptr); // the report
    EXPECT_NE(dynamic_cast<ItemUnknown*>(menu.items[6].get()), nullptr);
}

TEST_F(MenuTest, ASimpleItemShowsTheFeatureNameAndTheAmountOfIntegerTypes) {
    menu.ItemsUpdated(std::vector<ItemPtr>{
        std::make_shared<ItemSimple>(Feature(TAmmo, "Патроны", "12")),
        std::make_shared<ItemSimple>(Feature(TSkill, "Skill", "Hack1")),
    });
    EXPECT_EQ(captions(), (std::vector<std::string>{"Патроны 12", "Skill"}));
}

TEST_F(MenuTest, FileTitles) {
    const std::string long40 = "Очень длинный заголовок документа без конца";
    struct Case {
        std::string value;
        std::string title;
    } cases[] = {
        {"{\"Author\":1}\nПервая строка\nвторая", "Первая строка"},
        {"Заголовок без шапки\nтекст", "Заголовок без шапки"},
        {"{}" + long40 + "\nтекст", "Очень длинный заголовок докуме"},
        {long40, "Очень длинный заголовок докуме"},
        {"{}Короткий", "Короткий"},
        {"{\"Author\":1}\r\n\r\nTitle\r\nBody", "Title\r"},
        {"{\"Author\":1}\n", ""},
        {"{}", "}"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(FileTitle(c.value), c.title);
    }
}

TEST_F(MenuTest, ContactLabelsComeFromTheNameCache) {
    serveName(34, "Иван Грозный");
    menu.ItemsUpdated(std::vector<FeaturePtr>{
        Feature(TContact, "Contact", "0"), Feature(TContact, "Contact", "-5"),
        Feature(TContact, "Contact", "abc"), Feature(TContact, "Contact", ""),
        Feature(TContact, "Contact", " 34 ")});
    const auto c = captions();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c[i], "Контакт с [Неизвестен]") << i;
    EXPECT_EQ(c[4], "Контакт с Загрузка...");
    ASSERT_TRUE(pumpUntil([&] { return captions()[4] == "Контакт с Иван Грозный"; }))
        << captions()[4];
    EXPECT_EQ(requestsTo("GET", "/api/character/34/").size(), 1u);

    // The name lookup lives as long as the button, not as long as the item.
    const ItemPtr kept = menu.items[4];
    const std::size_t listening = store->charNameCache.subscriberCount();
    menu.ItemsUpdated(std::vector<ItemPtr>{});
    EXPECT_EQ(store->charNameCache.subscriberCount(), listening - 1);
}

TEST_F(MenuTest, ButtonsAreStackedFromTheContentTopAndRebuiltOnEveryListing) {
    tmpl.setHeight(73); // half a pixel steps show the number form of the names
    const std::vector<ItemPtr> items = {
        std::make_shared<ItemKey>(Feature(TKey, "Key", "1")),
        std::make_shared<ItemKey>(Feature(TKey, "Key", "2")),
        std::make_shared<ItemPanacelin>(Feature(TPanacelin, "Панацелин", "1")),
    };
    menu.ItemsUpdated(items);
    const std::vector<std::string> names = {"ctn-btton-Key--36.5", "ctn-btton-Key--109.5",
                                            "ctn-btton-Панацелин--182.5"};
    std::vector<Button> first;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Button b = *items[i]->btn;
        EXPECT_EQ(b.name(), names[i]);
        EXPECT_DOUBLE_EQ(b.anchoredPosition().y, -36.5 - 73.0 * static_cast<double>(i));
        EXPECT_DOUBLE_EQ(b.anchoredPosition().x, tmpl.anchoredPosition().x);
        EXPECT_TRUE(b.visible());
        EXPECT_EQ(b.parent(), menu.content);
        first.push_back(b);
    }
    EXPECT_DOUBLE_EQ(screen->find<ScrollView>("Items").contentHeight(), 3 * 73.0);
    EXPECT_DOUBLE_EQ(first[0].raw()->y(), 0); // the first button starts at the content's top

    // Listing again shows the same rows once each (buttons may be reused, never doubled).
    menu.ItemsUpdated(items);
    ui->settle();
    EXPECT_EQ(shownButtons(), names);
    for (std::size_t i = 0; i < items.size(); ++i) {
        ASSERT_TRUE(items[i]->btn && items[i]->btn->valid());
        EXPECT_EQ(items[i]->btn->name(), names[i]);
        EXPECT_DOUBLE_EQ(items[i]->btn->anchoredPosition().y,
                         -36.5 - 73.0 * static_cast<double>(i));
    }

    menu.ItemsUpdated(std::vector<FeaturePtr>{});
    ui->settle();
    EXPECT_TRUE(menu.items.empty());
    EXPECT_FALSE(items[0]->btn.has_value());
    EXPECT_TRUE(shownButtons().empty());
    EXPECT_DOUBLE_EQ(screen->find<ScrollView>("Items").contentHeight(), 0);
}

// A long list: the scroll height and the order are those of all rows; the rows a player
// scrolls to get their buttons, names, positions, captions and taps as they come into view.
TEST_F(MenuTest, ALongListShowsEveryRowAsItScrollsIntoView) {
    std::vector<ItemPtr> many;
    for (int i = 0; i < 500; ++i)
        many.push_back(std::make_shared<ItemSimple>(
            Feature(TAmmo, "Ряд " + std::to_string(i), std::to_string(i), 1000 + i)));
    menu.ItemsUpdated(many);
    ui->settle();
    ScrollView view = screen->find<ScrollView>("Items");
    const double h = tmpl.height();
    EXPECT_DOUBLE_EQ(view.contentHeight(), 500 * h);
    ASSERT_EQ(menu.items, many);
    std::vector<ItemPtr> picked;
    menu.PickMode([&](const ItemPtr& it) { picked.push_back(it); });

    // Scrolls so that row r is at the top of the view, then checks what is on screen there.
    const auto rowAtTop = [&](int r) {
        view.raw()->findChild<QQuickItem*>("Viewport")->setProperty("contentY", r * h);
        ui->settle();
        for (int i = r; i < r + 3; ++i) {
            SCOPED_TRACE(i);
            const ItemPtr& item = many[static_cast<std::size_t>(i)];
            ASSERT_TRUE(item->btn && item->btn->valid() && item->btn->visible());
            EXPECT_EQ(item->btn->caption(), "Ряд " + std::to_string(i) + " " + std::to_string(i));
            const double y = -h / 2 - i * h;
            EXPECT_DOUBLE_EQ(item->btn->anchoredPosition().y, y);
            EXPECT_EQ(menu.content.findChild(item->btn->name()), *item->btn);
        }
        const std::size_t before = picked.size();
        ASSERT_TRUE(ui->click(*many[static_cast<std::size_t>(r + 1)]->btn));
        ASSERT_EQ(picked.size(), before + 1);
        EXPECT_EQ(picked.back(), many[static_cast<std::size_t>(r + 1)]);
    };
    rowAtTop(0);
    rowAtTop(250);
    rowAtTop(497);
    // Far from the view nothing is kept: the first rows gave their buttons away.
    EXPECT_FALSE(many[0]->btn.has_value());
    EXPECT_LT(shownButtons().size(), 100u);

    // Listing again (here in reverse) while scrolled keeps the scroll height and shows the new
    // order where the player looks.
    std::vector<ItemPtr> reversed(many.rbegin(), many.rend());
    menu.ItemsUpdated(reversed);
    ui->settle();
    EXPECT_DOUBLE_EQ(view.contentHeight(), 500 * h);
    ASSERT_TRUE(reversed[499]->btn.has_value());
    EXPECT_EQ(reversed[499]->btn->caption(), "Ряд 0 0");
    EXPECT_DOUBLE_EQ(reversed[499]->btn->anchoredPosition().y, -h / 2 - 499 * h);
}

TEST_F(MenuTest, ATapReportsTheItemOnlyWhenSomeoneListens) {
    auto panacelin = std::make_shared<ItemPanacelin>(Feature(TPanacelin, "Панацелин", "1"));
    menu.ItemsUpdated(std::vector<ItemPtr>{panacelin});
    ASSERT_TRUE(ui->click(*panacelin->btn));
    EXPECT_EQ(store->msgAction.get(), nullptr); // the list never runs the item itself

    std::vector<ItemPtr> picked;
    menu.PickMode([&](const ItemPtr& it) { picked.push_back(it); });
    ASSERT_TRUE(ui->click(*panacelin->btn));
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0], panacelin);
}

// A drag that scrolls the list holds the view for 3 seconds; a list that moves because its
// rows were rebuilt (a reloaded character) holds nothing.
TEST_F(MenuTest, DraggingTheListLocksTheSwitcherForThreeSecondsARebuildDoesNot) {
    Switcher& switcher = makeSwitcher(false); // no startup here, only the lock
    std::vector<ItemPtr> many;
    for (int i = 0; i < 20; ++i)
        many.push_back(std::make_shared<ItemKey>(Feature(TKey, "Key", std::to_string(i))));
    menu.ItemsUpdated(many);
    ui->settle();
    ASSERT_FALSE(switcher.bLocked);
    const ScrollView items = screen->find<ScrollView>("Items");
    items.raw()->findChild<QQuickItem*>("Viewport")->setProperty("contentY", 300);
    ui->settle();
    EXPECT_FALSE(switcher.bLocked);
    menu.ItemsUpdated(std::vector<ItemPtr>(many.begin(), many.begin() + 3));
    ui->settle();
    EXPECT_FALSE(switcher.bLocked);

    menu.ItemsUpdated(many);
    ui->settle();
    const Vec2 c = items.windowCenter();
    QQuickView* view = &ui->scene().view();
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(int(c.x), int(c.y)));
    for (int dy = 10; dy <= 150; dy += 10)
        QTest::mouseMove(view, QPoint(int(c.x), int(c.y) - dy), 10);
    EXPECT_TRUE(switcher.bLocked);
    EXPECT_DOUBLE_EQ(switcher.fLockTimeout, ui->scene().clock().fixedTime() + 3);
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(int(c.x), int(c.y) - 150));
}

TEST_F(MenuTest, OnlyWebAddressesOpenInTheBrowser) {
    struct Case {
        std::string text;
        bool web;
    } cases[] = {
        {"https://example.org/doc?id=3#top", true},
        {"http://wiki.local:8080/Приказ", true},
        {"HTTPS://EXAMPLE.ORG", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"ftp://example.org/a", false},
        {"intent://scan/#Intent;scheme=zxing;end", false},
        {"example.org/doc", false},
        {"https://", false},
        {"http://exa mple.org", false},
        {"http://example.org/%zz", false},
        {"Просто текст", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsWebUrl(c.text), c.web) << c.text;

    // Through the items: a file opens the browser or the editor, the past a message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        system.openedUrls.clear();
        editor->Close();
        store->msgAction.forceSet(nullptr);
        ItemFile file(Feature(TFile, "File", "{\"Author\":3}\n" + c.text));
        file.OnClick();
        ItemPast past(Feature(TPast, "Прошлое", c.text));
        past.OnClick();
        if (c.web) {
            EXPECT_EQ(system.openedUrls, (std::vector<std::string>{c.text, c.text}));
            EXPECT_FALSE(editor->IsOpen());
            EXPECT_EQ(store->msgAction.get(), nullptr);
        } else {
            EXPECT_TRUE(system.openedUrls.empty());
            EXPECT_TRUE(editor->IsOpen());
            EXPECT_EQ(editor->Field.text(), c.text);
            ASSERT_NE(store->msgAction.get(), nullptr);
            EXPECT_EQ(store->msgAction.get()->text, c.text);
        }
    }
}

TEST_F(MenuTest, PanacelinAsksBeforeUsingItOnOneself) {
    stub.on("POST", "/api/character/transitions/Use-panacelin/apply/", Answer(200, "{}"));
    ItemPanacelin item(Feature(TPanacelin, "Панацелин", "1"));
    item.OnClick();
    const MessagePtr msg = store->msgAction.get();
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->text, "Применить панацелин к:");
    ASSERT_EQ(msg->actions.size(), 2u);
    EXPECT_EQ(msg->actions[0].name, "C"
                                    "e"
                                    "\xD0\xB1\xD0\xB5"); // Latin C, e; Cyrillic б, е
    EXPECT_EQ(msg->actions[1].name, "Отмена");

    msg->actions[1].action();
    pumpFor(100);
    EXPECT_TRUE(stub.requests().empty());
    auto player = std::make_shared<PlayerDesc>();
    player->character = 12;
    store->player.forceSet(player);
    stub.on("GET", "/api/character/12/", Answer(200, R"({"pk":12,"name":"Орма"})"));
    msg->actions[0].action();
    ASSERT_TRUE(stub.waitForRequests(1));
    EXPECT_EQ(stub.requests()[0].path, "/api/character/transitions/Use-panacelin/apply/");
    // Once applied and the character read again, the top line says so.
    EXPECT_TRUE(pumpUntil([&] {
        return store->msgProgress.get() == std::optional<std::string>("Панацелин применён");
    }));
}

// The character can arrive before the feature types: a list made then knows no kinds yet and
// is made again when the registry comes.
TEST_F(SceneFixture, AListMadeBeforeTheFeatureTypesCameIsMadeAgainWithThem) {
    SceneObject& screen = ui->loadScreen("qrc:/fieldbook/screens/Inventory.qml", "List");
    ui->start();
    ui->lookAt(screen);
    Button tmpl = screen.find<Button>("template");
    InventoryMenu menu;
    menu.Init(tmpl);
    tmpl.hide();
    auto captions = [&] {
        std::vector<std::string> out;
        for (const auto& item : menu.items)
            out.push_back(item->btn ? item->btn->caption() : "?");
        return out;
    };
    menu.ItemsUpdated(std::vector<FeaturePtr>{
        Feature(TFile, "File", "{\"Author\":3}\nПриказ №5\nтекст"),
        Feature(TKey, "Key", "17"),
    });
    EXPECT_EQ(captions(), std::vector<std::string>{});
    loadTypes();
    EXPECT_EQ(captions(), (std::vector<std::string>{"Файл \n Приказ №5 ", "Ключ"}));
    // A list made from items has nothing to make again.
    menu.ItemsUpdated(std::vector<ItemPtr>{});
    loadTypes();
    EXPECT_EQ(captions(), std::vector<std::string>{});
}

} // namespace
