#pragma once

// The scanner's QR reader as the screens make it: the device camera, loaded as a module at the
// first scan so that Qt Multimedia stays out of start-up, or the image source when the settings
// name a file or folder; the camera permission and the tap area over the live picture.

#include "platform/qr/reader.hpp"
#include "platform/ui.hpp"

#include <functional>
#include <memory>

namespace fb {

// The area over the live picture that takes the player's taps: an item with a `clicked()`
// signal and `tapX` and `tapY` properties (the tap in the item's own pixels, y down, set before
// the signal).
class TapArea : public Item {
public:
    TapArea() = default;
    explicit TapArea(QQuickItem* item);
    explicit TapArea(const Item& item) : TapArea(item.raw()) {}

    // The handler gets the tap relative to the area's centre, y up, in the area's units.
    [[nodiscard]] Subscription onTap(std::function<void(Vec2)> handler) const;
};

// Makes the reader the scanner uses: the rear camera (or the default one) at a requested
// 640 x 480, or the image source when source names a file or folder.
std::unique_ptr<QrCameraReader> makeQrCameraReader(const QrCameraSettings& settings);

// Camera permission: asked once; platforms without a permission model grant it.
class CameraPermission {
public:
    static void request();
    static bool granted();
};

namespace qr {
// The device camera from the camera module; a reader that never plays when the module does not
// load.
std::unique_ptr<QrCameraReader> makeDeviceCamera(const QrCameraSettings& settings);
} // namespace qr

} // namespace fb
