/*
 * Converts between screen pixels and world units and reports changes of position, size or view
 * through one callback, which runs after the new values are stored.
 */
#include "platform/view_camera.hpp"

#include <stdexcept>

namespace fb {

void ViewCamera::setPosition(Vec3 p) {
    position_ = p;
    notify();
}

void ViewCamera::moveTo(Vec2 p) {
    setPosition({p.x, p.y, position_.z});
}

void ViewCamera::moveBy(Vec2 d) {
    setPosition({position_.x + d.x, position_.y + d.y, position_.z});
}

void ViewCamera::setOrthographicSize(double size) {
    size_ = size;
    notify();
}

// Size and pixel height must be above zero for the conversions. A height of 960 and size 240 give
// 960 / 480 = 2 pixels per unit, so 100 pixels right of centre is 50 units.
double ViewCamera::pixelsPerUnit() const {
    return pixelHeight_ / (2 * size_);
}

Vec3 ViewCamera::screenToWorld(Vec3 s) const {
    const double upp = 1.0 / pixelsPerUnit();
    return {position_.x + (s.x - pixelWidth_ / 2) * upp,
            position_.y + (s.y - pixelHeight_ / 2) * upp, position_.z + s.z};
}

Vec3 ViewCamera::worldToScreen(Vec3 w) const {
    const double ppu = pixelsPerUnit();
    return {pixelWidth_ / 2 + (w.x - position_.x) * ppu,
            pixelHeight_ / 2 + (w.y - position_.y) * ppu, w.z - position_.z};
}

void ViewCamera::setPixelSize(double width, double height) {
    pixelWidth_ = width;
    pixelHeight_ = height;
    notify();
}

void ViewCamera::notify() {
    if (changed_)
        changed_();
}

} // namespace fb
