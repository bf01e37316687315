// Draws the healing game's card faces at build time: card00.png, card01.png, ... in the folder
// given on the command line, as many as asked for (at most 32). Each face is one of eight
// silhouettes in one of four fills, so two faces always differ in shape or fill; the colour (from a
// palette that stays apart under the common colour-vision deficiencies) differs as well but is
// never the only difference.

#include "common/numbers.hpp"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

constexpr int kSize = 160;
constexpr int kShapes = 8;
constexpr int kFills = 4;

// Okabe and Ito's palette, black first.
const QColor kPalette[8] = {QColor(0x00, 0x00, 0x00), QColor(0xE6, 0x9F, 0x00),
                            QColor(0x56, 0xB4, 0xE9), QColor(0x00, 0x9E, 0x73),
                            QColor(0xF0, 0xE4, 0x42), QColor(0x00, 0x72, 0xB2),
                            QColor(0xD5, 0x5E, 0x00), QColor(0xCC, 0x79, 0xA7)};
const QColor kFace(0xF6, 0xF3, 0xEA);
const QColor kInk(0x1A, 0x1A, 0x1A);

QPainterPath regular(int corners, double radius, double turn, QPointF c) {
    QPolygonF poly;
    for (int k = 0; k < corners; ++k) {
        const double a = turn + 2 * std::numbers::pi * k / corners;
        poly << QPointF(c.x() + radius * std::sin(a), c.y() - radius * std::cos(a));
    }
    poly << poly.front();
    QPainterPath p;
    p.addPolygon(poly);
    return p;
}

QPainterPath shape(int n) {
    const QPointF c(kSize / 2.0, kSize / 2.0);
    const double r = kSize * 0.36;
    QPainterPath p;
    switch (n) {
    case 0: // circle
        p.addEllipse(c, r, r);
        break;
    case 1: // square
        p.addRect(QRectF(c.x() - r * 0.85, c.y() - r * 0.85, r * 1.7, r * 1.7));
        break;
    case 2: { // triangle, point up
        p = regular(3, r * 1.12, 0, QPointF(c.x(), c.y() + r * 0.15));
        break;
    }
    case 3: { // diamond, taller than wide
        QPolygonF poly;
        poly << QPointF(c.x(), c.y() - r * 1.1) << QPointF(c.x() + r * 0.75, c.y())
             << QPointF(c.x(), c.y() + r * 1.1) << QPointF(c.x() - r * 0.75, c.y())
             << QPointF(c.x(), c.y() - r * 1.1);
        p.addPolygon(poly);
        break;
    }
    case 4: { // five-pointed star
        QPolygonF poly;
        for (int k = 0; k < 10; ++k) {
            const double a = std::numbers::pi * k / 5;
            const double rr = (k % 2 == 0) ? r * 1.12 : r * 0.47;
            poly << QPointF(c.x() + rr * std::sin(a), c.y() + r * 0.08 - rr * std::cos(a));
        }
        poly << poly.front();
        p.addPolygon(poly);
        break;
    }
    case 5: { // plus
        const double t = r * 0.36;
        QPainterPath h;
        h.addRect(QRectF(c.x() - r, c.y() - t, 2 * r, 2 * t));
        QPainterPath v;
        v.addRect(QRectF(c.x() - t, c.y() - r, 2 * t, 2 * r));
        p = h.united(v);
        break;
    }
    case 6: { // heart
        const double w = r * 1.05;
        p.moveTo(c.x(), c.y() + r * 0.95);
        p.cubicTo(c.x() - w * 1.6, c.y() - r * 0.05, c.x() - w * 0.7, c.y() - r * 1.25, c.x(),
                  c.y() - r * 0.45);
        p.cubicTo(c.x() + w * 0.7, c.y() - r * 1.25, c.x() + w * 1.6, c.y() - r * 0.05, c.x(),
                  c.y() + r * 0.95);
        p.closeSubpath();
        break;
    }
    default: { // crescent, horns to the right
        QPainterPath outer;
        outer.addEllipse(c, r, r);
        QPainterPath cut;
        cut.addEllipse(QPointF(c.x() + r * 0.55, c.y() - r * 0.1), r * 0.8, r * 0.8);
        p = outer.subtracted(cut);
        break;
    }
    }
    return p;
}

QImage face(int shapeNo, int fill) {
    QImage img(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter g(&img);
    g.setRenderHint(QPainter::Antialiasing);

    QPainterPath card;
    card.addRoundedRect(QRectF(2, 2, kSize - 4, kSize - 4), 14, 14);
    g.fillPath(card, kFace);

    const QColor colour = kPalette[(shapeNo + 3 * fill) % 8];
    const QPainterPath s = shape(shapeNo);
    const QRectF box = s.boundingRect();
    switch (fill) {
    case 0: // solid
        g.fillPath(s, colour);
        break;
    case 1: { // hollow: a broad band along the edge
        g.setPen(QPen(kInk, 17, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        g.drawPath(s);
        g.setPen(QPen(colour, 11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        g.drawPath(s);
        break;
    }
    case 2: { // left half filled
        g.fillPath(s, Qt::white);
        g.save();
        g.setClipRect(QRectF(box.left() - 4, 0, box.width() / 2 + 4, kSize));
        g.fillPath(s, colour);
        g.restore();
        g.setPen(QPen(kInk, 3));
        g.drawLine(QPointF(box.center().x(), box.top()), QPointF(box.center().x(), box.bottom()));
        break;
    }
    default: { // horizontal stripes
        g.fillPath(s, Qt::white);
        g.save();
        g.setClipPath(s);
        for (double y = box.top() + 3; y < box.bottom(); y += 16)
            g.fillRect(QRectF(box.left() - 2, y, box.width() + 4, 9), colour);
        g.restore();
        break;
    }
    }
    if (fill != 1) {
        g.setPen(QPen(kInk, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        g.setBrush(Qt::NoBrush);
        g.drawPath(s);
    }
    g.setPen(QPen(QColor(0x9A, 0x94, 0x86), 3));
    g.setBrush(Qt::NoBrush);
    g.drawPath(card);
    g.end();
    return img;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc == 3 ? fb::ParseWhole32(argv[2]).value_or(0) : 0;
    if (count < 1 || count > kShapes * kFills) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR COUNT (1..%d)\n", argv[0], kShapes * kFills);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.exists() && !QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    // Card k: shape k % 8, fill k / 8, so the cards of a small deal already differ in shape.
    for (int k = 0; k < count; ++k) {
        const QString file = dir.filePath(QString::asprintf("card%02d.png", k));
        if (!face(k % kShapes, k / kShapes).save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
