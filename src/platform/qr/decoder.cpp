/*
 * Looks for a code in a pixel buffer with ZXing, either directly or on a worker thread. RGBA input
 * is reduced to grey first, so both input kinds end in the same ZXing call. The asynchronous side
 * has one job slot: enqueue() fills it under the mutex, run() empties it, and deliver() posts the
 * outcome to the receiver's thread, where the busy flag is cleared before the callback runs. That
 * flag has no lock, so starting and polling belong on that thread.
 */
#define ZX_USE_UTF8
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>

#include "common/handler_errors.hpp"
#include "platform/log.hpp"
#include "platform/qr/decoder.hpp"

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace fb {

namespace {

ZXing::DecodeHints frameHints() {
    ZXing::DecodeHints hints; // every format
    // A phone frame is upright and a QR finder is rotation-free: try-rotate only re-reads 1D
    // codes turned on their side and try-harder only scans more rows for 1D codes; together they
    // cost several times the whole QR search on a frame without a code.
    hints.setTryHarder(false).setTryRotate(false);
    return hints;
}

} // namespace

void rgbaToGrey(const std::uint8_t* rgba, int width, int height, std::vector<std::uint8_t>& out) {
    // Widened before multiplying, so the product is not limited to int; both sizes must already be
    // non-negative.
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    out.resize(n);
    std::uint8_t* dst = out.data();
    for (std::size_t i = 0; i < n; ++i, rgba += 4)
        dst[i] = qrLuma(rgba[0], rgba[1], rgba[2]);
}

std::optional<std::string> QrDecoder::decode(const std::uint8_t* rgba, int width,
                                             int height) const {
    if (rgba == nullptr || width <= 0 || height <= 0)
        return std::nullopt;
    std::vector<std::uint8_t> grey;
    rgbaToGrey(rgba, width, height, grey);
    return decodeGrey(grey.data(), width, height);
}

std::optional<std::string> QrDecoder::decodeGrey(const std::uint8_t* grey, int width,
                                                 int height) const {
    if (grey == nullptr || width <= 0 || height <= 0)
        return std::nullopt;
    static const ZXing::DecodeHints hints = frameHints();
    // The view only points at the pixels, with rows packed at width bytes, so grey must outlive
    // the ReadBarcode call.
    const ZXing::ImageView view(grey, width, height, ZXing::ImageFormat::Lum);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (result.isValid())
        return result.text();
    return std::nullopt;
}

// The worker thread waits for one job at a time. Results go back through a QObject that lives
// in the thread that made the decoder; once the decoder is gone, `alive` is false and the
// receiver deleted, so a late result is dropped.
struct AsyncQrDecoder::Impl {
    struct Job {
        std::vector<std::uint8_t> pixels;
        bool grey = false;
        int width = 0;
        int height = 0;
        Result done;
    };

    QObject receiver;
    // Queued results hold their own reference, so the flag can be tested before anything in Impl
    // is touched.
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
                // Tested before the job, so a job still waiting at shutdown is dropped without its
                // callback.
                if (quit)
                    return;
                current = std::move(*job);
                // Moving out leaves the optional engaged; without the reset the next wait would
                // return at once with an emptied job.
                job.reset();
            }
            std::optional<std::string> text;
            // An exception leaving the thread function would end the process. Caught here, it
            // leaves text empty and deliver() still runs, so busy gets cleared.
            try {
                text = current.grey ? decoder.decodeGrey(current.pixels.data(), current.width,
                                                         current.height)
                                    : decoder.decode(current.pixels.data(), current.width,
                                                     current.height);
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
                // Cleared before the callback, so done can start the next decode itself.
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
        // Set under the mutex so the worker cannot miss it between testing its condition and going
        // to sleep.
        impl_->quit = true;
    }
    impl_->wake.notify_all();
    // Waits out a decode in progress; the worker uses a raw Impl pointer, so it must finish before
    // impl_ is released.
    impl_->worker.join();
}

void AsyncQrDecoder::start(const std::vector<std::uint8_t>& rgba, int width, int height,
                           Result done) {
    enqueue(rgba, false, width, height, std::move(done));
}

void AsyncQrDecoder::startGrey(const std::vector<std::uint8_t>& grey, int width, int height,
                               Result done) {
    enqueue(grey, true, width, height, std::move(done));
}

void AsyncQrDecoder::enqueue(const std::vector<std::uint8_t>& pixels, bool grey, int width,
                             int height, Result done) {
    if (impl_->busy)
        throw std::logic_error("a QR decode is already in flight");
    const std::size_t bytes = grey ? 1 : 4;
    // A 640 x 480 frame needs 307200 bytes in grey and 1228800 in RGBA; a larger buffer passes.
    // Both checks throw before any state changes.
    if (width <= 0 || height <= 0 ||
        pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * bytes)
        throw std::invalid_argument("QR decode: pixel buffer smaller than width x height");
    Impl::Job job{pixels, grey, width, height, std::move(done)};
    {
        std::lock_guard lock(impl_->mutex);
        impl_->job = std::move(job);
    }
    // The worker may already have the job, but its result is queued to this thread and cannot
    // clear the flag before it is set.
    impl_->busy = true;
    impl_->wake.notify_one();
}

bool AsyncQrDecoder::busy() const {
    return impl_->busy;
}

} // namespace fb
