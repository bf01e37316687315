#include "platform/camera/qr_camera.hpp"

#include "common/tr.hpp"
#include "platform/log.hpp"
#include "platform/qr/image_source.hpp"

#include <QCoreApplication>
#include <QLibrary>
#include <QPointer>
#include <QStringList>

namespace fb {

namespace qr {

// ---- Device camera ----------------------------------------------------------------------------

// The camera lives in a module of its own, loaded at the first scan: the video stack it needs
// is large, and the player should not wait for it to see the first screen.

namespace {

// What a run without the camera module reads: no picture, ever.
class NoCamera final : public QrCameraReader {
public:
    void play() override {}
    void stop() override {}
    bool isPlaying() const override { return false; }
    int width() const override { return 0; }
    int height() const override { return 0; }
    int videoRotationAngle() const override { return 0; }
    bool videoVerticallyMirrored() const override { return false; }
    void showIn(const Image&) override {}
    const std::vector<std::uint8_t>* centerSquare(int&) override { return nullptr; }
    const std::vector<std::uint8_t>* centerSquareGrey(int&) override { return nullptr; }
    std::string sourceDescription() const override { return trc("Scanner", "Камера"); }
};

using MakeDeviceCamera = QrCameraReader* (*)(const QrCameraSettings*);

// Loaded once and kept for the rest of the run: its readers' code lives in it.
MakeDeviceCamera deviceCameraMaker() {
    static const MakeDeviceCamera make = [] {
        QStringList tried;
        for (const QString& dir : {QCoreApplication::applicationDirPath(),
                                   QStringLiteral(FIELDBOOK_MODULE_DIR)}) {
            QLibrary lib(dir + QStringLiteral("/fieldbook_device_camera"));
            lib.setLoadHints(QLibrary::PreventUnloadHint);
            if (auto f = reinterpret_cast<MakeDeviceCamera>(
                    lib.resolve("fieldbook_make_device_camera")))
                return f;
            tried << lib.errorString();
        }
        log::warning("QR camera: the camera module does not load: " +
                     tried.join(QStringLiteral("; ")).toStdString());
        return MakeDeviceCamera{};
    }();
    return make;
}

} // namespace

std::unique_ptr<QrCameraReader> makeDeviceCamera(const QrCameraSettings& settings) {
    if (const MakeDeviceCamera make = deviceCameraMaker())
        return std::unique_ptr<QrCameraReader>(make(&settings));
    return std::make_unique<NoCamera>();
}

} // namespace qr

// ---- TapArea ----------------------------------------------------------------------------------

TapArea::TapArea(QQuickItem* item) : Item(item) {
    const bool ok = item && item->metaObject()->indexOfSignal("clicked()") >= 0 &&
                    item->metaObject()->indexOfProperty("tapX") >= 0 &&
                    item->metaObject()->indexOfProperty("tapY") >= 0;
    requireKind("tap area", ok);
}

Subscription TapArea::onTap(std::function<void(Vec2)> handler) const {
    QPointer<QQuickItem> item = require();
    // The clicked() relay of a button brings the tap onto the main thread's guarded handlers.
    return Button(item.data()).onClick([item, handler = std::move(handler)] {
        if (!item)
            return;
        const double x = item->property("tapX").toDouble();
        const double y = item->property("tapY").toDouble();
        handler(Vec2{x - item->width() / 2, item->height() / 2 - y});
    });
}

std::unique_ptr<QrCameraReader> makeQrCameraReader(const QrCameraSettings& settings) {
    if (settings.source.empty() || settings.source == "camera")
        return qr::makeDeviceCamera(settings);
    return qr::makeImageSource(settings);
}

// Desktop Qt 6.4 has no permission model; on a phone build this is where the camera
// permission request goes.
void CameraPermission::request() {}

bool CameraPermission::granted() {
    return true;
}

} // namespace fb
