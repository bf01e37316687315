#include "scanner_fixture.hpp"

#include "platform/qr/writer.hpp"

#include <QQuickView>
#include <QTemporaryDir>

#include <cmath>
#include <numbers>

using namespace fb;
using fb::test::FakePlatform;
using fb::test::ScannerTest;

namespace {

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
