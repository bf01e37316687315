#pragma once

// A camera and a decoder the tests control: frames of a chosen size, and decode results
// handed back when the test says so.

#include "character/scanner.hpp"

#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fb::test {

struct FakeCameraState {
    bool playsOnStart = true;
    bool playing = false;
    int width = 640;
    int height = 480;
    int rotation = 0;
    bool mirrored = false;
    int readersMade = 0;
    int stops = 0;
    bool skippable = false; // a source of several pictures
    int skips = 0;
    std::vector<std::string> shownIn; // names of the images given the live picture
    std::vector<std::uint8_t> pixels;
    std::uint8_t level = 255; // grey level of every pixel of the picture
    bool hasTorch = false;
    bool torchOn = false;
    bool focusPoint = false;     // focuses on a chosen point
    bool takesFocus = true;      // and takes the points it is asked for
    std::vector<Vec2> focusedAt; // every point it was asked to focus on
};

class FakeCamera : public QrCameraReader {
public:
    explicit FakeCamera(std::shared_ptr<FakeCameraState> s) : s_(std::move(s)) {}
    void play() override { s_->playing = s_->playsOnStart; }
    void stop() override {
        s_->playing = false;
        ++s_->stops;
    }
    bool isPlaying() const override { return s_->playing; }
    int width() const override { return s_->width; }
    int height() const override { return s_->height; }
    int videoRotationAngle() const override { return s_->rotation; }
    bool videoVerticallyMirrored() const override { return s_->mirrored; }
    void showIn(const Image& image) override { s_->shownIn.push_back(image.name()); }
    const std::vector<std::uint8_t>* centerSquare(int& side) override {
        if (s_->width <= 100 || s_->height <= 100)
            return nullptr;
        side = 2 * std::min(s_->width, s_->height) / 3;
        s_->pixels.assign(static_cast<std::size_t>(side) * side * 4, s_->level);
        return &s_->pixels;
    }
    std::string sourceDescription() const override { return "Тестовая камера"; }
    bool hasTorch() const override { return s_->hasTorch; }
    bool torchOn() const override { return s_->torchOn; }
    void setTorch(bool on) override { s_->torchOn = s_->hasTorch && on; }
    bool supportsFocusPoint() const override { return s_->focusPoint; }
    bool focusAt(double x, double y) override {
        s_->focusedAt.push_back(Vec2{x, y});
        return s_->focusPoint && s_->takesFocus;
    }
    bool canSkip() const override { return s_->skippable; }
    void skip() override { ++s_->skips; }

private:
    std::shared_ptr<FakeCameraState> s_;
};

struct FakeDecoderState {
    struct Job {
        int width = 0;
        int height = 0;
        ScannerPlatform::DecodeDone done;
    };
    std::deque<Job> pending;
    int started = 0;
    std::optional<std::string> failWith; // starting a decode throws this

    // Hands the oldest decode its result, as the worker would on the main thread.
    void deliver(const std::optional<std::string>& text) {
        if (pending.empty())
            throw std::logic_error("no decode in flight");
        Job j = std::move(pending.front());
        pending.pop_front();
        j.done(text);
    }
};

struct FakePlatform {
    std::shared_ptr<FakeCameraState> camera = std::make_shared<FakeCameraState>();
    std::shared_ptr<FakeDecoderState> decoder = std::make_shared<FakeDecoderState>();
    bool granted = true;
    int permissionRequests = 0;

    ScannerPlatform make() {
        ScannerPlatform p;
        auto cam = camera;
        p.makeReader = [cam] {
            ++cam->readersMade;
            return std::make_unique<FakeCamera>(cam);
        };
        auto dec = decoder;
        p.makeDecoder = [dec] {
            return ScannerPlatform::Decode([dec](const std::vector<std::uint8_t>&, int w, int h,
                                                 ScannerPlatform::DecodeDone done) {
                if (dec->failWith)
                    throw std::runtime_error(*dec->failWith);
                ++dec->started;
                dec->pending.push_back({w, h, std::move(done)});
            });
        };
        p.requestPermission = [this] { ++permissionRequests; };
        p.permissionGranted = [this] { return granted; };
        return p;
    }
};

} // namespace fb::test
