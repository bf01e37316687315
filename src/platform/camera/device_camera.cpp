// The device camera of the QR reader, as a module the app loads at the first scan: Qt's video
// stack comes in only when a camera is wanted. It builds on the frame pieces the app exports
// (see exports.list).

#include "platform/log.hpp"
#include "platform/qr/frame.hpp"
#include "platform/qr/reader.hpp"

#include <QCamera>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QCoreApplication>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <climits>
#include <cstdlib>

namespace fb::qr {

namespace {

// Takes the first back-facing camera in the system's list, otherwise the default input. With no
// camera at all the result is a null device, which the constructor tests for.
QCameraDevice rearOrDefaultCamera() {
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    for (const QCameraDevice& d : inputs)
        if (d.position() == QCameraDevice::BackFace)
            return d;
    return QMediaDevices::defaultVideoInput();
}

// Picks the format whose width and height differ least in sum from the wanted ones: for 640 x 480,
// 640 x 360 scores 120 and beats 800 x 600 at 280. A device that lists no formats gives a null
// format.
QCameraFormat closestFormat(const QCameraDevice& device, int w, int h) {
    QCameraFormat best;
    long bestDistance = LONG_MAX;
    for (const QCameraFormat& f : device.videoFormats()) {
        const QSize r = f.resolution();
        const long distance = std::labs(static_cast<long>(r.width()) - w) +
                              std::labs(static_cast<long>(r.height()) - h);
        // On equal distance the higher top frame rate wins.
        if (distance < bestDistance ||
            (distance == bestDistance && f.maxFrameRate() > best.maxFrameRate())) {
            best = f;
            bestDistance = distance;
        }
    }
    return best;
}

// Frames flow from camera_ through session_ to sink_, whose signal runs onFrame; the picture
// getters then answer from the last valid frame. Without a camera camera_ stays null, and the
// play, torch and focus calls do nothing or return false.
class DeviceCamera final : public QrCameraReader {
public:
    explicit DeviceCamera(const QrCameraSettings& settings) {
        const QCameraDevice device = rearOrDefaultCamera();
        if (device.isNull()) {
            log::warning("QR camera: no camera found");
            return;
        }
        camera_ = std::make_unique<QCamera>(device);
        const QCameraFormat format =
            closestFormat(device, settings.requestedWidth, settings.requestedHeight);
        if (!format.isNull())
            camera_->setCameraFormat(format);
        sink_ = std::make_unique<QVideoSink>();
        session_ = std::make_unique<QMediaCaptureSession>();
        session_->setCamera(camera_.get());
        session_->setVideoSink(sink_.get());
        // With the sink as context, Qt runs the lambda on the sink's thread even when the frame is
        // signalled from another, so frame_ and view_ are written on that thread. The captured
        // this is why the destructor disconnects.
        QObject::connect(sink_.get(), &QVideoSink::videoFrameChanged, sink_.get(),
                         [this](const QVideoFrame& frame) { onFrame(frame); });
        QObject::connect(camera_.get(), &QCamera::errorOccurred, camera_.get(),
                         [](QCamera::Error, const QString& text) {
                             log::warning("QR camera: " + text.toStdString());
                         });
    }

    ~DeviceCamera() override {
        // The session goes first so that no frame arrives into a half-destroyed reader.
        if (sink_)
            QObject::disconnect(sink_.get(), nullptr, nullptr, nullptr);
        if (session_) {
            session_->setVideoSink(nullptr);
            session_->setCamera(nullptr);
        }
        session_.reset();
    }

    void play() override {
        if (camera_)
            camera_->start();
    }
    void stop() override {
        if (camera_)
            camera_->stop();
    }
    bool isPlaying() const override {
        return camera_ && camera_->isActive() && camera_->error() == QCamera::NoError;
    }
    int width() const override { return frame_.width(); }
    int height() const override { return frame_.height(); }
    int videoRotationAngle() const override { return rotation_; }
    bool videoVerticallyMirrored() const override { return mirrored_; }
    void showIn(const Image& image) override { view_.showIn(image, frame_.image()); }
    const std::vector<std::uint8_t>* centerSquare(int& side) override {
        return frame_.centerSquare(side);
    }
    const std::vector<std::uint8_t>* centerSquareGrey(int& side) override {
        return frame_.centerSquareGrey(side);
    }
    std::string sourceDescription() const override {
        return QCoreApplication::translate("Scanner", "Камера").toStdString();
    }
    bool hasTorch() const override {
        return camera_ && camera_->isTorchModeSupported(QCamera::TorchOn);
    }
    bool torchOn() const override { return camera_ && camera_->torchMode() == QCamera::TorchOn; }
    void setTorch(bool on) override {
        if (hasTorch())
            camera_->setTorchMode(on ? QCamera::TorchOn : QCamera::TorchOff);
    }
    // Needs the focus point feature and at least one of the two modes, since focusAt switches to
    // one of them without a further check.
    bool supportsFocusPoint() const override {
        return camera_ &&
               camera_->supportedFeatures().testFlag(QCamera::Feature::CustomFocusPoint) &&
               (camera_->isFocusModeSupported(QCamera::FocusModeAutoNear) ||
                camera_->isFocusModeSupported(QCamera::FocusModeAuto));
    }
    // x and y are fractions of the picture, so 0.5, 0.5 is its middle. The negated range test
    // turns away NaN too, because each comparison with NaN is false.
    bool focusAt(double x, double y) override {
        if (!supportsFocusPoint() || !(x >= 0 && x <= 1 && y >= 0 && y <= 1))
            return false;
        // Codes are read from a hand's length away: the near range where the camera has one.
        const QCamera::FocusMode mode = camera_->isFocusModeSupported(QCamera::FocusModeAutoNear)
                                            ? QCamera::FocusModeAutoNear
                                            : QCamera::FocusModeAuto;
        if (camera_->focusMode() != mode)
            camera_->setFocusMode(mode);
        camera_->setCustomFocusPoint(QPointF(x, y));
        return true;
    }

private:
    // An invalid frame leaves the previous picture, rotation and mirroring in place.
    void onFrame(const QVideoFrame& frame) {
        if (!frame.isValid())
            return;
        rotation_ = static_cast<int>(frame.rotationAngle());
        mirrored_ = frame.surfaceFormat().scanLineDirection() == QVideoFrameFormat::BottomToTop;
        // Must come before view_ takes the image, or the live view would show the previous frame.
        frame_.set(frame.toImage(), mirrored_);
        view_.setFrame(frame_.image());
    }

    // Members are destroyed from the last to the first, so view_ and frame_ go while sink_ and
    // camera_ still exist; the destructor body has to cut the frame signal before that.
    std::unique_ptr<QCamera> camera_;
    std::unique_ptr<QVideoSink> sink_;
    std::unique_ptr<QMediaCaptureSession> session_;
    FrameStore frame_;
    LiveViewHolder view_;
    int rotation_ = 0;
    bool mirrored_ = false;
};

} // namespace

} // namespace fb::qr

// C linkage keeps the name unmangled, so that QLibrary can resolve it by that string. The caller
// owns the reader; settings must not be null and is read only during construction.
extern "C" __attribute__((visibility("default"))) fb::QrCameraReader*
fieldbook_make_device_camera(const fb::QrCameraSettings* settings) {
    return new fb::qr::DeviceCamera(*settings);
}

