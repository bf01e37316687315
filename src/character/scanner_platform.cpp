#include "character/scanner.hpp"
#include "common/tr.hpp"

// Kept apart from the scanner so that code handing in its own camera and decoder does not need
// the device side linked in.

namespace fb {

ScannerPlatform defaultScannerPlatform(const QrCameraSettings& settings) {
    ScannerPlatform p;
    p.makeReader = [settings] { return makeQrCameraReader(settings); };
    p.makeDecoder = [] {
        auto worker = std::make_shared<AsyncQrDecoder>();
        return ScannerPlatform::Decode([worker](const std::vector<std::uint8_t>& grey, int width,
                                                int height, ScannerPlatform::DecodeDone done) {
            worker->startGrey(grey, width, height, std::move(done));
        });
    };
    p.requestPermission = [] { CameraPermission::request(); };
    p.permissionGranted = [] { return CameraPermission::granted(); };
    p.sourceName = settings.source == "camera" ? trc("Scanner", "Камера")
                                               : trc("Scanner", "Снимки кодов вместо камеры");
    return p;
}

} // namespace fb
