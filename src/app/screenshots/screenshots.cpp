#include "app/screenshots/screenshots.hpp"

#include "app/demo.hpp"
#include "app/screenshots/shots.hpp"
#include "app/world.hpp"
#include "character/scanner.hpp"
#include "hacking/hacking.hpp"
#include "inventory/editor.hpp"
#include "platform/log.hpp"
#include "platform/physics/physics.hpp"
#include "platform/system.hpp"
#include "shell/switcher.hpp"
#include "shield/techscanner.hpp"
#include "skills/skills.hpp"

#include <QDir>
#include <QImage>
#include <QQuickView>

#include <functional>
#include <utility>
#include <vector>

namespace fb {

using shots::waitFor;

ScreenshotRun::ScreenshotRun(Scene& scene, World& world, std::string dir, bool demoLogin)
    : scene_(scene), world_(world), dir_(std::move(dir)), demoLogin_(demoLogin) {}

int ScreenshotRun::run() {
    if (!QDir().mkpath(QString::fromStdString(dir_))) {
        log::error("Cannot create " + dir_);
        return 1;
    }
    int written = shootLogin();
    if (demoLogin_)
        logInToDemo();
    // A few frames so that the fitting and the layout settle.
    waitFor([] { return false; }, 600);
    written += shootScreens();
    written += shootEditor();
    written += shootSkills();
    // The hacking game running against Орма, then the loot of the won game, on two phones.
    if (auto* hack = dynamic_cast<Hacking*>(world_.screen("Hacking"));
        demoLogin_ && hack && hack->active()) {
        written += shootHacking(*hack);
    }
    written += shootDeal();
    written += shootOverlay();
    written += shootShield();
    if (demoLogin_)
        written += shots::questAndHealingShots(scene_, world_, dir_);
    written += shootScanning();
    if (demoLogin_)
        written += shots::retryShots(scene_, world_, dir_);
    written += shots::torchShots(scene_, world_, dir_);
    log::info("Screenshots written: " + std::to_string(written));
    return written > 0 ? 0 : 1;
}

// What a player meets first: the login.
int ScreenshotRun::shootLogin() {
    int written = 0;
    if (SceneObject* login = world_.screen("CharMenu")) {
        waitFor([] { return false; }, 300);
        const QImage img = scene_.grabObject(*login);
        if (!img.isNull() && img.save(QString::fromStdString(dir_ + "/CharMenu-login.png")))
            ++written;
        written += shots::grabAtPhoneSizes(
            scene_, [this] { return scene_.grab(); }, dir_ + "/CharMenu-login");
    }
    return written;
}

void ScreenshotRun::logInToDemo() {
    DataStorage& store = world_.store();
    // The hacker of the demo world: a document, contacts, keys and a skill list to show.
    store.RequestCookie(2, "2222");
    const bool loaded = waitFor(
        [&] {
            const auto c = store.character.get();
            return c && c->isFeature("Inited") && store.transitions.size() > 0;
        },
        20000);
    if (!loaded)
        log::warning("Screenshots: the demo character did not load in time");
}

// Every canvas filling the window, then every screen as the player sees it at each phone
// size: focused, the view settled, with the overlay's top line and menu button over it.
int ScreenshotRun::shootScreens() {
    int written = 0;
    const auto save = [&](const QImage& img, const std::string& file) {
        const QString path = QString::fromStdString(dir_ + "/" + file + ".png");
        if (img.isNull() || !img.save(path)) {
            log::error("Cannot write " + path.toStdString());
            return;
        }
        ++written;
    };
    for (SceneObject* s : world_.screens()) {
        if (!s->hasCanvas())
            continue;
        world_.switcher().FocusOn(*s);
        waitFor([] { return false; }, 300);
        save(scene_.grabObject(*s), s->name());
    }
    const QSize window = scene_.view().size();
    for (const shots::PhoneSize& phone : shots::phoneSizes()) {
        scene_.resize(phone.first, phone.second);
        // The zoom settles on the new size once; the screens after it share the zoom.
        int settle = 800;
        for (SceneObject* s : world_.screens()) {
            if (!s->hasCanvas() || s->canvasSpace() != CanvasSpace::World)
                continue;
            world_.switcher().FocusOn(*s);
            waitFor([] { return false; }, std::exchange(settle, 350));
            save(scene_.grab(), s->name() + shots::sizeSuffix(phone));
        }
    }
    scene_.resize(window.width(), window.height());
    waitFor([] { return false; }, 200);
    return written;
}

// The editor opens over the inventory with the character's first document.
int ScreenshotRun::shootEditor() {
    DataStorage& store = world_.store();
    int written = 0;
    if (const auto c = store.character.get(); c && c->features && Editor::DefaultEditor) {
        for (const auto& f : *c->features) {
            if (f && f->name == std::optional<std::string>("File")) {
                if (SceneObject* inv = world_.screen("Inventory"))
                    world_.switcher().FocusOn(*inv);
                Editor::GetDefault().Edit(f);
                waitFor([] { return false; }, 300);
                const QImage img = scene_.grab();
                if (!img.isNull() && img.save(QString::fromStdString(dir_ + "/Editor.png")))
                    ++written;
                Editor::GetDefault().Close();
                break;
            }
        }
    }
    return written;
}

// The skills screen's lists on a small and a large phone: the skills of the character's
// classes, the levels of its hacking skill, the cross classes, and the class choice a new
// character starts with (shown here for the logged-in character's transitions).
int ScreenshotRun::shootSkills() {
    int written = 0;
    if (auto* skills = dynamic_cast<Skills*>(world_.screen("Skills"));
        demoLogin_ && skills && skills->active() &&
        skills->ModeNowId == Skills::MODE_SKILL_SELECT) {
        world_.switcher().FocusOn(*skills);
        const QSize window = scene_.view().size();
        const auto pick = [skills](const std::function<bool(const ItemBase&)>& which) {
            for (const auto& item : skills->menu->items) {
                if (item && which(*item)) {
                    skills->menu->OnClick(item);
                    return;
                }
            }
        };
        const auto skillList = [skills] { skills->ChangeMode(Skills::MODE_SKILL_SELECT); };
        const std::pair<const char*, std::function<void()>> lists[] = {
            {"skills", skillList},
            {"levels", [&pick] { pick([](const ItemBase& i) { return i.Name() == "Hack"; }); }},
            {"crossclasses",
             [&] {
                 skillList();
                 pick([](const ItemBase& i) { return dynamic_cast<const ItemAddCrossClass*>(&i); });
             }},
            {"classes", [skills] { skills->ChangeMode(Skills::MODE_CLASS_SELECT); }},
        };
        for (const shots::PhoneSize& phone : shots::phoneSizes()) {
            scene_.resize(phone.first, phone.second);
            for (const auto& [name, show] : lists) {
                show();
                // Level details may still be on their way.
                waitFor([&] { return world_.store().cl().pending() == 0; }, 5000);
                waitFor([] { return false; }, 300);
                const QImage img = scene_.grabObject(*skills);
                const std::string file =
                    dir_ + "/Skills-" + name + shots::sizeSuffix(phone) + ".png";
                if (!img.isNull() && img.save(QString::fromStdString(file)))
                    ++written;
            }
        }
        skillList();
        scene_.resize(window.width(), window.height());
        waitFor([] { return false; }, 100);
    }
    return written;
}

int ScreenshotRun::shootHacking(Hacking& hack) {
    int written = 0;
    auto shoot = [&](const std::string& name, const std::function<void()>& beforeGrab) {
        const int w = scene_.view().width();
        const int h = scene_.view().height();
        for (const shots::PhoneSize& phone : shots::phoneSizes()) {
            scene_.resize(phone.first, phone.second);
            waitFor([] { return false; }, 300);
            if (beforeGrab)
                beforeGrab();
            const QImage img = scene_.grabObject(hack);
            const std::string file = dir_ + "/" + name + shots::sizeSuffix(phone) + ".png";
            if (!img.isNull() && img.save(QString::fromStdString(file)))
                ++written;
        }
        scene_.resize(w, h);
        waitFor([] { return false; }, 200);
    };
    int orma = -1;
    for (std::size_t i = 0; i < hack.targets.size(); ++i)
        if (hack.targets[i].name == "Орма")
            orma = static_cast<int>(i);
    if (orma < 0) {
        log::warning("Screenshots: no hacking target to show");
        return 0;
    }
    hack.dTarget.setSelectedIndex(orma);
    hack.StartHack();
    if (!waitFor([&] { return hack.bHacking; }, 5000)) {
        log::warning("Screenshots: the hacking game did not start");
        return 0;
    }
    waitFor([] { return false; }, 700); // the layers turn a little
    // A finger held so that the steering point sits beside the cursor, clear of the rings.
    const Vec2 aim = worldPositionOf(scene_, hack.hackCursor->cursor) + Vec2{-120, 0};
    shoot("Hacking-game", [&] {
        const Vec3 at = scene_.camera().worldToScreen(Vec3{aim.x, aim.y, 0});
        const double up = HackCursor::SteeringOffset(systemServices().dotsPerInch());
        scene_.input().setMouse(true, Vec2{at.x, at.y - up});
        waitFor([] { return false; }, 250); // on its way there
    });
    scene_.input().setMouse(false, Vec2{});
    hack.HackingSucceed();
    hack.InspectTarget();
    if (waitFor([&] { return hack.phase == HackPhase::LOAD_DATA; }, 5000)) {
        // Everything she holds, more than the list shows at once, then one piece chosen.
        shoot("Hacking-loot-all", {});
        for (const auto& item : std::vector<ItemPtr>(hack.tgtMenu->items))
            if (item->ft && item->ft->name == std::optional<std::string>("Шифровка"))
                hack.tgtPick(item);
        shoot("Hacking-loot", {});
    }
    hack.SetPhase(HackPhase::SELECT_TARGET);
    return written;
}

// A deal on show: the demo's trading partner answers an offer of parts and credits.
int ScreenshotRun::shootDeal() {
    DataStorage& store = world_.store();
    int written = 0;
    if (demoLogin_) {
        SceneObject* trade = world_.screen("Trade");
        if (trade && trade->active()) {
            world_.switcher().FocusOn(*trade);
            store.CreateDeal(kDemoPartnerCharacter, 0);
            if (waitFor([&] { return store.lastDeal.get() != 0; }, 5000)) {
                const auto deal = store.DealOnShow();
                DealOperationDesc parts;
                parts.deal = deal->pk;
                parts.buyer = kDemoPartnerCharacter;
                parts.operation = "Trade";
                parts.feature = 22;
                parts.amount = 2;
                store.AddDealOperation(parts);
                DealOperationDesc pay = parts;
                pay.feature = 10;
                pay.amount = 50;
                store.AddDealOperation(pay);
                // The screen re-reads the deal by itself; the partner offers back meanwhile.
                waitFor(
                    [&] {
                        const auto d = store.DealOnShow();
                        return d && d->operations && d->operations->size() >= 3;
                    },
                    8000);
                waitFor([] { return false; }, 300);
                const QImage img = scene_.grabObject(*trade);
                if (!img.isNull() && img.save(QString::fromStdString(dir_ + "/Trade-deal.png")))
                    ++written;
            }
        }
    }
    return written;
}

// The overlay's two boxes over the main menu: a server refusal and a message.
int ScreenshotRun::shootOverlay() {
    DataStorage& store = world_.store();
    int written = 0;
    if (demoLogin_) {
        if (SceneObject* menu = world_.screen("MainMenu"))
            world_.switcher().FocusOn(*menu);
        store.RequestCookie(2, "0000");
        waitFor([&] { return store.msgText.get().has_value(); }, 5000);
        auto choice = std::make_shared<ShowMessage>("Применить панацелин?", "Себе", [] {});
        choice->AddAction("Другому", [] {});
        choice->AddAction("Отмена", [] {});
        store.msgAction.forceSet(choice);
        waitFor([] { return false; }, 300);
        const QImage img = scene_.grab();
        if (!img.isNull() && img.save(QString::fromStdString(dir_ + "/Overlay-messages.png")))
            ++written;
        store.msgAction.forceSet(nullptr);
        // A refusal over the trade screen, whose controls start right under the top line.
        if (SceneObject* trade = world_.screen("Trade"); trade && trade->active()) {
            world_.switcher().FocusOn(*trade);
            store.msgText.forceSet(std::string("Нельзя заключить сделку с самим собой"));
            waitFor([] { return false; }, 600);
            const QImage tradeImg = scene_.grab();
            if (!tradeImg.isNull() &&
                tradeImg.save(QString::fromStdString(dir_ + "/Overlay-error-over-trade.png")))
                ++written;
        }
        store.msgText.forceSet(std::nullopt);
    }
    return written;
}

// The shield screen on simulated props: the shields nearby, then one connected, at a small
// and a tall phone size.
int ScreenshotRun::shootShield() {
    int written = 0;
    if (auto* shield = dynamic_cast<TechScannerControl*>(world_.screen("TechScanner"));
        shield && shield->active() && shield->stack() && shield->stack()->simulated()) {
        // The window's size, which a turned view's camera has swapped.
        const int width = scene_.view().width() > 0 ? scene_.view().width() : 540;
        const int height = scene_.view().height() > 0 ? scene_.view().height() : 960;
        auto shoot = [&](const std::string& what) {
            for (const shots::PhoneSize& phone : shots::phoneSizes()) {
                scene_.resize(phone.first, phone.second);
                waitFor([] { return false; }, 300);
                const QImage img = scene_.grabObject(*shield);
                const std::string path =
                    dir_ + "/TechScanner-" + what + shots::sizeSuffix(phone) + ".png";
                if (!img.isNull() && img.save(QString::fromStdString(path)))
                    ++written;
            }
            scene_.resize(width, height);
        };
        world_.switcher().FocusOn(*shield);
        shield->StartScan();
        waitFor([&] { return shield->menu->items.size() >= 2; }, 5000);
        shoot("list");
        if (!shield->menu->items.empty()) {
            shield->SetObject(shield->menu->items.front());
            waitFor(
                [&] {
                    for (const auto& c : shield->BLEChars) {
                        if (c->Field->text().empty())
                            return false;
                    }
                    return true;
                },
                10000);
            shoot("connected");
        }
        shield->Suspend();
    }
    return written;
}

// The scanner at work: the picture under the decoded area's marks, with the stop and the
// next-picture controls. A request for a type no picture has keeps the scan going.
int ScreenshotRun::shootScanning() {
    int written = 0;
    if (SceneObject* s = world_.screen("Scanner"); s && Scanner::hasInstance()) {
        Scanner& scanner = Scanner::getInstance();
        world_.switcher().FocusOn(*s);
        scanner.RequestQR('z', [](int) {});
        waitFor([] { return false; }, 400);
        const QImage img = scene_.grabObject(*s);
        if (!img.isNull() && img.save(QString::fromStdString(dir_ + "/Scanner-scanning.png")))
            ++written;
        scanner.StopScan();
    }
    return written;
}

} // namespace fb
