/*
 * Arranges code stickers on a page and draws them to a PDF with Qt, using ZXing for the QR
 * symbols. The layout is plain geometry in millimetres and is the same for each page, so a
 * sticker's place follows from its index alone. Writing converts those rectangles to device dots,
 * then draws the code, the text and the cut marks slot by slot. The drawing helpers share one
 * painter and leave their pen, brush and font set on it, so each must set what it relies on.
 */
#include "server/codes/stickers.hpp"

#define ZX_USE_UTF8
#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace fb::codes {

namespace {

constexpr double kMarginMm = 10;  // printers do not reach the paper's edge
constexpr double kGapMm = 4;      // room for the cut marks between stickers
constexpr double kQuietMm = 1;    // between the sticker's edge and the code square
constexpr double kTextShare = 0.3; // of a sticker's height under the code: code and caption

QPageSize::PageSizeId pageId(const std::string& name) {
    if (name == "A3")
        return QPageSize::A3;
    if (name == "A4")
        return QPageSize::A4;
    if (name == "A5")
        return QPageSize::A5;
    if (name == "Letter")
        return QPageSize::Letter;
    throw std::invalid_argument("unknown page size \"" + name + "\" (A3, A4, A5 or Letter)");
}

} // namespace

PageLayout layoutPage(const SheetOptions& options) {
    if (options.perPage < 1 || options.perPage > 100)
        throw std::invalid_argument("stickers per page must be 1 to 100");
    const QSizeF size = QPageSize(pageId(options.page)).size(QPageSize::Millimeter);
    PageLayout l;
    l.pageWmm = size.width();
    l.pageHmm = size.height();
    const double w = l.pageWmm - 2 * kMarginMm;
    const double h = l.pageHmm - 2 * kMarginMm;
    // The grid whose stickers come out largest: a sticker is a code square with its text below.
    int bestCols = 1;
    double bestSide = 0;
    // Tries each column count with the fewest rows that hold perPage. For 12 on A4 the usable area
    // is 190 by 277 mm: 3 columns and 4 rows give cells of 59.3 by 65.25 mm, so the height limits
    // the side to 65.25 / 1.3 = 50.2 mm, while 4 columns and 3 rows reach only 43.5 mm.
    for (int cols = 1; cols <= options.perPage; ++cols) {
        // Rounded up: 12 stickers in 5 columns need (12 + 4) / 5 = 3 rows, the last partly filled.
        const int rows = (options.perPage + cols - 1) / cols;
        const double cellW = w / cols - kGapMm;
        const double cellH = h / rows - kGapMm;
        const double side = std::min(cellW, cellH / (1 + kTextShare));
        if (side > bestSide) {
            bestSide = side;
            bestCols = cols;
        }
    }
    const int cols = bestCols;
    const int rows = (options.perPage + cols - 1) / cols;
    const double stickerW = bestSide;
    const double stickerH = bestSide * (1 + kTextShare);
    // Centre the grid on the page.
    const double gridW = cols * (stickerW + kGapMm) - kGapMm;
    // The last row has no gap after it, so one is taken off: 12 on A4 give 4 * 69.25 - 4 = 273 mm,
    // which leaves 12 mm above and below.
    const double gridH = rows * (stickerH + kGapMm) - kGapMm;
    const double x0 = (l.pageWmm - gridW) / 2;
    const double y0 = (l.pageHmm - gridH) / 2;
    for (int i = 0; i < options.perPage; ++i) {
        const double x = x0 + (i % cols) * (stickerW + kGapMm);
        const double y = y0 + (i / cols) * (stickerH + kGapMm);
        l.stickers.push_back({x, y, stickerW, stickerH});
        l.codes.push_back({x + kQuietMm, y + kQuietMm, stickerW - 2 * kQuietMm,
                           stickerW - 2 * kQuietMm});
    }
    return l;
}

namespace {

// The code: one filled square per dark module, so it prints sharp at any size.
void drawCode(QPainter& p, const QRectF& codeBox, const std::string& code) {
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    writer.setMargin(0);
    // A requested size of 1 by 1 is smaller than any symbol, so the writer returns one bit per
    // module and the loops below walk modules, not scaled pixels.
    const ZXing::BitMatrix bits = writer.encode(code, 1, 1);
    // Readers want four light modules around the code; they are inside the code square.
    constexpr int quiet = 4;
    // The margin counts on both sides: a symbol 21 modules wide divides the square into 29 parts,
    // and its first column starts 4 parts in.
    const double module = codeBox.width() / (bits.width() + 2 * quiet);
    const double ox = codeBox.x() + quiet * module;
    const double oy = codeBox.y() + quiet * module;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (int y = 0; y < bits.height(); ++y) {
        for (int x = 0; x < bits.width(); ++x) {
            if (bits.get(x, y))
                p.drawRect(QRectF(ox + x * module, oy + y * module, module, module));
        }
    }
}

// The seven characters, then the caption, in the band under the code.
void drawTexts(QPainter& p, const QRectF& box, const QRectF& codeBox, const Sticker& s,
               double dotsPerMm) {
    const double band = box.bottom() - codeBox.bottom();
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(1, static_cast<int>(band * 0.28)));
    p.setFont(font);
    // drawCode leaves the painter with no pen, and text is drawn with the pen, so it must be set
    // again.
    p.setPen(Qt::black);
    const QRectF codeLine(box.x(), codeBox.bottom(), box.width(), band * 0.4);
    p.drawText(codeLine, Qt::AlignCenter, QString::fromStdString(s.code));
    const QRectF captionBox(box.x() + 1 * dotsPerMm, codeLine.bottom(),
                            box.width() - 2 * dotsPerMm, band * 0.6);
    const QString caption = QString::fromStdString(s.caption);
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    // A long caption gets smaller type rather than being cut off.
    for (double share = 0.22; share > 0.06; share *= 0.85) {
        // Up to eight sizes are tried, from 0.22 of the band down to about 0.07, each 0.85 of the
        // one before. If none fits, the loop ends with the smallest one set and the caption is
        // drawn at that size.
        font.setPixelSize(std::max(1, static_cast<int>(band * share)));
        p.setFont(font);
        const QRectF need = p.boundingRect(captionBox, flags, caption);
        if (need.height() <= captionBox.height() && need.width() <= captionBox.width())
            break;
    }
    p.drawText(captionBox, flags, caption);
}

// Cut marks: short lines at each corner, outside the sticker.
void drawCutMarks(QPainter& p, const QRectF& box, double dotsPerMm) {
    QPen mark(Qt::black);
    mark.setWidthF(0.2 * dotsPerMm);
    p.setPen(mark);
    // A mark starts 0.8 mm out and ends 3.3 mm out, within the 4 mm of kGapMm, so it stops short
    // of the next sticker. Change these lengths together with the gap.
    const double len = 2.5 * dotsPerMm;
    const double off = 0.8 * dotsPerMm;
    for (const QPointF c : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()}) {
        const double sx = c.x() == box.left() ? -1 : 1;
        const double sy = c.y() == box.top() ? -1 : 1;
        p.drawLine(QPointF(c.x() + sx * off, c.y()), QPointF(c.x() + sx * (off + len), c.y()));
        p.drawLine(QPointF(c.x(), c.y() + sy * off), QPointF(c.x(), c.y() + sy * (off + len)));
    }
}

} // namespace

void writeStickerPdf(const std::vector<Sticker>& stickers, const std::string& path,
                     const SheetOptions& options) {
    const PageLayout l = layoutPage(options);
    QPdfWriter pdf(QString::fromStdString(path));
    pdf.setPageSize(QPageSize(pageId(options.page)));
    // The layout counts from the paper's corner and already includes kMarginMm; a margin here
    // would shift the whole grid.
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    pdf.setResolution(600);
    pdf.setTitle(QStringLiteral("Коды игры"));
    pdf.setCreator(QStringLiteral("fieldbook-server"));
    QPainter p;
    if (!p.begin(&pdf))
        throw std::runtime_error("cannot write " + path);
    const double dotsPerMm = pdf.resolution() / 25.4;
    auto dots = [&](const RectMm& r) {
        return QRectF(r.x * dotsPerMm, r.y * dotsPerMm, r.w * dotsPerMm, r.h * dotsPerMm);
    };
    const std::size_t perPage = l.stickers.size();
    for (std::size_t i = 0; i < stickers.size(); ++i) {
        const std::size_t slot = i % perPage;
        // begin() has already opened the first page. With 12 slots and 25 stickers, new pages
        // start at indexes 12 and 24.
        if (i > 0 && slot == 0)
            pdf.newPage();
        const QRectF box = dots(l.stickers[slot]);
        const QRectF codeBox = dots(l.codes[slot]);
        drawCode(p, codeBox, stickers[i].code);
        drawTexts(p, box, codeBox, stickers[i], dotsPerMm);
        drawCutMarks(p, box, dotsPerMm);
    }
    if (!p.end())
        throw std::runtime_error("cannot write " + path);
}

} // namespace fb::codes
