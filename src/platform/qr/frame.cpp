#include "platform/qr/frame.hpp"

#include "platform/qr/decoder.hpp"

#include <QPainter>

#include <algorithm>
#include <climits>
#include <cstring>

namespace fb::qr {

// ---- FrameStore -------------------------------------------------------------------------------

namespace {

bool isByteRgba(QImage::Format f) {
    return f == QImage::Format_RGBX8888 || f == QImage::Format_RGBA8888 ||
           f == QImage::Format_RGBA8888_Premultiplied;
}

bool isPackedArgb(QImage::Format f) {
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
           f == QImage::Format_ARGB32_Premultiplied;
}

} // namespace

void FrameStore::set(const QImage& frame, bool mirrored) {
    // Camera frames arrive as RGB32 or RGBA8888 and are kept as they are (no copy); anything
    // else (grey or paletted files) is converted here once instead of on every crop.
    mirrored_ = mirrored;
    if (frame.isNull() || isByteRgba(frame.format()) || isPackedArgb(frame.format()))
        image_ = frame;
    else
        image_ = frame.convertToFormat(QImage::Format_RGBX8888);
}

bool FrameStore::square(int& side, int& x0, int& y0) const {
    const int w = image_.width();
    const int h = image_.height();
    if (w <= 100 || h <= 100)
        return false;
    side = 2 * std::min(w, h) / 3;
    x0 = (w - side) / 2;
    y0 = (h - side) / 2;
    return true;
}

namespace {

// Bit positions of red, green and blue inside a pixel read as one native 32-bit word.
struct Channels {
    int r, g, b;
};

Channels channelsOf(QImage::Format f) {
    constexpr bool little = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    if (isByteRgba(f))
        return little ? Channels{0, 8, 16} : Channels{24, 16, 8};
    return {16, 8, 0}; // packed 0xAARRGGBB
}

// Rows are handled a 32-bit word at a time (memcpy in and out, which compiles to plain loads and
// stores), so the compiler can vectorise them.

// Packed 0xAARRGGBB words to bytes R, G, B, 255: on a little-endian machine that is the word
// 0xFFBBGGRR, a swap of red and blue.
void argbRowToRgba(const uchar* __restrict src, std::uint8_t* __restrict dst, int n) {
    for (int x = 0; x < n; ++x) {
        std::uint32_t px;
        std::memcpy(&px, src + 4 * x, 4);
        std::uint32_t out;
        if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
            out = 0xff000000u | (px & 0x0000ff00u) | ((px >> 16) & 0xffu) | ((px & 0xffu) << 16);
        else
            out = (px << 8) | 0xffu;
        std::memcpy(dst + 4 * x, &out, 4);
    }
}

// Bytes R, G, B, A to the same with A = 255.
void rgbaRowOpaque(const uchar* __restrict src, std::uint8_t* __restrict dst, int n) {
    const std::uint8_t opaque[4] = {0, 0, 0, 255};
    std::uint32_t alpha;
    std::memcpy(&alpha, opaque, 4);
    for (int x = 0; x < n; ++x, src += 4, dst += 4) {
        std::uint32_t px;
        std::memcpy(&px, src, 4);
        px |= alpha;
        std::memcpy(dst, &px, 4);
    }
}

// Grey from whole words: the channel shifts are fixed per layout, so the loop runs on 32-bit
// lanes.
template <int RShift, int GShift, int BShift>
void rowToGrey(const uchar* __restrict src, std::uint8_t* __restrict dst, int n) {
    for (int x = 0; x < n; ++x) {
        std::uint32_t px;
        std::memcpy(&px, src + 4 * x, 4);
        dst[x] =
            qrLuma(static_cast<std::uint8_t>(px >> RShift), static_cast<std::uint8_t>(px >> GShift),
                   static_cast<std::uint8_t>(px >> BShift));
    }
}

} // namespace

const std::vector<std::uint8_t>* FrameStore::centerSquare(int& side) {
    int s = 0, x0 = 0, y0 = 0;
    if (!square(s, x0, y0)) {
        side = 0;
        return nullptr;
    }
    buffer_.resize(static_cast<std::size_t>(s) * static_cast<std::size_t>(s) * 4);
    const QImage::Format f = image_.format();
    for (int y = 0; y < s; ++y) {
        const uchar* src = image_.constScanLine(y0 + y) + static_cast<std::size_t>(x0) * 4;
        std::uint8_t* dst = buffer_.data() + static_cast<std::size_t>(y) * s * 4;
        if (isPackedArgb(f))
            argbRowToRgba(src, dst, s);
        else if (f == QImage::Format_RGBX8888)
            std::memcpy(dst, src, static_cast<std::size_t>(s) * 4);
        else
            rgbaRowOpaque(src, dst, s);
    }
    side = s;
    return &buffer_;
}

const std::vector<std::uint8_t>* FrameStore::centerSquareGrey(int& side) {
    int s = 0, x0 = 0, y0 = 0;
    if (!square(s, x0, y0)) {
        side = 0;
        return nullptr;
    }
    grey_.resize(static_cast<std::size_t>(s) * static_cast<std::size_t>(s));
    const Channels c = channelsOf(image_.format());
    for (int y = 0; y < s; ++y) {
        const int row = mirrored_ ? y0 + s - 1 - y : y0 + y;
        const uchar* src = image_.constScanLine(row) + static_cast<std::size_t>(x0) * 4;
        std::uint8_t* dst = grey_.data() + static_cast<std::size_t>(y) * s;
        if (c.r == 16)
            rowToGrey<16, 8, 0>(src, dst, s);
        else if (c.r == 0)
            rowToGrey<0, 8, 16>(src, dst, s);
        else
            rowToGrey<24, 16, 8>(src, dst, s);
    }
    side = s;
    return &grey_;
}

// ---- LiveView ---------------------------------------------------------------------------------

LiveView::LiveView(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setObjectName(QStringLiteral("LivePicture"));
    fitParent();
    connect(parent, &QQuickItem::widthChanged, this, &LiveView::fitParent);
    connect(parent, &QQuickItem::heightChanged, this, &LiveView::fitParent);
}

void LiveView::fitParent() {
    if (QQuickItem* p = parentItem()) {
        setPosition(QPointF(0, 0));
        setSize(p->size());
    }
}

void LiveView::setFrame(const QImage& frame) {
    frame_ = frame;
    update();
}

void LiveView::paint(QPainter* painter) {
    if (frame_.isNull() || width() <= 0 || height() <= 0)
        return;
    QSizeF fitted = QSizeF(frame_.size()).scaled(size(), Qt::KeepAspectRatio);
    const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2,
                        fitted.width(), fitted.height());
    painter->drawImage(target, frame_);
}

LiveViewHolder::~LiveViewHolder() {
    if (view_) {
        view_->setVisible(false);
        view_->deleteLater();
    }
}

void LiveViewHolder::showIn(const Image& image, const QImage& current) {
    QQuickItem* layer = image.liveLayer().require();
    if (view_) {
        view_->setVisible(false);
        view_->deleteLater();
    }
    view_ = new LiveView(layer);
    view_->setFrame(current);
}

void LiveViewHolder::setFrame(const QImage& frame) {
    if (view_)
        view_->setFrame(frame);
}

} // namespace fb::qr
