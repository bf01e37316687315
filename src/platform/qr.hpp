#pragma once

// The QR camera reader and decoder the scanner runs on. Two frame sources stand behind one
// interface: the device camera (Qt Multimedia) and a sequence of image files, for machines
// without a camera, for the demo and for tests.

#include "platform/ui.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
std::unique_ptr<QrCameraReader> makeQrCameraReader(const QrCameraSettings& settings);

// Camera permission: asked once; platforms without a permission model grant it.
class CameraPermission {
public:
    static void request();
    static bool granted();
};

// zxing with its default set of formats, tuned for an upright phone frame: no try-harder, no
// rotation pass (QR finder patterns are found at any angle). zxing 1.4 cannot read a mirrored
// QR code; the reader of a mirrored camera flips its grey square back (centerSquareGrey).
// Thread-safe: decode() may run on any thread.
class QrDecoder {
public:
    // The text of a code found in the RGBA pixels, or nothing. Converts to grey once.
    std::optional<std::string> decode(const std::uint8_t* rgba, int width, int height) const;
    // The same on 8-bit grey pixels (one byte each, rows packed).
    std::optional<std::string> decodeGrey(const std::uint8_t* grey, int width, int height) const;
};

// Luma of one pixel (ITU-R 601 weights in 8-bit fixed point: the sum fits 16 bits, so pixel
// loops run on 16-bit lanes).
inline std::uint8_t qrLuma(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint8_t>(
        static_cast<std::uint16_t>(77u * r + 150u * g + 29u * b + 128u) >> 8);
}

// RGBA (4 bytes a pixel) to grey, pixels x rows, into out (resized).
void rgbaToGrey(const std::uint8_t* rgba, int width, int height, std::vector<std::uint8_t>& out);

// Runs one decode at a time on a worker thread and hands the result to the main thread.
class AsyncQrDecoder {
public:
    AsyncQrDecoder();
    ~AsyncQrDecoder();
    AsyncQrDecoder(const AsyncQrDecoder&) = delete;
    AsyncQrDecoder& operator=(const AsyncQrDecoder&) = delete;

    using Result = std::function<void(const std::optional<std::string>&)>;
    // Copies the pixels and decodes them off the main thread; done runs on the main thread.
    // Throws std::logic_error when a decode is already in flight.
    void start(const std::vector<std::uint8_t>& rgba, int width, int height, Result done);
    // The same for grey pixels (one byte each), as centerSquareGrey() gives them.
    void startGrey(const std::vector<std::uint8_t>& grey, int width, int height, Result done);
    bool busy() const;

private:
    void enqueue(const std::vector<std::uint8_t>& pixels, bool grey, int width, int height,
                 Result done);
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// Printable codes for the demo world and for tests (zxing's writer, saved as PNG).
struct QrSheetEntry {
    std::string label;   // printed under the code and used in the file name
    std::string payload; // the code's text (UTF-8)
};

// One QR code of the text as a square PNG of pixels x pixels (quiet zone included).
// Throws std::runtime_error when the code cannot be made or the file not written.
void writeQrPng(const std::string& text, const std::string& path, int pixels);

// One 640 x 480 picture per entry in folder, the code in the middle of the frame where the
// scanner's centre square sees it and the label in a corner, named "NN-<label>.png" in list
// order so the image source shows them in that order. Creates the folder; returns the paths.
std::vector<std::string> writeQrFrames(const std::vector<QrSheetEntry>& entries,
                                       const std::string& folder);

// One printable page (PNG) with every code of the list, each with its label under it.
void writeQrSheet(const std::vector<QrSheetEntry>& entries, const std::string& path,
                  int codePixels = 300);

} // namespace fb
