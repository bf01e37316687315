#define ZX_USE_UTF8
#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

#include "platform/qr/writer.hpp"

#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <stdexcept>

namespace fb {

namespace {

QImage qrImage(const std::string& text, int pixels) {
    if (pixels <= 0)
        throw std::runtime_error("QR code size must be positive");
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    // Plain ASCII codes stay in the default mode; anything else is marked as UTF-8 so that
    // readers do not guess another encoding.
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        writer.setEncoding(ZXing::CharacterSet::UTF8);
    ZXing::BitMatrix bits;
    try {
        bits = writer.encode(text, pixels, pixels);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("cannot make a QR code: ") + e.what());
    }
    QImage image(bits.width(), bits.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < bits.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < bits.width(); ++x)
            line[x] = bits.get(x, y) ? 0 : 255;
    }
    return image;
}

void save(const QImage& image, const std::string& path) {
    if (!image.save(QString::fromStdString(path), "PNG"))
        throw std::runtime_error("cannot write " + path);
}

std::string fileSafe(const std::string& label) {
    std::string out;
    for (char c : label) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        out += ok ? c : '_';
    }
    return out.empty() ? std::string("code") : out;
}

} // namespace

void writeQrPng(const std::string& text, const std::string& path, int pixels) {
    save(qrImage(text, pixels), path);
}

std::vector<std::string> writeQrFrames(const std::vector<QrSheetEntry>& entries,
                                       const std::string& folder) {
    const QString dirPath = QString::fromStdString(folder);
    if (!QDir().mkpath(dirPath))
        throw std::runtime_error("cannot create " + folder);
    const QDir dir(dirPath);
    std::vector<std::string> paths;
    int n = 0;
    for (const QrSheetEntry& e : entries) {
        // A 640 x 480 frame like the camera's; the code fills most of the centre square
        // (320 pixels) and the label sits outside it.
        QImage frame(640, 480, QImage::Format_RGB32);
        frame.fill(Qt::white);
        const QImage code = qrImage(e.payload, 280);
        QPainter p(&frame);
        p.drawImage(QPoint((640 - code.width()) / 2, (480 - code.height()) / 2), code);
        QFont font = p.font();
        font.setPixelSize(22);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QRect(12, 8, 616, 40), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(e.label));
        p.end();
        const QString name = QStringLiteral("%1-").arg(++n, 2, 10, QLatin1Char('0')) +
                             QString::fromStdString(fileSafe(e.label) + ".png");
        const std::string path = dir.absoluteFilePath(name).toStdString();
        save(frame, path);
        paths.push_back(path);
    }
    return paths;
}

namespace {

// A label in its box under the code: wrapped at words, in smaller type when it needs more
// room, and broken anywhere in the smallest type as a last resort; always inside the box.
void drawLabel(QPainter& p, const QRect& box, const QString& text, int largest) {
    const int smallest = std::max(8, largest / 2);
    QFont font = p.font();
    for (int px = largest; px >= smallest; --px) {
        font.setPixelSize(px);
        p.setFont(font);
        const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
        const QRect need = p.fontMetrics().boundingRect(box, flags, text);
        if (need.width() <= box.width() && need.height() <= box.height()) {
            p.drawText(box, flags, text);
            return;
        }
    }
    p.save();
    p.setClipRect(box);
    p.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere, text);
    p.restore();
}

} // namespace

void writeQrSheet(const std::vector<QrSheetEntry>& entries, const std::string& path,
                  int codePixels) {
    if (entries.empty())
        throw std::runtime_error("no codes for the sheet");
    constexpr int columns = 3;
    const int gap = codePixels / 6;
    // Room for two lines of the label under the code, kept clear of the sticker's sides.
    const int fontPixels = std::max(12, codePixels / 12);
    const int labelHeight = fontPixels * 3;
    const int inset = std::max(2, codePixels / 40);
    const int cellW = codePixels + gap;
    const int cellH = codePixels + labelHeight + gap;
    const int count = static_cast<int>(entries.size());
    const int rows = (count + columns - 1) / columns;
    const int cols = std::min(count, columns);
    QImage sheet(cols * cellW + gap, rows * cellH + gap, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    p.setPen(Qt::black);
    for (int i = 0; i < count; ++i) {
        const int x = gap + (i % columns) * cellW;
        const int y = gap + (i / columns) * cellH;
        const QrSheetEntry& e = entries[static_cast<std::size_t>(i)];
        const QImage code = qrImage(e.payload, codePixels);
        p.drawImage(QPoint(x, y), code);
        // The code's text goes with the label unless the label carries it already.
        const std::string label =
            e.label.find(e.payload) != std::string::npos ? e.label : e.label + "  " + e.payload;
        drawLabel(p, QRect(x + inset, y + code.height(), codePixels - 2 * inset, labelHeight),
                  QString::fromStdString(label), fontPixels);
    }
    p.end();
    save(sheet, path);
}

} // namespace fb
