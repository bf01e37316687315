// The QR reader: generated codes through the image source and the worker-thread decoder, the
// centre-square crop, the image sequence, the live picture and the one-decode-at-a-time rule.

#include "platform/log.hpp"
#include "platform/camera/qr_camera.hpp"
#include "platform/qr/decoder.hpp"
#include "platform/qr/frame.hpp"
#include "platform/qr/writer.hpp"
#include "support/pump.hpp"
#include "support/ui_harness.hpp"

#include <QCameraDevice>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMediaDevices>
#include <QPainter>
#include <QTemporaryDir>
#include <QTransform>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace fb;

namespace {

// Pictures made in code are written to a temporary folder, played back through the image source
// and cut to their centre square, which a decoder then reads. The fixture holds what those steps
// share: the folder, one asynchronous decoder and a counter for file names. A reader has no frame
// before play(), and a result from the worker arrives once the test pumps the event loop, so the
// order is play, take the square, start the decode, pump. Tests that need no files build a frame
// store, a decoder or a stub reader directly.
class QrTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }

    // The counter gives each call a file of its own, code-1.png, code-2.png and so on, so a test
    // can make several codes without overwriting one. A picture that fails to load is recorded as
    // a failure, yet the null image is still returned and the test goes on.
    QImage code(const std::string& text, int pixels) {
        const std::string p = path("code-" + std::to_string(++codes) + ".png");
        writeQrPng(text, p, pixels);
        QImage img(QString::fromStdString(p));
        EXPECT_FALSE(img.isNull());
        return img;
    }

    // The extension in the name chooses the file format, and a name used twice replaces the
    // earlier picture.
    std::string save(const QImage& img, const std::string& name) const {
        const std::string p = path(name);
        EXPECT_TRUE(img.save(QString::fromStdString(p)));
        return p;
    }

    static std::unique_ptr<QrCameraReader> source(const std::string& where, double seconds = 1.0) {
        QrCameraSettings s;
        s.source = where;
        s.imageSecondsPerFrame = seconds;
        return makeQrCameraReader(s);
    }

    // Plays the picture through the image source and decodes its centre square on the worker.
    std::optional<std::string> readThroughSource(const std::string& file) {
        // The reader is a local that lives until this method returns, so the pixels it handed out
        // outlast the wait for the result below.
        auto reader = source(file);
        reader->play();
        EXPECT_TRUE(reader->isPlaying());
        int side = 0;
        const auto* pixels = reader->centerSquare(side);
        if (pixels == nullptr) {
            // The recorded failure matters for cases that expect nullopt: without it a missing
            // square would look the same as a picture with no code in it.
            ADD_FAILURE() << "no centre square for " << file;
            return std::nullopt;
        }
        // A separate flag is needed because nullopt is a valid outcome. Waiting for result to be
        // filled would time out on a picture without a code.
        bool delivered = false;
        std::optional<std::string> result;
        decoder.start(*pixels, side, side, [&](const std::optional<std::string>& r) {
            delivered = true;
            result = r;
        });
        // The worker's result is handed over on this thread by the event loop, so sleeping here
        // instead of pumping would never deliver it.
        EXPECT_TRUE(test::pumpUntil([&] { return delivered; }, 10000));
        return result;
    }

    QTemporaryDir dir;
    AsyncQrDecoder decoder;
    int codes = 0;
};

// The seed makes the picture repeatable from run to run. Greys stay within 90 to 230, both ends
// included, so the background has neither pure black nor pure white.
QImage noise(int w, int h, unsigned seed) {
    QImage img(w, h, QImage::Format_RGB32);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> grey(90, 230);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int g = grey(rng);
            img.setPixel(x, y, qRgb(g, g, g));
        }
    return img;
}

// Centres the code with white around it. A 280 pixel code in a 640x480 frame starts at (180, 100)
// and ends before (460, 380), inside the centre square that spans 160 to 480 across and 80 to 400
// down.
QImage onWhite(const QImage& code, int w, int h) {
    QImage frame(w, h, QImage::Format_RGB32);
    frame.fill(Qt::white);
    QPainter p(&frame);
    p.drawImage(QPoint((w - code.width()) / 2, (h - code.height()) / 2), code);
    return frame;
}

// Pixel colour from its coordinates, so a crop shows where it was taken from.
QImage coordinatePattern(int w, int h) {
    // Red and green take the low eight bits of x and y; blue packs the higher bits, x in its upper
    // half and y in its lower. Pixel (300, 80) becomes red 44, green 80, blue 16. This stays
    // unique while both coordinates are below 4096. The alpha of 200 is deliberate: the crop is
    // expected to come out with 255.
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgba(x & 255, y & 255, ((x >> 8) << 4) | (y >> 8), 200));
    return img;
}

// Checks that the crop's pixel (cx, cy) was taken from (x, y) of a coordinatePattern frame,
// undoing its packing. The buffer is row by row with four bytes a pixel: in a square of side 320,
// pixel (7, 3) starts at byte (3 * 320 + 7) * 4 = 3868.
void expectPixelFrom(const std::vector<std::uint8_t>& buf, int side, int cx, int cy, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(cy) * side + cx) * 4;
    EXPECT_EQ(buf[i + 0], x & 255) << cx << "," << cy;
    EXPECT_EQ(buf[i + 1], y & 255) << cx << "," << cy;
    EXPECT_EQ(buf[i + 2], ((x >> 8) << 4) | (y >> 8)) << cx << "," << cy;
    EXPECT_EQ(buf[i + 3], 255) << cx << "," << cy;
}

} // namespace

// ---- Decoding generated codes -----------------------------------------------------------------

TEST_F(QrTest, GeneratedCodesDecodeThroughImageSourceAndWorker) {
    struct Case {
        const char* name;
        // A function rather than a finished image, so the picture is made inside the loop, where
        // the trace with the case's name is active and a failure while making it is reported under
        // that name.
        std::function<QImage()> picture;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"upright", [&] { return onWhite(code("p001234", 280), 640, 480); }, "p001234"},
        {"utf8 text", [&] { return onWhite(code("Изучить a000002", 280), 640, 480); },
         "Изучить a000002"},
        {"rotated 90",
         [&] {
             // Turning the whole frame makes it 480x640 with the code still in the middle, so the
             // crop has to follow the shorter side, which is now the width.
             return onWhite(code("l000042", 280), 640, 480).transformed(QTransform().rotate(90));
         },
         "l000042"},
        {"small in a large noisy frame",
         [&] {
             QImage frame = noise(1280, 960, 7);
             QPainter p(&frame);
             const QImage c = code("i000777", 150);
             // The code sits 40 pixels right of and 30 above the frame's middle, so it need not be
             // exactly centred. The centre square of a 1280x960 frame has side 640, from (320,
             // 160), and still contains it.
             p.drawImage(QPoint(640 - c.width() / 2 + 40, 480 - c.height() / 2 - 30), c);
             return frame;
         },
         "i000777"},
        {"no code", [&] { return noise(640, 480, 11); }, std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = save(c.picture(), "frame-" + std::to_string(++n) + ".png");
        EXPECT_EQ(readThroughSource(file), c.expected);
    }
}

TEST_F(QrTest, CodeOutsideTheCentreSquareIsNotSeen) {
    // RGBX8888 stores red, green, blue and a filler byte in that order with no padding between
    // rows, so constBits() can go straight to decode() below. The code ends near x = 150, while
    // the centre square of this frame begins at x = 160.
    QImage frame(640, 480, QImage::Format_RGBX8888);
    frame.fill(Qt::white);
    QPainter(&frame).drawImage(QPoint(0, 0), code("p000001", 150));
    // The whole frame holds a readable code ...
    EXPECT_EQ(QrDecoder().decode(frame.constBits(), frame.width(), frame.height()), "p000001");
    // ... but the scanner only looks at the middle.
    EXPECT_EQ(readThroughSource(save(frame, "corner.png")), std::nullopt);
}

// A camera that reports its video mirrored vertically hands the decoder the square flipped
// back, so a code reads the way it was printed.
TEST_F(QrTest, MirroredCameraFrameIsFlippedBackBeforeDecoding) {
    const QImage mirrored = onWhite(code("a000002", 280), 640, 480).mirrored(false, true);
    qr::FrameStore store;
    store.set(mirrored, true);
    int side = 0;
    // The flip is applied to the grey square. The RGBA square of a mirrored frame keeps the rows
    // as they came, which the layout test below relies on.
    const auto* grey = store.centerSquareGrey(side);
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(QrDecoder().decodeGrey(grey->data(), side, side), "a000002");
}

TEST(QrDecoder, EmptyOrMissingPixelsGiveNothing) {
    // 16384 bytes, enough for 64x64 in RGBA and more than the 4096 that the grey calls describe. A
    // null pointer and a zero or negative size must give nullopt, the same answer as a blank
    // picture, rather than throw.
    const std::vector<std::uint8_t> white(64 * 64 * 4, 255);
    const QrDecoder d;
    EXPECT_EQ(d.decode(white.data(), 64, 64), std::nullopt);
    EXPECT_EQ(d.decode(nullptr, 64, 64), std::nullopt);
    EXPECT_EQ(d.decode(white.data(), 0, 64), std::nullopt);
    EXPECT_EQ(d.decodeGrey(white.data(), 64, 64), std::nullopt);
    EXPECT_EQ(d.decodeGrey(nullptr, 64, 64), std::nullopt);
    EXPECT_EQ(d.decodeGrey(white.data(), 64, -1), std::nullopt);
}

// The grey square is the luma of the RGBA square pixel for pixel, whatever layout the frame
// came in, and a mirrored frame's grey rows come out in reverse order.
TEST(QrFrameStore, GreySquareIsTheLumaOfTheRgbaSquareInEveryLayout) {
    for (const QImage::Format f : {QImage::Format_RGB32, QImage::Format_ARGB32,
                                   QImage::Format_ARGB32_Premultiplied, QImage::Format_RGBX8888,
                                   QImage::Format_RGBA8888, QImage::Format_Grayscale8}) {
        SCOPED_TRACE(static_cast<int>(f));
        // The odd width matters: a Grayscale8 row of 333 bytes is padded to 336 in a QImage, so
        // code that stepped by width instead of by the row's byte length would shear the square.
        QImage frame(333, 200, QImage::Format_RGB32);
        std::mt19937 rng(static_cast<unsigned>(f));
        std::uniform_int_distribution<int> byte(0, 255);
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                frame.setPixel(x, y, qRgb(byte(rng), byte(rng), byte(rng)));
        frame = frame.convertToFormat(f);
        for (const bool mirrored : {false, true}) {
            qr::FrameStore store;
            store.set(frame, mirrored);
            int side = 0, greySide = 0;
            // Copied out of the store, so the reference values stay put whatever the following
            // grey call does with the store's buffers.
            const std::vector<std::uint8_t> rgba = *store.centerSquare(side);
            const auto* grey = store.centerSquareGrey(greySide);
            ASSERT_NE(grey, nullptr);
            ASSERT_EQ(greySide, side);
            ASSERT_EQ(grey->size(), static_cast<std::size_t>(side * side));
            // Mismatches are counted and checked once, because a square of side 133 has 17689
            // pixels and a wrong layout would otherwise print a failure for nearly all of them.
            int wrong = 0;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    const std::size_t from = (static_cast<std::size_t>(y) * side + x) * 4;
                    // With side 133 and a mirrored frame, row 0 of the RGBA square is compared
                    // with row 132 of the grey one. Columns are not reversed.
                    const int row = mirrored ? side - 1 - y : y;
                    const std::uint8_t want = qrLuma(rgba[from], rgba[from + 1], rgba[from + 2]);
                    wrong += (*grey)[static_cast<std::size_t>(row) * side + x] != want;
                }
            EXPECT_EQ(wrong, 0) << (mirrored ? "mirrored" : "upright");
        }
    }
}

// Readers that only know RGBA get the grey square from the base class, flipped when mirrored.
TEST(QrCameraReader, DefaultGreySquareConvertsAndUnmirrors) {
    class Rgba final : public QrCameraReader {
    public:
        bool mirrored = false;
        // A member because centerSquare returns a pointer to it, which has to stay valid after the
        // call.
        std::vector<std::uint8_t> px;
        void play() override {}
        void stop() override {}
        bool isPlaying() const override { return true; }
        int width() const override { return 3; }
        int height() const override { return 3; }
        int videoRotationAngle() const override { return 0; }
        bool videoVerticallyMirrored() const override { return mirrored; }
        void showIn(const Image&) override {}
        const std::vector<std::uint8_t>* centerSquare(int& side) override {
            // The side differs from the reported width and height of 3, so the base class has to
            // take its size from this call and not from the frame.
            side = 2;
            px = {255, 255, 255, 255, 255, 255, 255, 255, // white row
                  0,   0,   0,   255, 255, 0,   0,   255}; // black, red
            return &px;
        }
        std::string sourceDescription() const override { return {}; }
    } reader;
    int side = 0;
    EXPECT_EQ(*reader.centerSquareGrey(side), (std::vector<std::uint8_t>{255, 255, 0, 77}));
    EXPECT_EQ(side, 2);
    reader.mirrored = true;
    // The two rows change places but black still comes before red. A half turn would have put 77
    // before 0.
    EXPECT_EQ(*reader.centerSquareGrey(side), (std::vector<std::uint8_t>{0, 77, 255, 255}));
}

// ---- Centre square ----------------------------------------------------------------------------

TEST_F(QrTest, CentreSquareGeometryAndReusedBuffer) {
    struct Case {
        int w, h, side, x0, y0;
    };
    // The side is two thirds of the shorter dimension, rounded down, and each offset is half of
    // what remains, also rounded down. For 333x200 that gives 400 / 3 = 133, then (333 - 133) / 2
    // = 100 and (200 - 133) / 2 = 33. The 101x101 case is the smallest square frame that yields
    // pixels.
    for (const Case c : {Case{640, 480, 320, 160, 80}, Case{480, 640, 320, 80, 160},
                         Case{101, 101, 67, 17, 17}, Case{333, 200, 133, 100, 33}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        auto reader = source(save(coordinatePattern(c.w, c.h), "pattern.png"));
        reader->play();
        ASSERT_EQ(reader->width(), c.w);
        ASSERT_EQ(reader->height(), c.h);
        int side = -1;
        const auto* first = reader->centerSquare(side);
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(side, c.side);
        ASSERT_EQ(first->size(), static_cast<std::size_t>(c.side * c.side * 4));
        const int last = c.side - 1;
        expectPixelFrom(*first, side, 0, 0, c.x0, c.y0);
        expectPixelFrom(*first, side, last, 0, c.x0 + last, c.y0);
        expectPixelFrom(*first, side, 0, last, c.x0, c.y0 + last);
        expectPixelFrom(*first, side, last, last, c.x0 + last, c.y0 + last);
        // An inner point with unequal coordinates, since swapped rows and columns could go
        // unnoticed at two of the corners.
        expectPixelFrom(*first, side, 7, 3, c.x0 + 7, c.y0 + 3);

        // A second call must return the same vector without reallocating it. A caller therefore
        // cannot hold an earlier square through this pointer while asking for a new one; it has to
        // copy.
        const std::uint8_t* storage = first->data();
        int again = 0;
        const auto* second = reader->centerSquare(again);
        EXPECT_EQ(second, first);
        EXPECT_EQ(second->data(), storage);
        EXPECT_EQ(again, side);
    }
}

TEST_F(QrTest, NoPixelsUntilFramesAreLargerThan100InBothDirections) {
    // 100 is the largest size refused, and one long side does not make up for a short one.
    for (const QSize size : {QSize(100, 100), QSize(100, 400), QSize(400, 100)}) {
        SCOPED_TRACE(size.width() * 1000 + size.height());
        auto reader = source(save(coordinatePattern(size.width(), size.height()), "small.png"));
        int side = -1;
        EXPECT_EQ(reader->centerSquare(side), nullptr); // before play: no frame at all
        EXPECT_EQ(reader->width(), 0);
        reader->play();
        EXPECT_TRUE(reader->isPlaying());
        EXPECT_EQ(reader->width(), size.width());
        // A playing reader with a known width may still have no pixels, so callers must test the
        // pointer. The refused call also sets the side to 0, replacing the -1 from above.
        EXPECT_EQ(reader->centerSquare(side), nullptr);
        EXPECT_EQ(side, 0);
    }
}

// ---- Image source -----------------------------------------------------------------------------

TEST_F(QrTest, FolderPlaysItsPicturesInNameOrderAndLoops) {
    QTemporaryDir folder;
    // The width identifies a picture later on. The format is passed explicitly because the .txt
    // name gives Qt no image format to choose.
    const auto put = [&](const char* name, int w) {
        ASSERT_TRUE(coordinatePattern(w, 120).save(folder.filePath(QString::fromLatin1(name)),
                                                   name[0] == 'c' ? "JPG" : "PNG"));
    };
    put("b.png", 200);
    put("a.png", 300);
    put("c.jpg", 400);
    put("Readme.png.txt", 500); // not a picture by its name
    ASSERT_TRUE(QFile(folder.filePath("broken.png")).open(QIODevice::WriteOnly)); // empty file

    auto reader = source(folder.path().toStdString(), 0.08);
    EXPECT_FALSE(reader->isPlaying());
    // Words for the player, never the folder's path.
    EXPECT_EQ(reader->sourceDescription(), "Снимки кодов вместо камеры");
    reader->play();
    ASSERT_TRUE(reader->isPlaying());
    EXPECT_EQ(reader->videoRotationAngle(), 0);
    EXPECT_FALSE(reader->videoVerticallyMirrored());

    // A width is noted when it differs from the last one, which works because neighbouring
    // pictures differ in width. Five entries cover one full round and the start of the second,
    // showing both the order and the loop.
    std::vector<int> widths{reader->width()};
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            if (reader->width() != widths.back())
                widths.push_back(reader->width());
            return widths.size() >= 5;
        },
        5000));
    EXPECT_EQ(widths, (std::vector<int>{300, 200, 400, 300, 200}));
    // Counted among the picture files: the broken one is skipped, not left out.
    EXPECT_EQ(reader->sourceDescription(), "Снимки кодов вместо камеры: 2 из 4");

    reader->stop();
    EXPECT_FALSE(reader->isPlaying());
    const int stoppedAt = reader->width();
    // 250 ms is about three periods of 80 ms, so a timer left running would have changed the
    // picture.
    test::pumpFor(250);
    EXPECT_EQ(reader->width(), stoppedAt);

    // The next scan of the run goes on after the picture the last one ended on.
    auto next = source(folder.path().toStdString(), 0.08);
    next->play();
    // The place in the folder outlives the reader object. The first one stopped on b.png, so a new
    // reader passes over broken.png to c.jpg, and the one after it wraps round to a.png.
    EXPECT_EQ(next->width(), 400);
    next->stop();
    auto again = source(folder.path().toStdString(), 0.08);
    again->play();
    EXPECT_EQ(again->width(), 300);
}

TEST_F(QrTest, SkipMovesOnToTheNextPictureAtOnce) {
    QTemporaryDir folder;
    for (const auto& [name, w] : {std::pair{"1.png", 200}, std::pair{"2.png", 300}})
        ASSERT_TRUE(coordinatePattern(w, 120).save(folder.filePath(QString::fromLatin1(name))));
    auto reader = source(folder.path().toStdString(), 60.0); // no picture changes by itself
    EXPECT_FALSE(reader->canSkip()); // not playing yet
    reader->play();
    ASSERT_TRUE(reader->canSkip());
    EXPECT_EQ(reader->width(), 200);
    reader->skip();
    // Checked without pumping in between: skip() changes the frame before it returns. The second
    // skip wraps from the last picture to the first.
    EXPECT_EQ(reader->width(), 300);
    reader->skip();
    EXPECT_EQ(reader->width(), 200);
    // One picture: nothing to skip to.
    auto single = source(folder.filePath("1.png").toStdString());
    single->play();
    EXPECT_FALSE(single->canSkip());
}

TEST_F(QrTest, FirstScanStartsAtTheNamedPicture) {
    QTemporaryDir folder;
    for (const auto& [name, w] : {std::pair{"01-player.png", 200}, std::pair{"02-lock.png", 300},
                                  std::pair{"03-artifact.png", 400}})
        ASSERT_TRUE(coordinatePattern(w, 120).save(folder.filePath(QString::fromLatin1(name))));
    QrCameraSettings s;
    s.source = folder.path().toStdString();
    // Matches a part of the file name, here 02-lock.png.
    s.imageFirst = "lock";
    auto reader = makeQrCameraReader(s);
    reader->play();
    EXPECT_EQ(reader->width(), 300);
    reader->stop();
    // Only the first scan: the next one goes on from where this one ended.
    auto next = makeQrCameraReader(s);
    next->play();
    // The settings still name the second picture, but the remembered place takes precedence once
    // the folder has been played.
    EXPECT_EQ(next->width(), 400);
}

TEST_F(QrTest, SourceWithoutPicturesDoesNotPlay) {
    QTemporaryDir empty;
    QFile text(QString::fromStdString(path("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    // An empty folder, a path that does not exist and a file that is no picture are treated alike:
    // play() returns normally and the reader just does not play.
    for (const std::string& where :
         {empty.path().toStdString(), path("missing"), path("notes.txt")}) {
        SCOPED_TRACE(where);
        auto reader = source(where);
        reader->play();
        EXPECT_FALSE(reader->isPlaying());
        int side = 0;
        EXPECT_EQ(reader->centerSquare(side), nullptr);
    }
}

// The device reader comes from the camera module, loaded at the first request; it looks for a
// camera and, finding none, reads nothing.
TEST(QrCamera, WithoutCameraTheDeviceReaderDoesNotPlay) {
    if (!QMediaDevices::videoInputs().isEmpty())
        GTEST_SKIP() << "this machine has a camera";
    // Has to exist before the reader is made, because the missing camera is logged while making
    // it.
    log::Capture logs;
    auto reader = makeQrCameraReader(QrCameraSettings{});
    EXPECT_TRUE(logs.contains("QR camera: no camera found")) << logs.all();
    // Tells a camera module that failed to load from one that loaded and found no device; both
    // would leave a reader that does not play.
    EXPECT_FALSE(logs.contains("does not load")) << logs.all();
    EXPECT_EQ(reader->sourceDescription(), "Камера");
    reader->play();
    EXPECT_FALSE(reader->isPlaying());
    EXPECT_EQ(reader->width(), 0);
    int side = 0;
    EXPECT_EQ(reader->centerSquare(side), nullptr);
    CameraPermission::request();
    EXPECT_TRUE(CameraPermission::granted());
}

TEST_F(QrTest, LivePictureShowsTheCurrentFrameInTheImageAndGoesWithTheReader) {
    test::UiHarness ui;
    auto& screen = ui.loadScreen("tests/platform/qml/Widgets.qml");
    ui.start();
    ui.lookAt(screen);
    auto picture = screen.find<Image>("Picture");

    QImage red(200, 150, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    auto reader = source(save(red, "red.png"));
    reader->play();
    reader->showIn(picture);
    ASSERT_EQ(picture.liveLayer().children().size(), 1u);
    ui.settle();
    // Taken once and used for both shots, so the same window pixel is compared with and without
    // the live picture.
    const Vec2 c = picture.windowCenter();
    QImage shot = ui.scene().grab();
    EXPECT_EQ(QColor(shot.pixel(static_cast<int>(c.x), static_cast<int>(c.y))).rgb(),
              QColor(255, 0, 0).rgb());

    // Destroying the reader is what takes the picture down. The settle that follows lets the scene
    // drop the child before the layer is checked and grabbed again.
    reader.reset();
    ui.settle();
    EXPECT_TRUE(picture.liveLayer().children().empty());
    shot = ui.scene().grab();
    EXPECT_NE(QColor(shot.pixel(static_cast<int>(c.x), static_cast<int>(c.y))).rgb(),
              QColor(255, 0, 0).rgb());
}

// ---- Worker thread ----------------------------------------------------------------------------

TEST_F(QrTest, OneDecodeAtATimeWithTheResultOnTheMainThread) {
    const QImage frame =
        onWhite(code("t000300", 280), 320, 320).convertToFormat(QImage::Format_RGBX8888);
    // 320 * 320 * 4 = 409600 bytes with no row padding, the exact size that start() checks for.
    const std::vector<std::uint8_t> pixels(frame.constBits(),
                                           frame.constBits() + frame.sizeInBytes());
    const auto mainThread = std::this_thread::get_id();
    int calls = 0;
    bool onMain = false;
    std::optional<std::string> got;
    const auto done = [&](const std::optional<std::string>& r) {
        ++calls;
        onMain = std::this_thread::get_id() == mainThread;
        got = r;
        // The decoder is free again by the time its result is handled.
        EXPECT_FALSE(decoder.busy());
    };

    EXPECT_FALSE(decoder.busy());
    decoder.start(pixels, 320, 320, done);
    // The event loop has not run since start(), so the result cannot have been handled yet. The
    // decoder must count as busy here however quickly the worker finishes, and a second start is
    // refused without disturbing the first.
    EXPECT_TRUE(decoder.busy());
    EXPECT_THROW(decoder.start(pixels, 320, 320, done), std::logic_error);
    EXPECT_EQ(calls, 0); // never inside start
    ASSERT_TRUE(test::pumpUntil([&] { return calls > 0; }, 10000));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(got, "t000300");
    test::pumpFor(50);
    EXPECT_EQ(calls, 1); // the rejected start left nothing behind

    // Free again: the next decode is accepted.
    decoder.start(pixels, 320, 320, done);
    ASSERT_TRUE(test::pumpUntil([&] { return calls == 2; }, 10000));
    // 321x320 would need 410880 bytes, more than the buffer holds. The size is refused before the
    // decoder becomes busy, so no later result is owed.
    EXPECT_THROW(decoder.start(pixels, 321, 320, done), std::invalid_argument);
    EXPECT_FALSE(decoder.busy());
}

TEST(AsyncQrDecoder, ResultOfADestroyedDecoderIsDropped) {
    const std::vector<std::uint8_t> pixels(400 * 400 * 4, 255);
    bool called = false;
    {
        // The decoder goes out of scope with its decode still undelivered. Whether the worker is
        // running or has finished by then, the handler must not be called; the pumping afterwards
        // gives a stray result time to show up.
        AsyncQrDecoder d;
        d.start(pixels, 400, 400, [&](const std::optional<std::string>&) { called = true; });
    }
    test::pumpFor(200);
    EXPECT_FALSE(called);
}

TEST(AsyncQrDecoder, ThrowingResultHandlerLeavesTheDecoderUsable) {
    const std::vector<std::uint8_t> pixels(200 * 200 * 4, 255);
    AsyncQrDecoder d;
    d.start(pixels, 200, 200,
            [](const std::optional<std::string>&) { throw std::runtime_error("handler failed"); });
    // Waits on busy() because the handler throws before it could set a flag. The exception must
    // not escape from the event loop into this call.
    ASSERT_TRUE(test::pumpUntil([&] { return !d.busy(); }, 10000));
    bool second = false;
    d.start(pixels, 200, 200, [&](const std::optional<std::string>&) { second = true; });
    EXPECT_TRUE(test::pumpUntil([&] { return second; }, 10000));
}

// ---- Demo codes -------------------------------------------------------------------------------

TEST_F(QrTest, DemoFramesAndSheetCarryEveryCode) {
    const std::vector<QrSheetEntry> entries = {{"Player 1", "p000001"},
                                               {"Lock/main", "l000010"},
                                               {"Artifact", "a000002"},
                                               {"Patient", "m000005"}};
    const auto frames = writeQrFrames(entries, path("frames"));
    ASSERT_EQ(frames.size(), entries.size());
    // The slash in the label would otherwise name a subfolder, so it becomes an underscore. The
    // number counts from 1 and keeps name order equal to list order; by label alone, Artifact
    // would play first.
    EXPECT_EQ(QFileInfo(QString::fromStdString(frames[1])).fileName(), "02-Lock_main.png");

    // The folder plays in list order and each frame decodes to its payload. A picture stays
    // until it is skipped, so a slow decode cannot miss one.
    auto reader = source(path("frames"), 1000);
    reader->play();
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::optional<std::string> now;
        ASSERT_TRUE(test::pumpUntil([&] {
            int side = 0;
            const auto* px = reader->centerSquare(side);
            // Decoded at once on this thread, so the square is read before the reader can change
            // it. A payload equal to the last one is not accepted as a new picture, which requires
            // neighbouring entries to differ.
            now = px ? QrDecoder().decode(px->data(), side, side) : std::nullopt;
            return now && (seen.empty() || *now != seen.back());
        })) << "picture " << i;
        seen.push_back(*now);
        reader->skip();
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"p000001", "l000010", "a000002", "m000005"}));

    // The printed sheet holds every code: cut each cell out and read it.
    const std::string sheetPath = path("sheet.png");
    writeQrSheet(entries, sheetPath, 200);
    const QImage sheet =
        QImage(QString::fromStdString(sheetPath)).convertToFormat(QImage::Format_RGBX8888);
    ASSERT_FALSE(sheet.isNull());
    std::vector<std::string> printed;
    // Three to a row; the rows fill the page's height but for its margin.
    const int gap = 200 / 6, cellW = 200 + gap;
    // Adding 2 before dividing by 3 rounds the row count up: four entries give 2 rows. The fourth
    // code then starts at x = 33 and y = 33 + cellH.
    const int cellH = (sheet.height() - gap) / ((static_cast<int>(entries.size()) + 2) / 3);
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        // The cut covers the 200 pixel code and leaves out the label under it.
        const QImage cell = sheet.copy(gap + (i % 3) * cellW, gap + (i / 3) * cellH, 200, 200);
        // A cell that cannot be read is left out of the list, so the comparison below fails and
        // shows which payload is missing.
        if (auto r = QrDecoder().decode(cell.constBits(), cell.width(), cell.height()))
            printed.push_back(*r);
    }
    EXPECT_EQ(printed, (std::vector<std::string>{"p000001", "l000010", "a000002", "m000005"}));
}
