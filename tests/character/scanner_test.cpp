#include "character/scanner.hpp"

#include "character/fakes.hpp"
#include "data/datastorage.hpp"
#include "platform/log.hpp"
#include "platform/qr/writer.hpp"
#include "platform/settings.hpp"
#include "shell/switcher.hpp"
#include "support/ui_harness.hpp"

#include <gtest/gtest.h>

#include <QQuickView>
#include <QTemporaryDir>

#include <cmath>
#include <numbers>

using namespace fb;
using fb::test::FakePlatform;

namespace {

class ScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_unique<DataStorage>(DataStorage::Options{}, settings, secrets);
        auto& sw = h.scene().create<Switcher>();
        sw.setActive(false); // no startup machine here
        scanner = &h.scene().create<Scanner>("qrc:/fieldbook/screens/Scanner.qml", fake.make());
        sw.Screens = {scanner};
        h.start();
        h.lookAt(*scanner);
    }

    // Captions of the action buttons on screen, in creation order.
    std::vector<std::string> shownActions() const {
        std::vector<std::string> out;
        for (const Item& c : scanner->canvas().children()) {
            if (c.name().rfind("QRAction-", 0) == 0 && c.visible())
                out.push_back(Button(c).caption());
        }
        return out;
    }
    Button shownButton(const std::string& caption) const {
        for (const Item& c : scanner->canvas().children()) {
            if (c.name() == "QRAction-" + caption && c.visible())
                return Button(c);
        }
        ADD_FAILURE() << "no button " << caption;
        return {};
    }
    std::string status() const { return scanner->textScanner.text(); }

    // Starts the camera and lets one frame configure it and take a picture for the decoder.
    void startAndFrame() {
        ASSERT_TRUE(h.click(scanner->bStart));
        h.advance();
        ASSERT_EQ(fake.decoder->pending.size(), 1u);
    }

    FakePlatform fake;
    MemorySettingsStore settings;
    MemorySecretStore secrets;
    std::unique_ptr<DataStorage> store;
    log::Capture logs;
    fb::test::UiHarness h;
    Scanner* scanner = nullptr;
};

TEST_F(ScannerTest, SingletonAndIdleScreen) {
    EXPECT_EQ(&Scanner::getInstance(), scanner);
    EXPECT_EQ(fake.permissionRequests, 1);
    EXPECT_FALSE(scanner->Template.visible());
    EXPECT_TRUE(scanner->bStart.visibleInTree());
    EXPECT_EQ(scanner->bStart.caption(), "Сканировать");
    EXPECT_EQ(scanner->cScanType, '.');
}

TEST_F(ScannerTest, CameraStartsConfiguresPreviewAndDecodesOneFrameAtATime) {
    fake.camera->rotation = 90;
    fake.camera->mirrored = true;
    fake.camera->width = 80; // frames too small at first
    fake.camera->height = 60;
    ASSERT_TRUE(h.click(scanner->bStart));
    EXPECT_EQ(status(), "Camera started");
    EXPECT_FALSE(scanner->bStart.visible());
    EXPECT_EQ(scanner->tSource.text(), "Тестовая камера");
    h.advance();
    EXPECT_FALSE(scanner->bConfigured);
    EXPECT_EQ(fake.decoder->started, 0);

    fake.camera->width = 640;
    fake.camera->height = 480;
    h.advance();
    EXPECT_EQ(status(), "Configured");
    EXPECT_DOUBLE_EQ(scanner->gPreview.rotation(), -90);
    EXPECT_DOUBLE_EQ(scanner->gPreview.localScale().y, -1);
    EXPECT_DOUBLE_EQ(scanner->gPreview.localScale().x, 1);
    EXPECT_EQ(fake.camera->shownIn, std::vector<std::string>{"camPreview"});
    ASSERT_EQ(fake.decoder->started, 1);
    EXPECT_EQ(fake.decoder->pending.front().width, 320);
    EXPECT_EQ(fake.decoder->pending.front().height, 320);

    h.advanceBy(0.2); // still one in flight
    EXPECT_EQ(fake.decoder->started, 1);
    fake.decoder->deliver(std::nullopt);
    EXPECT_FALSE(scanner->bProcessing);
    h.advance();
    EXPECT_EQ(fake.decoder->started, 2);
    EXPECT_EQ(fake.camera->shownIn.size(), 1u); // configured once per camera
}

TEST_F(ScannerTest, TheTorchIsOfferedOnlyByACameraThatHasOneAndDarknessIsSaid) {
    // A camera without a lamp: no torch control, and a dark picture asks for light.
    fake.camera->level = 10;
    startAndFrame();
    EXPECT_FALSE(scanner->bTorch.visible());
    EXPECT_EQ(status(), "Слишком темно для кода: нужен свет");
    fake.decoder->deliver(std::nullopt);
    fake.camera->level = 200;
    h.advance();
    EXPECT_EQ(status(), "Configured");
    fake.decoder->deliver(std::nullopt);
    ASSERT_TRUE(h.click(scanner->bStop));

    // With a lamp: the control shows while scanning, switches it, and goes with the camera.
    fake.camera->hasTorch = true;
    fake.camera->level = 10;
    startAndFrame();
    ASSERT_TRUE(scanner->bTorch.visible());
    EXPECT_EQ(status(), "Слишком темно для кода: включите фонарик");
    ASSERT_TRUE(h.click(scanner->bTorch));
    EXPECT_TRUE(fake.camera->torchOn);
    EXPECT_EQ(scanner->bTorch.caption(), "Фонарик: вкл");
    ASSERT_TRUE(h.click(scanner->bTorch));
    EXPECT_FALSE(fake.camera->torchOn);
    ASSERT_TRUE(h.click(scanner->bStop));
    EXPECT_FALSE(scanner->bTorch.visible());
}

TEST_F(ScannerTest, DecodeStartFailureGoesToProgressText) {
    OptText progress;
    auto sub = store->msgProgress.subscribe([&](const OptText& t) { progress = t; });
    fake.decoder->failWith = "decoder broke";
    ASSERT_TRUE(h.click(scanner->bStart));
    h.advance();
    EXPECT_EQ(progress.value_or(""), "decoder broke");
    EXPECT_FALSE(scanner->bProcessing);
}

TEST_F(ScannerTest, CameraThatDoesNotPlay) {
    fake.camera->playsOnStart = false;
    ASSERT_TRUE(h.click(scanner->bStart));
    const MessagePtr msg = store->msgAction.get();
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->text, "Can`t start camera");
    ASSERT_EQ(msg->actions.size(), 1u);
    EXPECT_EQ(msg->actions[0].name, "OK");
    EXPECT_TRUE(scanner->bStart.visible());
    h.advanceBy(0.1);
    EXPECT_EQ(fake.decoder->started, 0);
}

TEST_F(ScannerTest, NoPermissionNoCamera) {
    fake.granted = false;
    scanner->textScanner.setText("before");
    ASSERT_TRUE(h.click(scanner->bStart));
    EXPECT_EQ(fake.camera->readersMade, 0);
    EXPECT_EQ(status(), "before");
    EXPECT_FALSE(store->msgAction.get());
}

TEST_F(ScannerTest, Payloads) {
    std::vector<int> ran;
    scanner->RegisterQRAction('a', "Изучить", [&](int id) { ran.push_back(id); });
    scanner->RegisterQRAction('a', "Второе", [](int) {});
    struct Case {
        std::string text;
        std::string status; // expected status; empty: as before
        bool keepsScanning; // camera on and the next frame decoded
        std::vector<std::string> buttons;
    } cases[] = {
        {"a000002", "Прочитан код a000002", false, {"Изучить", "Второе"}},
        {"a00002", "неправильный QR код", true, {}},
        {"a0000002", "неправильный QR код", true, {}},
        {"a00ab12", "Неправильный QR код(00ab12)", true, {}},
        {"a 00002", "Неправильный QR код( 00002)", true, {}},
        {"a00000F", "Неправильный QR код(00000F)", true, {}},
        {"A000002", "Не найден тип A", false, {}},
        // Seven UTF-16 units although eight bytes.
        {"ж000001", "Не найден тип ж", false, {}},
        {"a00000ж", "Неправильный QR код(00000ж)", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        startAndFrame();
        const std::string before = status();
        fake.decoder->deliver(c.text);
        EXPECT_EQ(status(), c.status.empty() ? before : c.status);
        EXPECT_EQ(shownActions(), c.buttons);
        EXPECT_EQ(scanner->cam != nullptr, c.keepsScanning);
        EXPECT_EQ(scanner->bStart.visible(), !c.keepsScanning);
        h.advance();
        EXPECT_EQ(fake.decoder->pending.size(), c.keepsScanning ? 1u : 0u);
        if (c.keepsScanning) {
            fake.decoder->deliver(std::nullopt);
            scanner->StopScan();
        }
        scanner->HideActionList(scanner->Actions['a']);
        h.settle();
    }
    EXPECT_TRUE(ran.empty());
}

TEST_F(ScannerTest, OneShotRequestWaitsForItsType) {
    int fixedRan = 0;
    std::vector<int> answers;
    scanner->RegisterQRAction('p', "Добавить контакт", [&](int) { ++fixedRan; });
    scanner->RequestQR('p', [&](int n) { answers.push_back(n); });
    EXPECT_EQ(scanner->cScanType, 'p');
    h.advance();
    ASSERT_EQ(fake.decoder->pending.size(), 1u);

    fake.decoder->deliver(std::string("a000002"));
    EXPECT_EQ(status(), "Неверный тип QR кода a вместо p");
    EXPECT_TRUE(scanner->cam);
    h.advance();
    ASSERT_EQ(fake.decoder->pending.size(), 1u);

    fake.decoder->deliver(std::string("p001234"));
    EXPECT_EQ(answers, std::vector<int>{1234});
    EXPECT_EQ(status(), "Прочитан код p001234");
    EXPECT_FALSE(scanner->cam);
    EXPECT_FALSE(scanner->onDone);
    EXPECT_EQ(scanner->cScanType, '-');
    EXPECT_TRUE(shownActions().empty());
    EXPECT_EQ(fixedRan, 0);

    // The request is used up: the next p code offers the fixed actions.
    startAndFrame();
    fake.decoder->deliver(std::string("p000009"));
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_EQ(shownActions(), std::vector<std::string>{"Добавить контакт"});
}

TEST_F(ScannerTest, BuildersWinOverFixedListsAndMayOfferNothing) {
    std::vector<int> builtFor;
    scanner->RegisterQRAction('l', "Fixed", [](int) {});
    scanner->RegisterDynAction('l', [&](int id) {
        builtFor.push_back(id);
        QRActionList list;
        for (const char* name : {"Открыть", "Закрыть"}) {
            auto a = std::make_shared<QRAction>();
            a->Name = name;
            list.push_back(a);
        }
        return list;
    });
    scanner->RegisterQRAction('t', "Fixed too", [](int) {});
    scanner->RegisterDynAction('t', [](int) { return QRActionList{}; });

    startAndFrame();
    fake.decoder->deliver(std::string("l000007"));
    EXPECT_EQ(builtFor, std::vector<int>{7});
    EXPECT_EQ(shownActions(), (std::vector<std::string>{"Открыть", "Закрыть"}));
    EXPECT_EQ(status(), "Прочитан код l000007");
    // A code whose builder offers nothing says so: the player knows it was read.
    startAndFrame();
    fake.decoder->deliver(std::string("t000003"));
    EXPECT_EQ(status(), "Прочитан код t000003: здесь нечего сделать");
    EXPECT_TRUE(shownActions().empty());
    // The empty list replaces the lock's buttons, and nothing is asked of the player.
    scanner->ShowMenu('l', 7);
    ASSERT_EQ(shownActions().size(), 2u);
    scanner->ShowMenu('t', 3);
    EXPECT_TRUE(shownActions().empty());
    EXPECT_FALSE(store->msgAction.get());
}

// A refusal speaks for the whole type: no subsystem's action is offered for a refused number,
// while every other number offers them all.
TEST_F(ScannerTest, ARefusedCodeOffersNoneOfItsTypesActions) {
    scanner->RegisterQRAction('p', "Добавить контакт", [](int) {});
    scanner->RegisterQRAction('p', "Новая сделка", [](int) {});
    scanner->codes().RegisterRefusal('p', [](int n) -> std::optional<std::string> {
        if (n == 2)
            return std::string("это ваш собственный код");
        return std::nullopt;
    });
    scanner->ShowMenu('p', 5);
    ASSERT_EQ(shownActions().size(), 2u);
    startAndFrame();
    fake.decoder->deliver(std::string("p000002"));
    EXPECT_TRUE(shownActions().empty());
    EXPECT_EQ(status(), "Прочитан код p000002: это ваш собственный код");
    EXPECT_FALSE(scanner->cam);
    startAndFrame();
    fake.decoder->deliver(std::string("p000003"));
    EXPECT_EQ(shownActions(), (std::vector<std::string>{"Добавить контакт", "Новая сделка"}));
}

TEST_F(ScannerTest, RingStartsStraightUpAndGoesClockwise) {
    std::vector<Button> checked;
    for (const char* name : {"A1", "A2", "A3"}) {
        scanner->RegisterQRAction('x', name, [](int) {});
        scanner->Actions['x'].back()->Check = [&](const Button& b) { checked.push_back(b); };
    }
    scanner->ShowMenu('x', 5);
    const double r = scanner->Template.anchoredPosition().length();
    ASSERT_GT(r, 50);
    ASSERT_EQ(checked.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const auto& action = scanner->Actions['x'][static_cast<std::size_t>(k)];
        ASSERT_TRUE(action->button);
        EXPECT_TRUE(*action->button == checked[static_cast<std::size_t>(k)]);
        EXPECT_EQ(action->button->caption(), action->Name);
        EXPECT_TRUE(action->button->parent() == scanner->canvas());
        const Vec2 p = action->button->anchoredPosition();
        // Clockwise angle from straight up, in degrees.
        double deg = std::atan2(p.x, p.y) * 180 / std::numbers::pi;
        if (deg < -1e-6)
            deg += 360;
        EXPECT_NEAR(deg, 120.0 * k, 0.5);
        EXPECT_NEAR(p.length(), r, 0.5);
    }
}

// A person read twice and then a lock, as a player walking past them would: only the lock's
// actions are on screen and take taps. A disabled button keeps its tap (nothing under it runs),
// and once the lock's list is done no earlier code's buttons come back.
TEST_F(ScannerTest, EachCodeReadReplacesTheRingAndOnlyItsActionsTakeTaps) {
    std::vector<std::string> ran;
    auto record = [&ran](const std::string& name) {
        return [&ran, name](int id) { ran.push_back(name + ":" + std::to_string(id)); };
    };
    scanner->RegisterQRAction('p', "Добавить контакт", record("Добавить контакт"));
    scanner->RegisterQRAction('p', "Новая сделка", record("Новая сделка"));
    scanner->RegisterDynAction('l', [&](int) {
        QRActionList list;
        for (const char* name : {"Открыть", "Закрыть", "Взломать"}) {
            auto a = std::make_shared<QRAction>();
            a->Name = name;
            a->Action = record(name);
            // The lock's owner key is missing: opening is not allowed.
            if (std::string(name) == "Открыть")
                a->Check = [](const Button& b) { Button(b).setInteractable(false); };
            list.push_back(a);
        }
        return list;
    });

    for (const char* code : {"p000005", "p000006"}) {
        startAndFrame();
        fake.decoder->deliver(std::string(code));
        EXPECT_EQ(shownActions(), (std::vector<std::string>{"Добавить контакт", "Новая сделка"}))
            << code;
    }
    startAndFrame();
    fake.decoder->deliver(std::string("l000007"));
    EXPECT_EQ(shownActions(), (std::vector<std::string>{"Открыть", "Закрыть", "Взломать"}));

    const Button open = shownButton("Открыть");
    ASSERT_FALSE(open.interactable());
    h.settle();
    const Vec2 openAt = open.windowCenter();
    ASSERT_TRUE(h.click(open));
    EXPECT_TRUE(ran.empty()) << ran.front();
    EXPECT_EQ(shownActions(), (std::vector<std::string>{"Открыть", "Закрыть", "Взломать"}));

    ASSERT_TRUE(h.click(shownButton("Закрыть")));
    EXPECT_EQ(ran, std::vector<std::string>{"Закрыть:7"});
    EXPECT_TRUE(shownActions().empty());
    // Where the person's buttons were, nothing is left to tap.
    h.clickAt(openAt);
    EXPECT_EQ(ran, std::vector<std::string>{"Закрыть:7"});
    ran.clear();
    scanner->ShowMenu('p', 9);
    EXPECT_EQ(shownActions(), (std::vector<std::string>{"Добавить контакт", "Новая сделка"}));
    ASSERT_TRUE(h.click(shownButton("Новая сделка")));
    EXPECT_EQ(ran, std::vector<std::string>{"Новая сделка:9"});
}

TEST_F(ScannerTest, TapRunsItsActionOnceAndHidesItsList) {
    std::vector<std::string> ran;
    for (const char* name : {"Изучить", "Осмотреть"})
        scanner->RegisterQRAction('a', name, [&, name](int id) {
            ran.push_back(std::string(name) + ":" + std::to_string(id));
        });
    scanner->RegisterQRAction('m', "Лечить",
                              [&](int id) { ran.push_back("m:" + std::to_string(id)); });
    scanner->ShowMenu('a', 2);
    ASSERT_EQ(shownActions().size(), 2u);
    ASSERT_TRUE(h.click(shownButton("Осмотреть")));
    EXPECT_EQ(ran, std::vector<std::string>{"Осмотреть:2"});
    EXPECT_TRUE(shownActions().empty());
    for (const auto& a : scanner->Actions['a'])
        EXPECT_FALSE(a->button);

    // The same list shown again runs with its new number.
    scanner->ShowMenu('m', 9);
    scanner->ShowMenu('a', 3);
    EXPECT_EQ(shownActions(), (std::vector<std::string>{"Изучить", "Осмотреть"}));
    ASSERT_TRUE(h.click(shownButton("Изучить")));
    EXPECT_EQ(ran, (std::vector<std::string>{"Осмотреть:2", "Изучить:3"}));
    EXPECT_TRUE(shownActions().empty());
}

} // namespace

// ---- The camera is let go whenever nobody is looking --------------------------------------------

TEST_F(ScannerTest, TheStopControlEndsTheScanAndALateResultIsDropped) {
    scanner->RegisterQRAction('l', "Открыть", [](int) {});
    startAndFrame();
    EXPECT_TRUE(scanner->bStop.visibleInTree());
    EXPECT_FALSE(scanner->bStart.visibleInTree());
    EXPECT_TRUE(scanner->WantsFrames());

    ASSERT_TRUE(h.click(scanner->bStop));
    EXPECT_FALSE(fake.camera->playing);
    EXPECT_EQ(fake.camera->stops, 1);
    EXPECT_FALSE(scanner->cam);
    EXPECT_TRUE(scanner->bStart.visibleInTree());
    EXPECT_FALSE(scanner->bStop.visibleInTree());
    EXPECT_EQ(status(), "Сканирование остановлено");

    // The picture that was being decoded comes back after the stop: it opens nothing.
    fake.decoder->deliver(std::string("l000007"));
    EXPECT_TRUE(shownActions().empty());
    EXPECT_FALSE(scanner->WantsFrames());
    h.advance();
    EXPECT_TRUE(fake.decoder->pending.empty());
}

TEST_F(ScannerTest, LeavingTheScannerStopsTheCameraAndGivesUpTheOneShotRequest) {
    auto& other = h.scene().create<SceneObject>("MainMenu",
                                                fb::test::sourcePath("tests/shell/qml/Screen.qml"));
    other.setPosition({2000, 0, 0});
    auto& sw = Switcher::GetInstance();
    sw.Screens.push_back(&other);
    sw.FocusOn("Scanner");

    std::vector<int> answers;
    scanner->RequestQR('p', [&](int n) { answers.push_back(n); });
    h.advance();
    ASSERT_TRUE(fake.camera->playing);

    sw.FocusOn("MainMenu");
    EXPECT_FALSE(fake.camera->playing);
    EXPECT_FALSE(scanner->cam);
    EXPECT_FALSE(scanner->onDone);
    // The decode in flight and any later code no longer answer the request.
    fake.decoder->deliver(std::string("p000042"));
    scanner->ParseData(std::string("p000043"));
    EXPECT_TRUE(answers.empty());

    // Focusing the scanner again does not restart it by itself.
    sw.FocusOn("Scanner");
    EXPECT_FALSE(fake.camera->playing);
}

TEST_F(ScannerTest, CancellingARequestOfAnotherTypeChangesNothing) {
    std::vector<int> answers;
    scanner->RequestQR('p', [&](int n) { answers.push_back(n); });
    scanner->CancelRequest('a');
    EXPECT_TRUE(scanner->onDone);
    EXPECT_TRUE(fake.camera->playing);
    scanner->CancelRequest('p');
    EXPECT_FALSE(scanner->onDone);
    EXPECT_FALSE(fake.camera->playing);
    EXPECT_TRUE(scanner->bStart.visibleInTree());
    scanner->CancelRequest('p'); // nothing pending: nothing happens
    EXPECT_EQ(fake.camera->stops, 1);
}

TEST_F(ScannerTest, TheBackgroundReleasesTheCameraAndTheForegroundResumesTheScan) {
    std::vector<int> answers;
    scanner->RequestQR('p', [&](int n) { answers.push_back(n); });
    h.advance();
    ASSERT_EQ(fake.camera->readersMade, 1);

    h.scene().setForeground(false);
    EXPECT_FALSE(fake.camera->playing);
    EXPECT_FALSE(scanner->cam);
    EXPECT_TRUE(scanner->onDone); // the request waits for the player's return

    h.scene().setForeground(true);
    EXPECT_TRUE(fake.camera->playing);
    EXPECT_EQ(fake.camera->readersMade, 2);
    fake.decoder->deliver(std::string("p000001")); // the decode from before the break
    EXPECT_TRUE(answers.empty());
    h.advance();
    fake.decoder->deliver(std::string("p000005"));
    EXPECT_EQ(answers, std::vector<int>{5});

    // A scanner that was not scanning stays off when the app comes back.
    h.scene().setForeground(false);
    h.scene().setForeground(true);
    EXPECT_FALSE(fake.camera->playing);
    EXPECT_EQ(fake.camera->readersMade, 2);
}

TEST_F(ScannerTest, ASourceOfPicturesOffersTheNextOneWhileScanning) {
    startAndFrame();
    EXPECT_FALSE(scanner->bNext.visibleInTree()); // a camera has no next picture
    ASSERT_TRUE(h.click(scanner->bStop));

    fake.camera->skippable = true;
    startAndFrame();
    ASSERT_TRUE(scanner->bNext.visibleInTree());
    ASSERT_TRUE(h.click(scanner->bNext));
    EXPECT_EQ(fake.camera->skips, 1);
    EXPECT_TRUE(fake.camera->playing);
    ASSERT_TRUE(h.click(scanner->bStop));
    EXPECT_FALSE(scanner->bNext.visibleInTree());
}

// ---- Tap to focus -----------------------------------------------------------------------------

namespace {

class ScannerFocusTest : public ScannerTest {
protected:
    // A real click at a point of the preview: offset from its centre in the preview's units,
    // y up.
    void tapPreview(Vec2 offset) {
        h.settle();
        const double perUnit =
            h.scene().view().height() / (scanner->rect().height * scanner->localScale());
        const Vec2 c = scanner->gPreview.windowCenter();
        h.clickAt(Vec2{c.x + offset.x * perUnit, c.y - offset.y * perUnit});
    }
    bool markShown() const { return scanner->tFocusMark.visibleInTree(); }
};

TEST_F(ScannerFocusTest, ATapOnThePictureFocusesThereAndMarksTheSpot) {
    fake.camera->focusPoint = true;
    // The fake's frames are 640 x 480: fitted into the 400 x 400 preview they are 400 x 300,
    // with bands above and below (or beside, when turned).
    struct Case {
        const char* what;
        int rotation;
        bool mirrored;
        Vec2 tap;                   // on the preview, from its centre, y up
        std::optional<Vec2> expect; // the point of the picture, (0, 0) its top left
    } cases[] = {
        {"centre", 0, false, {0, 0}, Vec2{0.5, 0.5}},
        {"near the top left", 0, false, {-180, 130}, Vec2{0.05, 20.0 / 300}},
        {"near the bottom right", 0, false, {190, -140}, Vec2{0.975, 290.0 / 300}},
        // Rows that arrive bottom first are shown flipped back: the top is still the top.
        {"mirrored, near the top left", 0, true, {-180, 130}, Vec2{0.05, 20.0 / 300}},
        // Turned a quarter clockwise for the display: the picture's left edge is at the top.
        {"turned, upper left of the screen", 90, false, {-100, 180}, Vec2{0.05, 250.0 / 300}},
        {"turned and mirrored", 90, true, {-100, 180}, Vec2{0.05, 250.0 / 300}},
        {"the band above the picture", 0, false, {0, 180}, std::nullopt},
        {"turned, the band beside it", 90, false, {180, 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake.camera->rotation = c.rotation;
        fake.camera->mirrored = c.mirrored;
        fake.camera->focusedAt.clear();
        startAndFrame();
        tapPreview(c.tap);
        if (c.expect) {
            ASSERT_EQ(fake.camera->focusedAt.size(), 1u);
            EXPECT_NEAR(fake.camera->focusedAt[0].x, c.expect->x, 0.01);
            EXPECT_NEAR(fake.camera->focusedAt[0].y, c.expect->y, 0.01);
            ASSERT_TRUE(markShown());
            const Vec2 at = scanner->tFocusMark.anchoredPosition();
            EXPECT_NEAR(at.x, c.tap.x, 2);
            EXPECT_NEAR(at.y, c.tap.y, 2);
        } else {
            EXPECT_TRUE(fake.camera->focusedAt.empty());
            EXPECT_FALSE(markShown());
        }
        fake.decoder->deliver(std::nullopt);
        ASSERT_TRUE(h.click(scanner->bStop));
        EXPECT_FALSE(markShown());
    }
}

TEST_F(ScannerFocusTest, TheMarkStaysAMomentAndOnlyWhereTheCameraTookThePoint) {
    fake.camera->focusPoint = true;
    startAndFrame();
    tapPreview({50, 50});
    ASSERT_TRUE(markShown());
    h.advanceBy(0.6);
    EXPECT_TRUE(markShown());
    h.advanceBy(0.3);
    EXPECT_FALSE(markShown());

    // A camera that declines the point: asked, but nothing is marked.
    fake.camera->takesFocus = false;
    tapPreview({-50, 20});
    EXPECT_EQ(fake.camera->focusedAt.size(), 2u);
    EXPECT_FALSE(markShown());
}

TEST_F(ScannerFocusTest, CamerasWithoutFocusPointsAndAnIdleScannerIgnoreTaps) {
    // No camera running: nothing to focus.
    fake.camera->focusPoint = true;
    const std::string idle = status();
    tapPreview({0, 0});
    EXPECT_TRUE(fake.camera->focusedAt.empty());
    EXPECT_FALSE(markShown());
    EXPECT_EQ(status(), idle);

    // A camera without the ability is not even asked.
    fake.camera->focusPoint = false;
    startAndFrame();
    const std::string scanning = status();
    tapPreview({0, 0});
    EXPECT_TRUE(fake.camera->focusedAt.empty());
    EXPECT_FALSE(markShown());
    EXPECT_EQ(status(), scanning);
    fake.decoder->deliver(std::nullopt);
    ASSERT_TRUE(h.click(scanner->bStop));

    // The source of pictures has no lens to focus.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto frames = writeQrFrames({{"lock", "l000007"}}, dir.path().toStdString());
    QrCameraSettings pictures;
    pictures.source = frames.front();
    scanner->setReaderFactory([pictures] { return makeQrCameraReader(pictures); });
    startAndFrame();
    ASSERT_TRUE(scanner->bConfigured);
    EXPECT_FALSE(scanner->cam->supportsFocusPoint());
    logs.clear();
    tapPreview({0, 0});
    EXPECT_FALSE(markShown());
    EXPECT_TRUE(logs.lines().empty()) << logs.all();
    fake.decoder->deliver(std::nullopt);
}

TEST_F(ScannerFocusTest, TapsOnTheButtonsOverThePictureNeverReachTheFocus) {
    fake.camera->focusPoint = true;
    fake.camera->hasTorch = true;
    int ran = 0;
    scanner->RegisterQRAction('x', "Открыть", [&](int) { ++ran; });
    startAndFrame();
    scanner->ShowMenu('x', 1);
    const Button ring = shownButton("Открыть");
    // The ring's first button sits straight up from the centre, over the picture.
    const Vec2 off = ring.anchoredPosition() - scanner->gPreview.anchoredPosition();
    ASSERT_LT(std::abs(off.y), scanner->gPreview.height() / 2);
    ASSERT_TRUE(h.click(ring));
    EXPECT_EQ(ran, 1);
    // A disabled button keeps its tap too.
    scanner->RegisterQRAction('y', "Закрыть", [&](int) { ++ran; });
    scanner->Actions['y'].back()->Check = [](const Button& b) { Button(b).setInteractable(false); };
    scanner->ShowMenu('y', 1);
    // Over the middle of the picture, where a tap that fell through would focus.
    Button disabled = shownButton("Закрыть");
    disabled.setAnchoredPosition(scanner->gPreview.anchoredPosition());
    ASSERT_TRUE(h.click(disabled));
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(fake.camera->focusedAt.empty());
    ASSERT_TRUE(h.click(scanner->bTorch));
    EXPECT_TRUE(fake.camera->torchOn);
    ASSERT_TRUE(h.click(scanner->bStop));
    EXPECT_TRUE(fake.camera->focusedAt.empty());
    EXPECT_FALSE(markShown());
}

} // namespace

namespace {

// The registry is the app's, not the scanner's: what was registered before the scanner was
// made is offered by it, later registrations reach it too, and a cleared registry offers
// nothing.
TEST(ScannerCodeActions, SharedRegistryFilledBeforeTheScannerExists) {
    MemorySettingsStore settings;
    MemorySecretStore secrets;
    DataStorage store(DataStorage::Options{}, settings, secrets);
    auto codes = std::make_shared<CodeActions>();
    std::vector<int> ran;
    codes->RegisterQRAction('i', "Забрать предмет", [&](int id) { ran.push_back(id); });

    FakePlatform fake;
    fb::test::UiHarness h;
    auto& sw = h.scene().create<Switcher>();
    sw.setActive(false);
    auto& scanner = h.scene().create<Scanner>("qrc:/fieldbook/screens/Scanner.qml", fake.make(),
                                              codes);
    sw.Screens = {&scanner};
    h.start();
    h.lookAt(scanner);
    auto shown = [&] {
        std::vector<std::string> out;
        for (const Item& c : scanner.canvas().children()) {
            if (c.name().rfind("QRAction-", 0) == 0 && c.visible())
                out.push_back(Button(c).caption());
        }
        return out;
    };

    scanner.ParseData(std::string("i000042"));
    ASSERT_EQ(shown(), std::vector<std::string>{"Забрать предмет"});
    ASSERT_TRUE(h.click(scanner.canvas().child<Button>("QRAction-Забрать предмет")));
    EXPECT_EQ(ran, std::vector<int>{42});
    EXPECT_TRUE(shown().empty());

    codes->RegisterQRAction('i', "Второе", [](int) {});
    scanner.ParseData(std::string("i000001"));
    EXPECT_EQ(shown(), (std::vector<std::string>{"Забрать предмет", "Второе"}));

    codes->clear();
    scanner.ParseData(std::string("i000001"));
    EXPECT_EQ(scanner.textScanner.text(), "Не найден тип i");
}

} // namespace
