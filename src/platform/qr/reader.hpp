#pragma once

// The QR camera reader the scanner runs on. Two frame sources stand behind this one interface:
// the device camera (camera/, a module loaded at the first scan) and a sequence of image files
// (image_source.hpp), for machines without a camera, for the demo and for tests.

#include "platform/ui.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace fb {

class QrCameraReader {
public:
    virtual ~QrCameraReader() = default;

    virtual void play() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    // Size of the current frame in pixels; 0 before the first frame.
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Rotation of the video in degrees, and whether it arrives mirrored vertically.
    virtual int videoRotationAngle() const = 0;
    virtual bool videoVerticallyMirrored() const = 0;
    // Shows the live picture in the image item (in its live layer), fitted whole into it with
    // its aspect kept and centred.
    virtual void showIn(const Image& image) = 0;
    // The centre square of the current frame as RGBA (alpha 255): side
    // s = floor(2 * min(w, h) / 3) at ((w - s) / 2, (h - s) / 2). Null before frames larger than
    // 100 x 100 arrive. The buffer is reused by the next call.
    virtual const std::vector<std::uint8_t>* centerSquare(int& side) = 0;
    // The same square as 8-bit grey, one byte per pixel, which is what the decoder reads.
    // Readers that know their frame's layout convert row by row straight from it; this default
    // goes through centerSquare(). A reader whose video arrives mirrored vertically hands the
    // square flipped back, so the decoder sees the code as printed. Reused like centerSquare().
    virtual const std::vector<std::uint8_t>* centerSquareGrey(int& side);
    // What the picture comes from, in words for the player ("Камера", "Снимки кодов").
    virtual std::string sourceDescription() const = 0;
    // A source of several pictures lets the player move on to the next one at once.
    virtual bool canSkip() const { return false; }
    virtual void skip() {}
    // The lamp beside the lens, for dark corners; only where the camera has one.
    virtual bool hasTorch() const { return false; }
    virtual bool torchOn() const { return false; }
    virtual void setTorch(bool /*on*/) {}
    // Focusing on a chosen point, where the camera can. x and y run from 0 to 1 across the
    // picture as the camera takes it: (0, 0) is its top left, before the display rotation, and
    // a picture whose rows arrive bottom first is still counted the right way up. focusAt
    // returns whether the camera took the point.
    virtual bool supportsFocusPoint() const { return false; }
    virtual bool focusAt(double /*x*/, double /*y*/) { return false; }

private:
    std::vector<std::uint8_t> grey_; // the default centerSquareGrey's buffer
};

// What the scanner's reader reads from and at which size (see makeQrCameraReader).
struct QrCameraSettings {
    std::string source = "camera"; // "camera", or a path to an image file or a folder of images
    int requestedWidth = 640;
    int requestedHeight = 480;
    double imageSecondsPerFrame = 1.0; // how long the image source shows each picture
    // The image source goes on across scans: each scan starts at the picture after the one the
    // previous scan ended on. The first scan of a run starts at the first picture whose file
    // name contains imageFirst (or at the first picture when empty or none matches).
    std::string imageFirst;
};

} // namespace fb
