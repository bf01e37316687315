// What one scanner frame costs: the centre-square crop of a 640 x 480 frame plus its decode,
// with a code in view and without. The baseline is the same decode on the whole frame, which
// is what the scanner would pay without cropping.

#include "platform/qr.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Frames {
    QTemporaryDir dir;
    std::string withCode;
    std::string withoutCode;
};

Frames& frames() {
    static Frames f = [] {
        Frames out;
        // The demo writer's frame: a 640 x 480 picture with the code where a held-up prop sits.
        const auto paths = fb::writeQrFrames({{"bench", "p001234"}}, out.dir.path().toStdString());
        out.withCode = paths.at(0);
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
        out.withoutCode = out.dir.filePath("scene.png").toStdString();
        if (!scene.save(QString::fromStdString(out.withoutCode)))
            throw std::runtime_error("cannot write the benchmark scene");
        return out;
    }();
    return f;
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

// Per frame as the scanner does it: crop the centre square, decode it.
void centreSquare(benchmark::State& state, const std::string& file, bool expectCode) {
    auto reader = playing(file);
    const fb::QrDecoder decoder;
    for (auto _ : state) {
        int side = 0;
        const auto* pixels = reader->centerSquare(side);
        auto text = decoder.decode(pixels->data(), side, side);
        if (text.has_value() != expectCode)
            state.SkipWithError("unexpected decode result");
        benchmark::DoNotOptimize(text);
    }
}

// Baseline: the same decoder on the whole 640 x 480 frame (already RGBA, no crop).
void fullFrame(benchmark::State& state, const std::string& file, bool expectCode) {
    const QImage frame =
        QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGBX8888);
    const fb::QrDecoder decoder;
    for (auto _ : state) {
        auto text = decoder.decode(frame.constBits(), frame.width(), frame.height());
        if (text.has_value() != expectCode)
            state.SkipWithError("unexpected decode result");
        benchmark::DoNotOptimize(text);
    }
}

// The crop alone, to show how little of the per-frame cost it is.
void BM_CentreSquareCropOnly(benchmark::State& state) {
    auto reader = playing(frames().withCode);
    for (auto _ : state) {
        int side = 0;
        benchmark::DoNotOptimize(reader->centerSquare(side));
    }
}

void BM_CentreSquareDecode_CodeInView(benchmark::State& s) {
    centreSquare(s, frames().withCode, true);
}
void BM_CentreSquareDecode_NoCode(benchmark::State& s) {
    centreSquare(s, frames().withoutCode, false);
}
void BM_FullFrameDecodeBaseline_CodeInView(benchmark::State& s) {
    fullFrame(s, frames().withCode, true);
}
void BM_FullFrameDecodeBaseline_NoCode(benchmark::State& s) {
    fullFrame(s, frames().withoutCode, false);
}

BENCHMARK(BM_CentreSquareCropOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CentreSquareDecode_CodeInView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullFrameDecodeBaseline_CodeInView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CentreSquareDecode_NoCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullFrameDecodeBaseline_NoCode)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The frames are drawn with QPainter (text needs a GUI application); no window is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
