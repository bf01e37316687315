/*
 * Feeds the QR reader from the device camera. Each video frame arrives through a sink on the
 * reader's own thread, is kept once in a FrameStore and handed from there to the live picture,
 * while the decoder's caller pulls the centre square out of the same kept frame when it wants one.
 * With no camera present the reader still exists, but it never plays and has no frame. The factory
 * near the end picks between this reader and the image source.
 */
#include "platform/log.hpp"
#include "platform/qr.hpp"
#include "platform/qr_frame.hpp"

#include <QCamera>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPainter>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace fb {

namespace qr {

// ---- FrameStore -------------------------------------------------------------------------------

namespace {

bool isByteRgba(QImage::Format f) {
    return f == QImage::Format_RGBX8888 || f == QImage::Format_RGBA8888 ||
           f == QImage::Format_RGBA8888_Premultiplied;
}

// These formats are defined as native 32-bit words, so their byte order in memory depends on the
// machine, unlike the RGBA8888 family, whose bytes are always R, G, B, A.
bool isPackedArgb(QImage::Format f) {
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
           f == QImage::Format_ARGB32_Premultiplied;
}

} // namespace

void FrameStore::set(const QImage& frame) {
    // Camera frames arrive as RGB32 or RGBA8888 and are kept as they are (no copy); anything
    // else (grey or paletted files) is converted here once instead of on every crop.
    if (frame.isNull() || isByteRgba(frame.format()) || isPackedArgb(frame.format()))
        image_ = frame;
    else
        image_ = frame.convertToFormat(QImage::Format_RGBX8888);
}

// Returns a pointer into buffer_, so the pixels stay valid only until the next call. A side of 100
// pixels or less, which includes a store with no frame yet, gives null and side 0.
const std::vector<std::uint8_t>* FrameStore::centerSquare(int& side) {
    const int w = image_.width();
    const int h = image_.height();
    if (w <= 100 || h <= 100) {
        side = 0;
        return nullptr;
    }
    // Two thirds of the shorter side, multiplied before dividing so that integer division loses
    // less. A 640 x 480 frame gives s = 320, x0 = 160 and y0 = 80.
    const int s = 2 * std::min(w, h) / 3;
    const int x0 = (w - s) / 2;
    const int y0 = (h - s) / 2;
    buffer_.resize(static_cast<std::size_t>(s) * static_cast<std::size_t>(s) * 4);
    std::uint8_t* out = buffer_.data();
    const QImage::Format f = image_.format();
    for (int y = 0; y < s; ++y) {
        // Rows are addressed one by one because a QImage may pad them, whereas the output is
        // packed with no gaps. constScanLine also avoids detaching, which would copy the whole
        // shared image.
        const uchar* line = image_.constScanLine(y0 + y);
        std::uint8_t* dst = out + static_cast<std::size_t>(y) * static_cast<std::size_t>(s) * 4;
        if (isByteRgba(f)) {
            std::memcpy(dst, line + static_cast<std::size_t>(x0) * 4,
                        static_cast<std::size_t>(s) * 4);
            // RGBX8888 already stores 255 in the fourth byte; the two formats with real alpha are
            // made opaque here.
            if (f != QImage::Format_RGBX8888)
                for (int x = 0; x < s; ++x)
                    dst[x * 4 + 3] = 255;
        } else {
            // 0xAARRGGBB words; premultiplied opaque pixels equal their straight values.
            std::uint32_t px = 0;
            for (int x = 0; x < s; ++x) {
                std::memcpy(&px, line + static_cast<std::size_t>(x0 + x) * 4, 4);
                dst[x * 4 + 0] = static_cast<std::uint8_t>(px >> 16);
                dst[x * 4 + 1] = static_cast<std::uint8_t>(px >> 8);
                dst[x * 4 + 2] = static_cast<std::uint8_t>(px);
                dst[x * 4 + 3] = 255;
            }
        }
    }
    side = s;
    return &buffer_;
}

// ---- LiveView ---------------------------------------------------------------------------------

LiveView::LiveView(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setObjectName(QStringLiteral("LivePicture"));
    fitParent();
    // A child item does not follow its parent's size by itself. The parent must not be null here.
    connect(parent, &QQuickItem::widthChanged, this, &LiveView::fitParent);
    connect(parent, &QQuickItem::heightChanged, this, &LiveView::fitParent);
}

void LiveView::fitParent() {
    if (QQuickItem* p = parentItem()) {
        setPosition(QPointF(0, 0));
        setSize(p->size());
    }
}

// update() only schedules a repaint, so several frames arriving before it cost one paint, and the
// last one is shown.
void LiveView::setFrame(const QImage& frame) {
    frame_ = frame;
    update();
}

void LiveView::paint(QPainter* painter) {
    if (frame_.isNull() || width() <= 0 || height() <= 0)
        return;
    // A 640 x 480 frame in a 300 x 300 item becomes 300 x 225 and starts at y = 37.5, leaving
    // equal bands above and below.
    QSizeF fitted = QSizeF(frame_.size()).scaled(size(), Qt::KeepAspectRatio);
    const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2,
                        fitted.width(), fitted.height());
    painter->drawImage(target, frame_);
}

// The view belongs to the layer it was created in, so the layer may delete it first; the QPointer
// is then null and nothing is deleted twice. Hiding takes effect at once, while deleteLater waits
// for the event loop.
LiveViewHolder::~LiveViewHolder() {
    if (view_) {
        view_->setVisible(false);
        view_->deleteLater();
    }
}

void LiveViewHolder::showIn(const Image& image, const QImage& current) {
    // Fetched before the old view is touched, so if this throws the earlier picture stays.
    QQuickItem* layer = image.liveLayer().require();
    if (view_) {
        view_->setVisible(false);
        view_->deleteLater();
    }
    view_ = new LiveView(layer);
    view_->setFrame(current);
}

void LiveViewHolder::setFrame(const QImage& frame) {
    if (view_)
        view_->setFrame(frame);
}

// ---- Device camera ----------------------------------------------------------------------------

namespace {

// Gives a null device when the machine has no camera at all.
QCameraDevice rearOrDefaultCamera() {
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    for (const QCameraDevice& d : inputs)
        if (d.position() == QCameraDevice::BackFace)
            return d;
    return QMediaDevices::defaultVideoInput();
}

// Distance is the sum of the width and height differences. For a request of 640 x 480, 640 x 360
// (120) beats 800 x 600 (280), and equal distances go to the higher frame rate. A device that
// lists no formats yields a null format.
QCameraFormat closestFormat(const QCameraDevice& device, int w, int h) {
    QCameraFormat best;
    long bestDistance = LONG_MAX;
    for (const QCameraFormat& f : device.videoFormats()) {
        const QSize r = f.resolution();
        const long distance = std::labs(static_cast<long>(r.width()) - w) +
                              std::labs(static_cast<long>(r.height()) - h);
        if (distance < bestDistance ||
            (distance == bestDistance && f.maxFrameRate() > best.maxFrameRate())) {
            best = f;
            bestDistance = distance;
        }
    }
    return best;
}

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
        // A null format is skipped, leaving the camera on its own default.
        if (!format.isNull())
            camera_->setCameraFormat(format);
        sink_ = std::make_unique<QVideoSink>();
        session_ = std::make_unique<QMediaCaptureSession>();
        session_->setCamera(camera_.get());
        session_->setVideoSink(sink_.get());
        // The sink is also the context object, so the handler runs in the sink's thread even if
        // the signal is emitted from another, and frame_ needs no lock.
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
        // Members are destroyed in reverse order, which would take view_ and frame_ down before
        // the session; the explicit reset ends it while both still exist.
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
    // Size of the last kept frame: 0 until the first one arrives, and unchanged after stop().
    int width() const override { return frame_.width(); }
    int height() const override { return frame_.height(); }
    int videoRotationAngle() const override { return rotation_; }
    bool videoVerticallyMirrored() const override { return mirrored_; }
    // Passes the kept frame so that a paused camera still shows its last picture in the new place.
    void showIn(const Image& image) override { view_.showIn(image, frame_.image()); }
    const std::vector<std::uint8_t>* centerSquare(int& side) override {
        return frame_.centerSquare(side);
    }
    std::string sourceDescription() const override { return "Камера"; }

private:
    // An invalid frame is ignored, and the previous picture, rotation and mirroring stay together
    // as one consistent set.
    void onFrame(const QVideoFrame& frame) {
        if (!frame.isValid())
            return;
        rotation_ = static_cast<int>(frame.rotationAngle());
        mirrored_ = frame.surfaceFormat().scanLineDirection() == QVideoFrameFormat::BottomToTop;
        frame_.set(frame.toImage());
        view_.setFrame(frame_.image());
    }

    std::unique_ptr<QCamera> camera_;
    std::unique_ptr<QVideoSink> sink_;
    std::unique_ptr<QMediaCaptureSession> session_;
    FrameStore frame_;
    LiveViewHolder view_;
    int rotation_ = 0;
    bool mirrored_ = false;
};

} // namespace

std::unique_ptr<QrCameraReader> makeDeviceCamera(const QrCameraSettings& settings) {
    return std::make_unique<DeviceCamera>(settings);
}

} // namespace qr

// Any source text other than empty or "camera" goes to the image source.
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
