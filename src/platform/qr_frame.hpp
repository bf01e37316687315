#pragma once

// Pieces shared by the two frame sources of the QR reader: the kept frame with its centre-square
// crop, and the item that shows the live picture.

#include "platform/qr.hpp"

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>

#include <cstdint>
#include <memory>
#include <vector>

namespace fb::qr {

// The current frame and the one buffer its centre square is copied into.
class FrameStore {
public:
    // Keeps the picture, converted once to a layout the crop copies without conversion.
    void set(const QImage& frame);
    const QImage& image() const { return image_; }
    int width() const { return image_.width(); }
    int height() const { return image_.height(); }
    const std::vector<std::uint8_t>* centerSquare(int& side);

private:
    QImage image_;
    std::vector<std::uint8_t> buffer_;
};

// Paints the latest frame, fitted into its parent (the image's live layer) keeping its aspect.
// QPainter based so the software scene graph shows it too.
class LiveView : public QQuickPaintedItem {
public:
    explicit LiveView(QQuickItem* parent);
    void setFrame(const QImage& frame);
    void paint(QPainter* painter) override;

private:
    void fitParent();
    QImage frame_;
};

// Owns at most one live view; showIn replaces the earlier one.
class LiveViewHolder {
public:
    ~LiveViewHolder();
    void showIn(const Image& image, const QImage& current);
    void setFrame(const QImage& frame);

private:
    QPointer<LiveView> view_;
};

std::unique_ptr<QrCameraReader> makeImageSource(const QrCameraSettings& settings);
std::unique_ptr<QrCameraReader> makeDeviceCamera(const QrCameraSettings& settings);

} // namespace fb::qr
