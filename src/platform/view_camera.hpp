#pragma once

// The orthographic camera over the world. Its position is the world point at the centre of the
// view; its orthographic size is half the view's height in world units, so at size
// = view height / 2 one world unit is one pixel. World y points up; screen pixels have their
// origin at the bottom left of the view. The camera drives the world item's transform.

#include "platform/geometry.hpp"

#include <functional>

namespace fb {

class ViewCamera {
public:
    Vec3 position() const { return position_; }
    void setPosition(Vec3 p);
    // Moves in x and y, keeping the depth. These two stand for moving the camera's 2D body.
    void moveTo(Vec2 p);
    void moveBy(Vec2 delta);

    double orthographicSize() const { return size_; }
    void setOrthographicSize(double size);

    // The view's size in pixels (logical pixels of the window).
    double pixelWidth() const { return pixelWidth_; }
    double pixelHeight() const { return pixelHeight_; }
    // World units per pixel is 2 * size / pixelHeight; this is its inverse.
    double pixelsPerUnit() const;

    // z of the result is the camera's depth plus the z of the screen point.
    Vec3 screenToWorld(Vec3 screen) const;
    Vec3 screenToWorld(Vec2 screen) const { return screenToWorld(Vec3{screen.x, screen.y, 0}); }
    // z of the result is the world point's distance in front of the camera.
    Vec3 worldToScreen(Vec3 world) const;

    // Engine side: the scene tells the camera the view's size and hears every change.
    void setPixelSize(double width, double height);
    void setChangedCallback(std::function<void()> cb) { changed_ = std::move(cb); }

private:
    void notify();

    Vec3 position_{0, 0, -10};
    double size_ = 480;
    double pixelWidth_ = 540;
    double pixelHeight_ = 960;
    std::function<void()> changed_;
};

} // namespace fb
