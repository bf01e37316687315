// Scanning the demo world's props as its hacker: a lock, a workshop and a person, each read by
// the real scanner from a printed code and answered by the reference server.

#include "app/demo.hpp"
#include "app/world.hpp"
#include "character/charmenu.hpp"
#include "character/scanner.hpp"
#include "platform/camera/qr_camera.hpp"
#include "platform/qr/writer.hpp"
#include "shell/switcher.hpp"
#include "support/pump.hpp"
#include "support/ui_harness.hpp"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace fb;
using fb::test::runUntil;

namespace {

class QrActionsAgainstDemo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        demo = std::make_unique<DemoServer>(dir.path().toStdString());
        demo->configure(config);
        world = std::make_unique<World>(ui.scene(), config, settings, secrets);
        ui.start();
        scanner = &Scanner::getInstance();
        DataStorage& store = world->store();
        store.RequestCookie(2, "2222");
        ASSERT_TRUE(runUntil(ui, [&] {
            const auto c = store.character.get();
            return c && c->name == OptText("Вектор") && store.transitions.size() > 0;
        }));
    }

    // Points the camera at one printed code and scans until the scanner has read it.
    void scan(const std::string& code) {
        const std::string folder = dir.filePath(QString::fromStdString(code)).toStdString();
        writeQrFrames({{code, code}}, folder);
        scanner->setReaderFactory([folder] {
            QrCameraSettings s;
            s.source = folder;
            s.imageSecondsPerFrame = 0.05;
            return makeQrCameraReader(s);
        });
        world->switcher().FocusOn("Scanner");
        ui.lookAt(*scanner);
        ASSERT_TRUE(ui.click(scanner->bStart));
        ASSERT_TRUE(runUntil(ui, [&] { return !scanner->cam; })) << "code not read: " << code;
        ui.lookAt(*scanner);
    }
    std::optional<Button> action(const std::string& name) {
        try {
            auto b = scanner->canvas().child<Button>("QRAction-" + name);
            if (b.valid())
                return b;
        } catch (const std::exception&) {
        }
        return std::nullopt;
    }
    std::string message() {
        const MessagePtr m = world->store().msgAction.get();
        return m ? m->text : std::string();
    }
    CharacterPtr character() { return world->store().character.get(); }
    // Lets the app and the server run for a while: time for anything sent to be answered.
    void runFor(int ms) {
        runUntil(
            ui, [] { return false; }, ms);
    }

    QTemporaryDir dir;
    std::unique_ptr<DemoServer> demo;
    RunConfig config;
    MemorySettingsStore settings;
    MemorySecretStore secrets;
    test::UiHarness ui;
    std::unique_ptr<World> world;
    Scanner* scanner = nullptr;
};

TEST_F(QrActionsAgainstDemo, LockWorkshopAndPerson) {
    // Вектор holds the key of lock 7.
    scan("l000007");
    auto open = action("Открыть");
    auto close = action("Закрыть");
    ASSERT_TRUE(open && close);
    ASSERT_TRUE(runUntil(ui, [&] { return open->interactable() && close->interactable(); }));
    ASSERT_TRUE(ui.click(*close));
    ASSERT_TRUE(runUntil(ui, [&] { return !action("Открыть").has_value(); }));

    // The workshop's repair needs his skill and two spare parts, and pays 50 credits.
    const auto before = character();
    ASSERT_EQ(before->GetNumericFeature("Credits"), 500);
    ASSERT_EQ(before->GetNumericFeature("Запчасти"), 4);
    scan("t000005");
    auto repair = action("Починить генератор");
    ASSERT_TRUE(repair.has_value());
    ASSERT_TRUE(ui.click(*repair));
    ASSERT_TRUE(runUntil(ui, [&] {
        return message() == "Генератор снова работает. Гарнизон заплатил 50 кредитов.";
    })) << message();
    EXPECT_EQ(character()->GetNumericFeature("Credits"), 550);
    EXPECT_EQ(character()->GetNumericFeature("Запчасти"), 2);
    world->store().msgAction.forceSet(nullptr);

    // Player 1's code: Ива (character 101) becomes a contact.
    scan("p000001");
    auto add = action("Добавить контакт");
    ASSERT_TRUE(add.has_value());
    ASSERT_TRUE(ui.click(*add));
    ASSERT_TRUE(runUntil(ui, [&] { return character()->isFeature("Contact", "101"); }));
    EXPECT_FALSE(character()->isFeature("Contact", "EMPTY"));
    EXPECT_FALSE(world->store().msgText.get().has_value());
}

// Walking past two people and then a lock: the lock's buttons are the only ones on screen, and
// once the lock is opened nothing of the people comes back to be tapped. Only the lock's
// transition reaches the server; no deal and no contact is made with either person.
TEST_F(QrActionsAgainstDemo, OnlyTheLastCodeReadOffersItsActions) {
    const std::size_t dealsBefore = world->store().deals.size();
    scan("p000005");
    ASSERT_TRUE(action("Новая сделка").has_value());
    scan("p000006");
    ASSERT_TRUE(action("Добавить контакт").has_value());
    scan("l000007");
    std::vector<std::string> shown;
    for (const Item& c : scanner->canvas().children()) {
        if (c.name().rfind("QRAction-", 0) == 0 && c.visibleInTree())
            shown.push_back(Button(c).caption());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"Открыть", "Закрыть", "Взломать"}));
    EXPECT_FALSE(action("Новая сделка").has_value());
    EXPECT_FALSE(action("Добавить контакт").has_value());

    auto open = action("Открыть");
    ASSERT_TRUE(open.has_value());
    ASSERT_TRUE(runUntil(ui, [&] { return open->interactable(); }));
    ui.settle();
    const Vec2 at = open->windowCenter();
    ASSERT_TRUE(ui.click(*open));
    ASSERT_TRUE(runUntil(ui, [&] { return !action("Открыть").has_value(); }));
    EXPECT_FALSE(action("Новая сделка").has_value());
    EXPECT_FALSE(action("Добавить контакт").has_value());
    // A second tap where "Открыть" was finds nothing to run.
    ui.clickAt(at);
    runFor(1500);
    EXPECT_EQ(world->store().deals.size(), dealsBefore);
    EXPECT_FALSE(character()->isFeature("Contact", "106"));
    EXPECT_FALSE(world->store().msgText.get().has_value()) << *world->store().msgText.get();
}

// A player's own code is no one to befriend, trade with or hack: it offers nothing, and adding
// it as a contact by hand sends nothing to the server.
TEST_F(QrActionsAgainstDemo, OnesOwnCodeOffersNothing) {
    const std::size_t dealsBefore = world->store().deals.size();
    const std::size_t featuresBefore = character()->features->size();
    scan("p000002");
    EXPECT_FALSE(action("Добавить контакт").has_value());
    EXPECT_FALSE(action("Новая сделка").has_value());
    EXPECT_EQ(scanner->textScanner.text(), "Прочитан код p000002: это ваш собственный код");

    auto* charmenu = dynamic_cast<Charmenu*>(world->screen("CharMenu"));
    ASSERT_NE(charmenu, nullptr);
    charmenu->AddContact(2);
    runFor(1500);
    EXPECT_FALSE(character()->isFeature("Contact", "EMPTY"));
    EXPECT_FALSE(character()->isFeature("Contact", "102"));
    EXPECT_EQ(character()->features->size(), featuresBefore);
    EXPECT_EQ(world->store().deals.size(), dealsBefore);
    EXPECT_FALSE(world->store().msgText.get().has_value()) << *world->store().msgText.get();
}

// Every subsystem's code actions are there from the first scan, whether its screen was made
// before the scan or not: offering them makes no screen, and running one makes its screen
// and does the action. The player's own actions come first.
class QrActionsBeforeTheirScreens : public QrActionsAgainstDemo,
                                    public ::testing::WithParamInterface<bool> {};

TEST_P(QrActionsBeforeTheirScreens, AreOfferedAndRunTheSame) {
    const bool madeFirst = GetParam();
    if (madeFirst) {
        ASSERT_NE(world->screen("Trade"), nullptr);
        ASSERT_NE(world->screen("Quests"), nullptr);
    }
    ASSERT_EQ(world->built("Trade"), madeFirst);
    ASSERT_EQ(world->built("Quests"), madeFirst);

    scan("l000007");
    EXPECT_TRUE(action("Открыть").has_value());
    EXPECT_TRUE(action("Взломать").has_value());
    scan("p000001");
    std::vector<std::string> names;
    for (const QRActionPtr& a : scanner->Actions['p'])
        names.push_back(a->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"Добавить контакт", "Новая сделка"}));
    auto deal = action("Новая сделка");
    ASSERT_TRUE(deal.has_value());
    EXPECT_EQ(world->built("Trade"), madeFirst);
    EXPECT_EQ(world->built("Quests"), madeFirst);

    // A deal with Ива (character 101), shown on the trade screen.
    ASSERT_TRUE(ui.click(*deal));
    ASSERT_TRUE(world->built("Trade"));
    ASSERT_TRUE(runUntil(ui, [&] {
        const DealPtr d = world->store().DealOnShow();
        return d && d->acceptor == 101 && world->switcher().FocusedNow &&
               world->switcher().FocusedNow->name() == "Trade";
    }));

    scan("i000001");
    auto pickUp = action("Забрать предмет");
    ASSERT_TRUE(pickUp.has_value());
    EXPECT_EQ(world->built("Quests"), madeFirst);
    ASSERT_TRUE(ui.click(*pickUp));
    EXPECT_TRUE(world->built("Quests"));
    ASSERT_TRUE(runUntil(ui, [&] { return character()->isFeature("Амулет", "Амулет пилигрима"); }))
        << world->store().msgText.get().value_or("");
    EXPECT_FALSE(world->store().msgText.get().has_value());
}

INSTANTIATE_TEST_SUITE_P(ScreenMade, QrActionsBeforeTheirScreens, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "Before" : "After"; });

} // namespace
