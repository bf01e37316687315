/*
 * Makes the default grey square from a reader's RGBA one, undoing a vertical mirror, in a buffer
 * the reader keeps.
 */
#include "platform/qr/reader.hpp"

#include "platform/qr/decoder.hpp"

#include <algorithm>

namespace fb {

const std::vector<std::uint8_t>* QrCameraReader::centerSquareGrey(int& side) {
    const std::vector<std::uint8_t>* rgba = centerSquare(side);
    if (rgba == nullptr)
        return nullptr;
    rgbaToGrey(rgba->data(), side, side, grey_);
    if (videoVerticallyMirrored()) {
        const std::size_t row = static_cast<std::size_t>(side);
        // Rows swap pairwise, moving inward: with side 5, 0 and 4, then 1 and 3, while 2 stays.
        for (int top = 0, bottom = side - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(grey_.begin() + static_cast<std::ptrdiff_t>(top * row),
                             grey_.begin() + static_cast<std::ptrdiff_t>((top + 1) * row),
                             grey_.begin() + static_cast<std::ptrdiff_t>(bottom * row));
    }
    return &grey_;
}

} // namespace fb
