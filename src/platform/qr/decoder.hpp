#pragma once

// The QR decoder (zxing) and its worker thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fb {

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

} // namespace fb
