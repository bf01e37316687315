#include "platform/qr/image_source.hpp"

#include "common/tr.hpp"
#include "platform/log.hpp"
#include "platform/qr/frame.hpp"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QTimer>

#include <algorithm>
#include <map>

namespace fb::qr {

namespace {

// Where each folder's sequence stopped, so the next scan of the run goes on from there. Readers
// are made per scan; the place belongs to the run.
std::map<QString, QString>& lastShown() {
    static std::map<QString, QString> places;
    return places;
}

// Frames from one picture file or from every picture of a folder in name order, each shown for
// a fixed wall-clock time, looping. For machines without a camera, the demo and tests.
class ImageSource final : public QrCameraReader {
public:
    explicit ImageSource(const QrCameraSettings& settings)
        : path_(QString::fromStdString(settings.source)),
          first_(QString::fromStdString(settings.imageFirst)) {
        const int ms = static_cast<int>(settings.imageSecondsPerFrame * 1000.0);
        timer_.setInterval(std::max(ms, 1));
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { advance(); });
    }

    void play() override {
        files_ = listPictures();
        index_ = startIndex() - 1;
        playing_ = false;
        // Skips files that do not load, so one broken picture does not stop the sequence.
        for (int tried = 0; tried < static_cast<int>(files_.size()) && !playing_; ++tried)
            playing_ = advanceOnce();
        if (playing_ && files_.size() > 1)
            timer_.start();
        if (!playing_)
            log::warning("QR image source: no picture in " + path_.toStdString());
    }

    void stop() override {
        timer_.stop();
        playing_ = false;
    }

    ~ImageSource() override { timer_.stop(); }

    bool isPlaying() const override { return playing_; }
    int width() const override { return frame_.width(); }
    int height() const override { return frame_.height(); }
    int videoRotationAngle() const override { return 0; }
    bool videoVerticallyMirrored() const override { return false; }
    void showIn(const Image& image) override { view_.showIn(image, frame_.image()); }
    const std::vector<std::uint8_t>* centerSquare(int& side) override {
        return frame_.centerSquare(side);
    }
    bool canSkip() const override { return playing_ && files_.size() > 1; }
    void skip() override {
        if (!canSkip())
            return;
        advance();
        timer_.start(); // the new picture gets its full time
    }

    const std::vector<std::uint8_t>* centerSquareGrey(int& side) override {
        return frame_.centerSquareGrey(side);
    }
    std::string sourceDescription() const override {
        // The player sees what the pictures are, not where they lie.
        if (files_.size() > 1 && index_ >= 0)
            return trc("Scanner", "Снимки кодов вместо камеры: %1 из %2")
                .arg(index_ + 1)
                .arg(files_.size());
        return trc("Scanner", "Снимки кодов вместо камеры");
    }

private:
    // The picture after the one the last scan of this folder ended on; on the first scan the
    // first one whose name holds first_.
    int startIndex() const {
        const QString key = QFileInfo(path_).absoluteFilePath();
        const auto it = lastShown().find(key);
        for (std::size_t i = 0; i < files_.size(); ++i) {
            if (it != lastShown().end()) {
                if (files_[i] == it->second)
                    return static_cast<int>((i + 1) % files_.size());
            } else if (!first_.isEmpty() && QFileInfo(files_[i]).fileName().contains(first_)) {
                return static_cast<int>(i);
            }
        }
        return 0;
    }

    std::vector<QString> listPictures() const {
        const QFileInfo info(path_);
        if (info.isFile())
            return {info.absoluteFilePath()};
        std::vector<QString> out;
        if (!info.isDir())
            return out;
        const QDir dir(path_);
        const QStringList names = dir.entryList(
            {QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")},
            QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
        for (const QString& n : names)
            out.push_back(dir.absoluteFilePath(n));
        return out;
    }

    void advance() {
        for (int tried = 0; tried < static_cast<int>(files_.size()); ++tried)
            if (advanceOnce())
                return;
    }

    bool advanceOnce() {
        if (files_.empty())
            return false;
        index_ = (index_ + 1) % static_cast<int>(files_.size());
        QImageReader reader(files_[static_cast<std::size_t>(index_)]);
        reader.setAutoTransform(true);
        const QImage picture = reader.read();
        if (picture.isNull()) {
            log::warning("QR image source: cannot read " +
                         files_[static_cast<std::size_t>(index_)].toStdString());
            return false;
        }
        frame_.set(picture);
        view_.setFrame(frame_.image());
        lastShown()[QFileInfo(path_).absoluteFilePath()] = files_[static_cast<std::size_t>(index_)];
        return true;
    }

    QString path_;
    QString first_;
    std::vector<QString> files_;
    int index_ = -1;
    bool playing_ = false;
    QTimer timer_;
    FrameStore frame_;
    LiveViewHolder view_;
};

} // namespace

std::unique_ptr<QrCameraReader> makeImageSource(const QrCameraSettings& settings) {
    return std::make_unique<ImageSource>(settings);
}

} // namespace fb::qr
