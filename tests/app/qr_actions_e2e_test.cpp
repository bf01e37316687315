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
