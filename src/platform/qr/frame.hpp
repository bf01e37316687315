#pragma once

// Pieces shared by the two frame sources of the QR reader: the kept frame with its centre-square
// crop, and the item that shows the live picture.

#include "platform/qr/reader.hpp"
#include "platform/ui.hpp"

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>

#include <cstdint>
#include <vector>

namespace fb::qr {

// The current frame and the one buffer its centre square is copied into.
class FrameStore {
public:
    // Keeps the picture, converted once to a layout the crop reads directly. mirrored: the
    // picture arrives flipped vertically; the grey square is handed back flipped again.
    void set(const QImage& frame, bool mirrored = false);
    const QImage& image() const { return image_; }
    int width() const { return image_.width(); }
    int height() const { return image_.height(); }
    const std::vector<std::uint8_t>* centerSquare(int& side);
    const std::vector<std::uint8_t>* centerSquareGrey(int& side);

private:
    // Side and origin of the centre square; false while the frame is 100 pixels or less.
    bool square(int& side, int& x0, int& y0) const;

    QImage image_;
    bool mirrored_ = false;
    std::vector<std::uint8_t> buffer_;
    std::vector<std::uint8_t> grey_;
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

} // namespace fb::qr
