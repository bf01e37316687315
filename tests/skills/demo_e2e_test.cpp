// The assembled app against the demo world: a character without a class opens "Навыки" from
// the main menu, chooses a class, buys the first level of a skill and sees the price paid and
// the screen the skill opens.

#include "app/demo.hpp"
#include "app/world.hpp"
#include "shell/switcher.hpp"
#include "skills/skills.hpp"
#include "support/pump.hpp"
#include "support/ui_harness.hpp"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace fb;
using fb::test::runUntil;

namespace {

std::vector<std::string> captions(const Skills& s) {
    std::vector<std::string> out;
    for (const auto& item : s.menu->items)
        out.push_back(item->btn ? item->btn->caption() : std::string());
    return out;
}

// The list button of the skills screen with this caption.
Button listButton(const Skills& s, const std::string& caption) {
    for (const auto& item : s.menu->items) {
        if (item->btn && item->btn->caption() == caption)
            return *item->btn;
    }
    return Button();
}

// Taps a list button once every answer is in: each reloaded transition rebuilds the list, and
// a button found before a rebuild is gone after it.
bool tap(test::UiHarness& ui, DataStorage& store, const Skills& s, const std::string& caption) {
    if (!runUntil(ui, [&] { return store.cl().pending() == 0; }))
        return false;
    ui.settle();
    ui.advanceBy(Skills::kTapSettleSeconds); // a player's pause: a changed list takes no taps at once
    const Button b = listButton(s, caption);
    if (!b) {
        ADD_FAILURE() << "no button " << caption << " in " << ::testing::PrintToString(captions(s));
        return false;
    }
    return ui.click(b);
}

TEST(SkillsAgainstDemo, ANewTechBuysTheFirstHackingLevel) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DemoServer demo(dir.path().toStdString());
    RunConfig config;
    demo.configure(config);
    MemorySettingsStore settings;
    MemorySecretStore secrets;
    test::UiHarness ui;
    World world(ui.scene(), config, settings, secrets);
    ui.start();
    DataStorage& store = world.store();
    Switcher& sw = world.switcher();
    auto* skills = dynamic_cast<Skills*>(world.screen("Skills"));
    SceneObject* menu = world.screen("MainMenu");
    ASSERT_NE(skills, nullptr);
    ASSERT_NE(menu, nullptr);

    // Гарм: initialised, without a class.
    store.RequestCookie(6, "6666");
    ASSERT_TRUE(runUntil(ui, [&] {
        const auto c = store.character.get();
        return c && c->pk == 106 && dynamic_cast<StateDataLoaded*>(sw.pCurrentState.get()) &&
               store.transitions.contains("SelectClass-Tech") &&
               skills->ModeNowId == Skills::MODE_CLASS_SELECT && !captions(*skills).empty();
    }));
    EXPECT_EQ(store.character.get()->GetFeature("Experience"), OptText("10"));

    ui.lookAt(*menu);
    EXPECT_FALSE(menu->tryFind("MenuButton-Взлом"));
    ASSERT_TRUE(ui.click(menu->find<Button>("MenuButton-Навыки")));
    EXPECT_EQ(sw.FocusedNow, skills);
    ui.lookAt(*skills);
    EXPECT_EQ(skills->message.text(), "Выбирте ваш класс");
    EXPECT_EQ(captions(*skills), (std::vector<std::string>{"Техник", "Медик", "Страж"}));

    ASSERT_TRUE(tap(ui, store, *skills, "Техник"));
    ASSERT_TRUE(runUntil(ui, [&] {
        return skills->ModeNowId == Skills::MODE_SKILL_SELECT && captions(*skills).size() == 4;
    }));
    EXPECT_EQ(captions(*skills),
              (std::vector<std::string>{"Взлом", "Изучение артефактов", "Ремонт",
                                        "+ Добавить непрофильный класс(нажать после обучения)"}));
    EXPECT_EQ(skills->message.text(),
              "Доступные навыки (свободного опыта 10\nВ этом цикле можно плучить ещё 5 опыта)");

    ASSERT_TRUE(tap(ui, store, *skills, "Взлом"));
    ASSERT_EQ(skills->ModeNowId, Skills::MODE_LEVEL_SELECT);
    ASSERT_TRUE(runUntil(ui, [&] {
        const auto c = captions(*skills);
        return c.size() == 4 && c[0] == "Уровень 1(2)";
    })) << ::testing::PrintToString(captions(*skills));
    EXPECT_EQ(captions(*skills),
              (std::vector<std::string>{"Уровень 1(2)", "Уровень 2(3) Нет требуемых навыков",
                                        "Уровень 3(4) Нет требуемых навыков",
                                        "Уровень 4(5) Нет требуемых навыков"}));
    ASSERT_TRUE(listButton(*skills, "Уровень 1(2)").interactable());

    ASSERT_TRUE(tap(ui, store, *skills, "Уровень 1(2)"));
    ASSERT_TRUE(runUntil(ui, [&] {
        const auto c = store.character.get();
        return c && c->isFeature("Skill", "Hack1") &&
               skills->ModeNowId == Skills::MODE_SKILL_SELECT;
    }));
    EXPECT_EQ(store.character.get()->GetFeature("Experience"), OptText("8"));
    EXPECT_EQ(skills->message.text(),
              "Доступные навыки (свободного опыта 8\nВ этом цикле можно плучить ещё 5 опыта)");

    ui.lookAt(*menu);
    EXPECT_TRUE(menu->tryFind("MenuButton-Взлом"));

    // The level just bought now reads as taken.
    ui.lookAt(*skills);
    ASSERT_TRUE(tap(ui, store, *skills, "Взлом"));
    ASSERT_TRUE(runUntil(ui, [&] {
        const auto c = captions(*skills);
        return !c.empty() && c[0] == "Уровень 1(2) Взят";
    })) << ::testing::PrintToString(captions(*skills));
    EXPECT_EQ(captions(*skills)[1], "Уровень 2(3)");
}

} // namespace
