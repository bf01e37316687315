#pragma once

// The hacking screen in a scene with the switcher and the data store against a stub server, on
// the manual clock with a seeded random source. The camera shows the screen one pixel to one
// world unit, so screen points and world points differ only by the screen's place.

#include "hacking/hacking.hpp"
#include "platform/physics/physics.hpp"
#include "support/pump.hpp"
#include "support/screen_bench.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace fb::test {

enum HackType : std::int32_t {
    THacker = 1,
    TContact = 2,
    TCredits = 3,
    TCipher = 4,
    TKey = 5,
    TFile = 6,
};

inline const char* kHackTypes = R"([
    {"pk":1,"name":"Hacker","integer":true},
    {"pk":2,"name":"Contact"},
    {"pk":3,"name":"Credits","tradable":true,"integer":true},
    {"pk":4,"name":"Шифровка","tradable":true,"replicable":true},
    {"pk":5,"name":"Key","tradable":true},
    {"pk":6,"name":"File","tradable":true,"replicable":true}
])";

inline FeaturePtr Feat(std::int32_t pk, std::int32_t type, std::string name, std::string value,
                       std::int32_t resource = 0) {
    auto f = std::make_shared<FetureDesc>();
    f->pk = pk;
    f->type = type;
    f->name = std::move(name);
    f->value = std::move(value);
    f->resource = resource;
    return f;
}

class HackingFixture : public ScreenTest {
protected:
    void SetUp() override {
        system.seed(20261223);
        _Configuration cfg;
        cfg.bIsHacking = switchedOn();
        makeStore(cfg);
        loadTypes(kHackTypes);
        makeUi();
        makeSwitcher();
        // The startup brings the character screen into view when there is no saved login.
        charMenu = &ui->loadScreen("tests/shell/qml/Screen.qml", "CharMenu");
        charMenu->setPosition({-600, 0, 0});
        hacking = &ui->scene().create<Hacking>("qrc:/fieldbook/screens/Hacking.qml");
        sw->Screens = {charMenu, hacking};
        setPlayer(7, 12);
        setHacker("3");
        store->charNameCache.set(103, "Орма");
        store->charNameCache.set(104, "Сэль");
        ui->start();
        sw->FocusOn(*hacking);
        ui->lookAt(*hacking);
    }
    virtual bool switchedOn() const { return true; }

    // The user's character 12 with a hacker level (none when empty) and three contacts.
    void setHacker(const std::string& level) {
        std::vector<FeaturePtr> fs;
        if (!level.empty())
            fs.push_back(Feat(1, THacker, "Hacker", level));
        fs.push_back(Feat(2, TContact, "Contact", "103"));
        fs.push_back(Feat(3, TContact, "Contact", "not a number"));
        fs.push_back(Feat(4, TContact, "Contact", "104"));
        auto c = std::make_shared<CharacterDesc>();
        c->pk = 12;
        c->name = "Вектор";
        c->features = fs;
        store->character.forceSet(c);
    }
    void setLockTitle(int lock, std::optional<std::string> title) {
        auto t = std::make_shared<TransitionDesc>();
        t->key = "Lock-Hack-" + std::to_string(lock);
        t->title = std::move(title);
        store->transitions.set(*t->key, t);
    }

    void step(int n = 1) {
        for (int i = 0; i < n; ++i)
            ui->advance(ui->scene().clock().fixedDeltaTime());
    }

    std::vector<std::size_t> elementCounts() const {
        std::vector<std::size_t> out;
        for (HackingPlane* p : hacking->HackingPlanes)
            out.push_back(p->elems.size());
        return out;
    }
    std::string message() const {
        const MessagePtr m = store->msgAction.get();
        return m ? m->text : std::string();
    }
    Item field() const { return hacking->find("Field"); }
    Vec2 worldOf(const Item& item) const { return worldPositionOf(ui->scene(), item); }
    // The screen point (pixels, origin bottom left) showing a world point.
    Vec2 screenOf(Vec2 world) const {
        const Vec3 s = ui->camera().worldToScreen(Vec3{world.x, world.y, 0});
        return {s.x, s.y};
    }

    SceneObject* charMenu = nullptr;
    Hacking* hacking = nullptr;
};

} // namespace fb::test
