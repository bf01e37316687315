#define ZX_USE_UTF8
#include <ZXing/BarcodeFormat.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>

#include "common/handler_errors.hpp"
#include "platform/log.hpp"
#include "platform/qr.hpp"

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace fb {

std::optional<std::string> QrDecoder::decode(const std::uint8_t* rgba, int width,
                                             int height) const {
    if (rgba == nullptr || width <= 0 || height <= 0)
        return std::nullopt;
    // Bytes R, G, B, A in memory: zxing's RGBX layout (it ignores the fourth byte).
    const ZXing::ImageView view(rgba, width, height, ZXing::ImageFormat::RGBX);
    const ZXing::DecodeHints hints; // every format, tryHarder and tryRotate as zxing sets them
    ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (result.isValid())
        return result.text();
    // zxing 1.4 misses mirrored version-1 QR codes, which is what every seven-character game
    // code is. A code seen through film or in a mirrored video reads once the picture is
    // flipped back; the flip is a view with a negative row stride, no copy.
    const ZXing::ImageView flipped(rgba + static_cast<std::size_t>(height - 1) * width * 4, width,
                                   height, ZXing::ImageFormat::RGBX, -width * 4);
    ZXing::DecodeHints qrOnly;
    qrOnly.setFormats(ZXing::BarcodeFormat::QRCode).setTryRotate(false);
    result = ZXing::ReadBarcode(flipped, qrOnly);
    if (result.isValid())
        return result.text();
    return std::nullopt;
}

// The worker thread waits for one job at a time. Results go back through a QObject that lives
// in the thread that made the decoder; once the decoder is gone, `alive` is false and the
// receiver deleted, so a late result is dropped.
struct AsyncQrDecoder::Impl {
    struct Job {
        std::vector<std::uint8_t> rgba;
        int width = 0;
        int height = 0;
        Result done;
    };

    QObject receiver;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    bool busy = false; // main thread only: from start() until done has been called

    std::mutex mutex;
    std::condition_variable wake;
    std::optional<Job> job;
    bool quit = false;
    std::thread worker;

    void run() {
        QrDecoder decoder;
        for (;;) {
            Job current;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return quit || job.has_value(); });
                if (quit)
                    return;
                current = std::move(*job);
                job.reset();
            }
            std::optional<std::string> text;
            try {
                text = decoder.decode(current.rgba.data(), current.width, current.height);
            } catch (const std::exception& e) {
                log::warning(std::string("QR decode failed: ") + e.what());
            } catch (...) {
                log::warning("QR decode failed");
            }
            deliver(std::move(current.done), std::move(text));
        }
    }

    void deliver(Result done, std::optional<std::string> text) {
        QMetaObject::invokeMethod(
            &receiver,
            [this, guard = alive, done = std::move(done), text = std::move(text)] {
                if (!guard->load())
                    return;
                busy = false;
                if (done)
                    runGuarded("QR decode result", [&] { done(text); });
            },
            Qt::QueuedConnection);
    }
};

AsyncQrDecoder::AsyncQrDecoder() : impl_(std::make_shared<Impl>()) {
    Impl* impl = impl_.get();
    impl_->worker = std::thread([impl] { impl->run(); });
}

AsyncQrDecoder::~AsyncQrDecoder() {
    impl_->alive->store(false);
    {
        std::lock_guard lock(impl_->mutex);
        impl_->quit = true;
    }
    impl_->wake.notify_all();
    impl_->worker.join();
}

void AsyncQrDecoder::start(const std::vector<std::uint8_t>& rgba, int width, int height,
                           Result done) {
    if (impl_->busy)
        throw std::logic_error("a QR decode is already in flight");
    if (width <= 0 || height <= 0 ||
        rgba.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        throw std::invalid_argument("QR decode: pixel buffer smaller than width x height");
    Impl::Job job{rgba, width, height, std::move(done)};
    {
        std::lock_guard lock(impl_->mutex);
        impl_->job = std::move(job);
    }
    impl_->busy = true;
    impl_->wake.notify_one();
}

bool AsyncQrDecoder::busy() const {
    return impl_->busy;
}

} // namespace fb
