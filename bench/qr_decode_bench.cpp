// What one scanner frame costs: the centre-square crop of a 640 x 480 frame plus its decode, with
// a code in view and without, on the demo writer's frames and on a noisy frame. Two baselines
// run on the same crops in the same binary: ZBar with only its QR reader on, and zxing with the
// hints it ships with (every format, try-harder, try-rotate) on the RGBA square.
//
// Names: BM_Qr/<frame>/<decoder>; scripts/bench.sh divides ours by each baseline.

// zbar.h first: zxing's error macros would rename its exception classes.
#include <zbar.h>

#define ZX_USE_UTF8
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>

#include "platform/camera/qr_camera.hpp"
#include "platform/qr/decoder.hpp"
#include "platform/qr/writer.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Frame {
    std::string name;
    std::string file;
    std::optional<std::string> expected;
};

QImage noisy(unsigned seed) {
    QImage img(640, 480, QImage::Format_RGB32);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> grey(60, 220);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int g = grey(rng);
            line[x] = qRgb(g, g, g);
        }
    }
    return img;
}

std::vector<Frame>& frames() {
    static QTemporaryDir dir;
    static std::vector<Frame> all = [] {
        std::vector<Frame> out;
        const auto save = [&](const QImage& img, const std::string& name) {
            const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
            if (!img.save(QString::fromStdString(path)))
                throw std::runtime_error("cannot write benchmark frame " + path);
            return path;
        };
        // The demo writer's frame: the code where a held-up prop sits.
        const auto paths = fb::writeQrFrames({{"bench", "p001234"}}, dir.path().toStdString());
        out.push_back({"bench_code", paths.at(0), "p001234"});
        // A cluttered scene without a code: blocks of random grey, like a room at low light.
        QImage scene(640, 480, QImage::Format_RGB32);
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> grey(30, 220);
        QPainter p(&scene);
        for (int y = 0; y < 480; y += 8)
            for (int x = 0; x < 640; x += 8) {
                const int g = grey(rng);
                p.fillRect(x, y, 8, 8, QColor(g, g, g));
            }
        p.end();
        out.push_back({"bench_nocode", save(scene, "scene.png"), std::nullopt});
        // Sensor noise on every pixel, with and without a code in the middle.
        QImage withCode = noisy(5);
        const std::string codePath = dir.filePath("code.png").toStdString();
        fb::writeQrPng("l000042", codePath, 220);
        QPainter(&withCode).drawImage(QPoint(320 - 110, 240 - 110),
                                      QImage(QString::fromStdString(codePath)));
        out.push_back({"noisy_code", save(withCode, "noisy-code.png"), "l000042"});
        out.push_back({"noisy_nocode", save(noisy(9), "noisy.png"), std::nullopt});
        return out;
    }();
    return all;
}

std::unique_ptr<fb::QrCameraReader> playing(const std::string& file) {
    fb::QrCameraSettings s;
    s.source = file;
    auto reader = fb::makeQrCameraReader(s);
    reader->play();
    if (!reader->isPlaying() || reader->width() != 640 || reader->height() != 480)
        throw std::runtime_error("benchmark frame did not load: " + file);
    return reader;
}

void check(benchmark::State& state, const std::optional<std::string>& got, const Frame& f) {
    if (got != f.expected)
        state.SkipWithError(("unexpected decode result on " + f.name).c_str());
}

// The scanner's own path: grey square straight from the frame, our decoder.
void ours(benchmark::State& state, const Frame& f) {
    auto reader = playing(f.file);
    const fb::QrDecoder decoder;
    for (auto _ : state) {
        int side = 0;
        const auto* grey = reader->centerSquareGrey(side);
        auto text = decoder.decodeGrey(grey->data(), side, side);
        check(state, text, f);
        benchmark::DoNotOptimize(text);
    }
}

// zxing as it ships: default hints on the RGBA square.
void zxingDefaults(benchmark::State& state, const Frame& f) {
    auto reader = playing(f.file);
    const ZXing::DecodeHints hints;
    for (auto _ : state) {
        int side = 0;
        const auto* rgba = reader->centerSquare(side);
        const ZXing::ImageView view(rgba->data(), side, side, ZXing::ImageFormat::RGBX);
        const ZXing::Result r = ZXing::ReadBarcode(view, hints);
        std::optional<std::string> text;
        if (r.isValid())
            text = r.text();
        check(state, text, f);
        benchmark::DoNotOptimize(text);
    }
}

// ZBar with only its QR reader, on the same grey square.
void zbarQr(benchmark::State& state, const Frame& f) {
    auto reader = playing(f.file);
    zbar::ImageScanner scanner;
    scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    for (auto _ : state) {
        int side = 0;
        const auto* grey = reader->centerSquareGrey(side);
        // Wraps the reader's buffer; zbar's C++ image frees nothing it was handed.
        zbar::Image image(static_cast<unsigned>(side), static_cast<unsigned>(side), "Y800",
                          grey->data(), grey->size());
        std::optional<std::string> text;
        if (scanner.scan(image) > 0)
            text = image.symbol_begin()->get_data();
        check(state, text, f);
        benchmark::DoNotOptimize(text);
    }
}

// The crop alone, RGBA (what the scanner's callers may still ask for) and grey.
void BM_QrCropRgba(benchmark::State& state) {
    auto reader = playing(frames().at(0).file);
    for (auto _ : state) {
        int side = 0;
        benchmark::DoNotOptimize(reader->centerSquare(side));
    }
}
void BM_QrCropGrey(benchmark::State& state) {
    auto reader = playing(frames().at(0).file);
    for (auto _ : state) {
        int side = 0;
        benchmark::DoNotOptimize(reader->centerSquareGrey(side));
    }
}
BENCHMARK(BM_QrCropRgba)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QrCropGrey)->Unit(benchmark::kMicrosecond);

void registerAll() {
    for (std::size_t i = 0; i < frames().size(); ++i) {
        const Frame& f = frames()[i];
        benchmark::RegisterBenchmark(("BM_Qr/" + f.name + "/ours").c_str(),
                                     [i](benchmark::State& s) { ours(s, frames()[i]); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_Qr/" + f.name + "/zbar").c_str(),
                                     [i](benchmark::State& s) { zbarQr(s, frames()[i]); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_Qr/" + f.name + "/zxing_defaults").c_str(),
                                     [i](benchmark::State& s) { zxingDefaults(s, frames()[i]); })
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char** argv) {
    // The frames are drawn with QPainter (text needs a GUI application); no window is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
