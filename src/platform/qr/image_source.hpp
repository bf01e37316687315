#pragma once

// The reader that shows a sequence of image files instead of a camera: for machines without a
// camera, for the demo and for tests.

#include "platform/qr/reader.hpp"

#include <memory>

namespace fb::qr {

// Reads settings.source (an image file or a folder of images) at settings.imageSecondsPerFrame.
std::unique_ptr<QrCameraReader> makeImageSource(const QrCameraSettings& settings);

} // namespace fb::qr
