// Вектор (player 2) hacks Орма on the reference server's demo world: a careful finger waits for
// the gaps and wins, he moves her cipher and credits into his copy list and copies them, and
// his reloaded character holds them; a finger that chases a barrier loses and takes nothing.

#include "character/charmenu.hpp"
#include "character/scanner.hpp"
#include "hacking/hacking.hpp"
#include "platform/physics/physics.hpp"
#include "server/server.hpp"
#include "support/pump.hpp"
#include "support/screen_bench.hpp"
#include "support/server_options.hpp"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace fb;
using fb::test::pumpUntil;

namespace {

// The bench's stub stays idle: the store talks to the reference server.
class HackDemo : public test::ScreenTest {
protected:
    void SetUp() override {
        system.seed(4242);
        server::Config cfg;
        cfg.worldJson = server::demoWorldJson();
        cfg.pinHashIterations = 1000;
        srv = std::make_unique<server::Server>(cfg);
        srv->start();
        ASSERT_TRUE(dir.isValid());
        _Configuration switches;
        switches.bIsHacking = true;
        makeStoreWith(test::storeOptionsFor(*srv, dir.filePath("ca.pem").toStdString(), switches));
        makeUi();
        makeSwitcher();
        // The character screen and the scanner offer a lock's actions; codes are fed by hand.
        scanner =
            &ui->scene().create<Scanner>("qrc:/fieldbook/screens/Scanner.qml", ScannerPlatform{});
        charMenu = &ui->scene().create<Charmenu>("qrc:/fieldbook/screens/CharMenu.qml");
        Charmenu::QRActions(scanner->codes(), [m = charMenu] { return m; });
        charMenu->setPosition({-600, 0, 0});
        scanner->setPosition({-1200, 0, 0});
        hacking = &ui->scene().create<Hacking>("qrc:/fieldbook/screens/Hacking.qml");
        charMenu->hacking = [this] { return hacking; };
        charMenu->startLockHack = [this](int lock) { hacking->StartLockHack(lock); };
        sw->Screens = {charMenu, scanner, hacking};
        ui->start();

        // The startup loads the rest once the login is in.
        store->RequestCookie(2, "2222");
        ASSERT_TRUE(pumpUntil(
            [&] {
                const auto c = store->character.get();
                return c && c->isFeature("Inited") && store->transitions.size() > 0 &&
                       hacking->targets.size() > 1 && hacking->targets[1].name == "Орма";
            },
            10000))
            << logs.all();
        ui->lookAt(*hacking);
    }
    void TearDown() override {
        close();
        srv.reset();
    }

    void startAgainstOrma() {
        hacking->dTarget.setSelectedIndex(1);
        ASSERT_EQ(hacking->targets[1].pk, 103);
        ASSERT_TRUE(ui->click(hacking->bStart));
        ASSERT_TRUE(pumpUntil([&] { return hacking->bHacking; })) << logs.all();
        // Level 3 against a defence of 2.
        for (HackingPlane* p : hacking->HackingPlanes)
            ASSERT_EQ(p->elems.size(), 4u);
    }

    Vec2 worldOf(const Item& it) const { return worldPositionOf(ui->scene(), it); }
    // Holds the finger where the steering point lands on a world point.
    void steerTo(Vec2 world) {
        const Vec3 s = ui->camera().worldToScreen(Vec3{world.x, world.y, 0});
        const Vec2 finger{s.x, s.y - HackCursor::SteeringOffset(system.dpi)};
        if (down)
            ui->input().fingerMove(0, finger);
        else
            ui->input().fingerDown(0, finger);
        down = true;
    }
    void lift() {
        if (down)
            ui->input().fingerUp(0);
        down = false;
    }
    void step() { ui->advance(ui->scene().clock().fixedDeltaTime()); }

    // Would ring k's elements cross the way straight up from below during the steps in which a
    // cursor leaving radius `from` passes through the ring?
    bool ringInTheWay(std::size_t k, double from) {
        const HackingPlane& plane = *hacking->Layers[k].plane;
        const HackPlaneRotatate* rot = hacking->Layers[k].rotator;
        const double perStep = rot ? rot->RotateSpeed : 0;
        const HackCursor& c = *hacking->hackCursor;
        const double ring = plane.objTempl.anchoredPosition().x;
        const double half = plane.objTempl.height() / 2 + c.cursor.width() / 2 + 6;
        const double dt = ui->scene().clock().fixedDeltaTime();
        const double v = c.speed * dt; // per step
        const int first = std::max(0, static_cast<int>((from - (ring + half)) / v) - 1);
        const int last = static_cast<int>((from - (ring - half)) / v) + 2;
        const double spread =
            std::atan2(plane.objTempl.width() / 2 + c.cursor.width() / 2 + 6, ring - half) * 180 /
            std::numbers::pi;
        const Vec2 centre = worldOf(hacking->find("Field"));
        for (const Item& e : plane.elems) {
            const Vec2 p = worldOf(e) - centre;
            const double now = std::atan2(p.y, p.x) * 180 / std::numbers::pi;
            for (int j = first; j <= last; ++j)
                if (std::abs(std::remainder(now + j * perStep - -90.0, 360.0)) < spread)
                    return true;
        }
        return false;
    }

    // Crosses the rings from the outside in along the way up from the start, waiting between
    // rings until the next one shows a gap. Returns once the game is over.
    void carefulFinger() {
        const Vec2 centre = worldOf(hacking->find("Field"));
        const HackCursor& c = *hacking->hackCursor;
        std::vector<double> stops; // radii below the centre to stop at, outside in
        const std::size_t n = hacking->Layers.size();
        for (std::size_t k = n; k-- > 1;) {
            const double a = hacking->Layers[k].plane->objTempl.anchoredPosition().x;
            const double b = hacking->Layers[k - 1].plane->objTempl.anchoredPosition().x;
            stops.push_back((a + b) / 2);
        }
        stops.push_back(0); // the target
        std::size_t next = 0;
        bool moving = false;
        for (int guard = 0; guard < 3000 && hacking->bHacking; ++guard) {
            const double at = centre.y - worldOf(c.cursor).y; // distance below the centre
            if (!moving) {
                const std::size_t ring = n - 1 - next;
                if (ringInTheWay(ring, at)) {
                    lift();
                    step();
                    continue;
                }
                moving = true;
            }
            steerTo(centre - Vec2{0, stops[next]});
            step();
            if (std::abs(centre.y - worldOf(c.cursor).y - stops[next]) <= c.size + 1e-6 &&
                next + 1 < stops.size()) {
                ++next;
                moving = false;
            }
        }
        lift();
    }

    QTemporaryDir dir;
    std::unique_ptr<server::Server> srv;
    Scanner* scanner = nullptr;
    Charmenu* charMenu = nullptr;
    Hacking* hacking = nullptr;
    bool down = false;
};

ItemPtr rowNamed(InventoryMenu& menu, const std::string& name) {
    for (const auto& it : menu.items)
        if (it->ft && it->ft->name == name)
            return it;
    return nullptr;
}

TEST_F(HackDemo, ACarefulFingerWinsAndTheCopiedLootArrives) {
    EXPECT_EQ(store->character.get()->GetNumericFeature("Credits"), 500);
    EXPECT_FALSE(store->character.get()->isFeature("Шифровка", "Списки патрулей"));
    startAgainstOrma();
    carefulFinger();
    ASSERT_FALSE(hacking->bHacking);
    ASSERT_EQ(hacking->Results.text(), "!!!Успешно!!!") << logs.all();

    ASSERT_TRUE(ui->click(hacking->bStart)); // "Продолжить"
    ASSERT_TRUE(pumpUntil([&] { return hacking->phase == HackPhase::LOAD_DATA; })) << logs.all();
    // Орма holds more than the list shows at once: it says how many more lie below, and her
    // credits read in the players' words.
    const std::size_t rows = hacking->tgtMenu->items.size();
    ASSERT_GT(rows, 3u);
    EXPECT_TRUE(hacking->tgtMore.visible());
    EXPECT_EQ(hacking->tgtMore.text(), "ещё " + std::to_string(rows - 3) + " ▼");
    ASSERT_NE(rowNamed(*hacking->tgtMenu, "Credits"), nullptr);
    ASSERT_TRUE(rowNamed(*hacking->tgtMenu, "Credits")->btn);
    EXPECT_EQ(rowNamed(*hacking->tgtMenu, "Credits")->btn->caption(), "Кредиты 300");
    for (const char* name : {"Шифровка", "Credits"}) {
        ItemPtr r = rowNamed(*hacking->tgtMenu, name);
        ASSERT_NE(r, nullptr) << name;
        ASSERT_TRUE(ui->click(*r->btn)) << name;
    }
    ASSERT_EQ(hacking->cpy.size(), 2u);
    const CharacterPtr before = store->character.get();
    ASSERT_TRUE(ui->click(hacking->bStart)); // "Скопировать"
    ASSERT_TRUE(pumpUntil([&] { return store->character.get() != before; })) << logs.all();
    EXPECT_EQ(hacking->phase, HackPhase::SELECT_TARGET);
    const CharacterPtr after = store->character.get();
    EXPECT_TRUE(after->isFeature("Шифровка", "Списки патрулей"));
    EXPECT_EQ(after->GetNumericFeature("Credits"), 800);
    EXPECT_FALSE(store->msgText.get().has_value()) << *store->msgText.get();
}

TEST_F(HackDemo, AFingerIntoABarrierLosesAndCopiesNothing) {
    startAgainstOrma();
    const Item prey = hacking->HackingPlanes.back()->elems[0];
    for (int guard = 0; guard < 500 && hacking->bHacking; ++guard) {
        steerTo(worldOf(prey));
        step();
    }
    lift();
    ASSERT_FALSE(hacking->bHacking);
    EXPECT_EQ(hacking->Results.text(), "!!!ПРОВАЛ!!!");
    EXPECT_EQ(hacking->bStart.caption(), "Вернуться");
    ASSERT_TRUE(ui->click(hacking->bStart));
    EXPECT_EQ(hacking->phase, HackPhase::SELECT_TARGET);

    const CharacterPtr before = store->character.get();
    store->LoadCharacterData();
    ASSERT_TRUE(pumpUntil([&] { return store->character.get() != before; }));
    EXPECT_EQ(store->character.get()->GetNumericFeature("Credits"), 500);
    EXPECT_FALSE(store->character.get()->isFeature("Шифровка", "Списки патрулей"));
}

std::optional<Button> lockAction(Scanner& scanner, const std::string& name) {
    try {
        auto b = scanner.canvas().child<Button>("QRAction-" + name);
        if (b.valid())
            return b;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Lock 12 of the demo: Вектор has no key but can hack it; the won game gives him the key and
// the lock's "Открыть" becomes his.
TEST_F(HackDemo, AWonLockHackOpensTheLock) {
    ASSERT_FALSE(store->character.get()->isFeature("Key", "12"));
    scanner->ParseData(std::string("l000012"));
    auto open = lockAction(*scanner, "Открыть");
    auto hack = lockAction(*scanner, "Взломать");
    ASSERT_TRUE(open && hack);
    ASSERT_TRUE(pumpUntil([&] { return hack->interactable(); })) << logs.all();
    EXPECT_FALSE(open->interactable());

    ui->lookAt(*scanner);
    ASSERT_TRUE(ui->click(*hack));
    EXPECT_EQ(sw->FocusedNow, hacking);
    ASSERT_EQ(hacking->phase, HackPhase::LOCK_HACK);
    ASSERT_TRUE(hacking->bHacking);
    ui->lookAt(*hacking);
    carefulFinger();
    ASSERT_FALSE(hacking->bHacking);
    ASSERT_TRUE(pumpUntil([&] { return store->character.get()->isFeature("Key", "12"); }, 10000))
        << logs.all();

    // Scanned again, the lock opens for him now.
    ASSERT_TRUE(pumpUntil(
        [&] {
            const TransitionPtr* t = store->transitions.find("Lock-Open-12");
            return t && *t && (*t)->AllPassed() && (*t)->components && !(*t)->components->empty();
        },
        10000));
    scanner->ParseData(std::string("l000012"));
    std::optional<Button> again;
    ASSERT_TRUE(pumpUntil([&] {
        again = lockAction(*scanner, "Открыть");
        return again && again->interactable();
    }));
    EXPECT_FALSE(lockAction(*scanner, "Взломать")->interactable());
}

// Lock 15 defends at 9, above Вектор's 3: its hack stays out of reach, on the scanner and in
// the game alike.
TEST_F(HackDemo, AStrongerLockStaysOutOfReach) {
    scanner->ParseData(std::string("l000015"));
    auto hack = lockAction(*scanner, "Взломать");
    ASSERT_TRUE(hack);
    // Its details name the level, and the server says Вектор does not reach it.
    ASSERT_TRUE(pumpUntil([&] {
        const TransitionPtr* t = store->transitions.find("Lock-Hack-15");
        return t && *t && (*t)->components && (*t)->components->size() == 3;
    })) << logs.all();
    EXPECT_FALSE(store->transitions.find("Lock-Hack-15")->get()->AllPassed());
    EXPECT_FALSE(hack->interactable());

    hacking->StartLockHack(15);
    EXPECT_EQ(hacking->phase, HackPhase::SELECT_TARGET);
    EXPECT_FALSE(hacking->bHacking);
    ASSERT_TRUE(store->msgAction.get());
    EXPECT_EQ(store->msgAction.get()->text, "У вас недостаточно навыка для взлома данного объекта");
    EXPECT_FALSE(store->character.get()->isFeature("Key", "15"));
}

} // namespace
