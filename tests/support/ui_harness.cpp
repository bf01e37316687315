/*
 * Shows a scene in a window and drives it with Qt Test mouse and key events aimed at window
 * coordinates. Input methods call settle() around their events, so positions are read after layout
 * and handlers get a chance to run before the method returns. The scene's clock moves separately
 * from real time; runUntil() advances both in turn.
 */
#include "support/ui_harness.hpp"

#include "support/pump.hpp"

#include <QElapsedTimer>

#include <QCoreApplication>
#include <QQuickView>
#include <QTest>

#include <cmath>
#include <cstdlib>

namespace fb::test {

std::string sourcePath(const std::string& relative) {
    const char* dir = std::getenv("FIELDBOOK_SOURCE_DIR");
    return std::string(dir ? dir : ".") + "/" + relative;
}

UiHarness::UiHarness(int width, int height) : scene_(std::make_unique<Scene>(width, height)) {
    scene_->show();
    (void)QTest::qWaitForWindowExposed(&scene_->view(), 2000);
    settle();
}

UiHarness::~UiHarness() = default;

SceneObject& UiHarness::loadScreen(const std::string& qml, const std::string& name,
                                   CanvasSpace space) {
    // rfind(prefix, 0) == 0 tests for a prefix: "qrc:/a.qml" passes unchanged, "ui/a.qml" goes
    // through sourcePath().
    const bool absolute = qml.rfind("qrc:", 0) == 0 || qml.rfind("file:", 0) == 0 ||
                          qml.rfind(":/", 0) == 0 || qml.rfind("/", 0) == 0;
    return scene_->create<SceneObject>(name, absolute ? qml : sourcePath(qml), space);
}

void UiHarness::lookAt(const SceneObject& object) {
    camera().moveTo(object.position().xy());
    // The size is half the scaled canvas height: height 960 at scale 0.01 gives 4.8.
    if (object.hasCanvas())
        camera().setOrthographicSize(object.rect().height * object.localScale() / 2);
    settle();
}

bool UiHarness::click(const Item& item) {
    settle();
    const Vec2 c = item.windowCenter();
    const QQuickView& v = scene_->view();
    if (c.x < 0 || c.y < 0 || c.x >= v.width() || c.y >= v.height())
        return false;
    clickAt(c);
    return true;
}

void UiHarness::clickAt(Vec2 p) {
    const QPoint at(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
    QTest::mouseClick(&scene_->view(), Qt::LeftButton, Qt::NoModifier, at);
    settle();
}

bool UiHarness::type(const InputField& field, const std::string& text) {
    if (!click(field))
        return false;
    QQuickView* v = &scene_->view();
    QTest::keyClick(v, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(v, Qt::Key_Backspace);
    for (const QChar ch : QString::fromStdString(text)) {
        // Qt's key codes for A-Z, digits and space equal their uppercase character codes, so "a"
        // sends Key_A; the text argument keeps the typed case. Other characters send Key_unknown
        // and rely on that text.
        const ushort u = ch.toUpper().unicode();
        const bool plain = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || u == ' ';
        QTest::sendKeyEvent(QTest::Click, v, plain ? Qt::Key(u) : Qt::Key_unknown, QString(ch),
                            Qt::NoModifier);
    }
    QTest::keyClick(v, Qt::Key_Return);
    settle();
    return true;
}

void UiHarness::settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // One frame's worth of real time, so the window polishes and lays out (list views, popups)
    // before the next input arrives, as it would between two taps on a device.
    QTest::qWait(16);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool runUntil(UiHarness& ui, const std::function<bool()>& cond, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > timeoutMs)
            return false;
        // A round is 0.02 s of scene time but about 5 ms of real time, so one scene second takes
        // 50 rounds, roughly 250 ms or more.
        ui.advance(0.02);
        pumpFor(5);
    }
    return true;
}

} // namespace fb::test
