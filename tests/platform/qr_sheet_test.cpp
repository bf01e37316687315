// The printable sheet of codes: each label inside its own sticker.

#include "platform/qr/writer.hpp"

#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fb {
namespace {

// A label wider than its code, as the demo's are ("p000002 Игрок 2: Вектор"), stays inside
// its own sticker, wrapped or in smaller type: nothing is drawn between the stickers or at
// their edges, where a label cut by the sticker's edge would show, and every label is there.
TEST(QrSheet, ASheetsLabelsStayInsideTheirStickers) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<QrSheetEntry> entries = {
        {"p000002 Игрок 2: Вектор", "p000002"},
        {"t000005 Починить генератор / Вывести генератор из строя", "t000005"},
        {"l000015 Открыть хранилище 15", "l000015"},
        {"i000001 Амулетпилигриманеразделённыйпробелами", "i000001"},
        {"Мал", "m000005"}};
    constexpr int code = 200;
    const std::string sheetPath = dir.filePath(QStringLiteral("labels.png")).toStdString();
    writeQrSheet(entries, sheetPath, code);
    const QImage sheet =
        QImage(QString::fromStdString(sheetPath)).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_FALSE(sheet.isNull());
    const int gap = code / 6, cellW = code + gap;
    auto inkAt = [&](int x, int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            if (sheet.pixelColor(x, y).lightness() < 160)
                return true;
        return false;
    };
    std::vector<int> inked;
    for (int x = 0; x < sheet.width(); ++x) {
        const int inCell = x - gap - (x - gap) / cellW * cellW; // pixels into its column's cell
        const bool edge = x < gap || inCell == 0 || inCell >= code - 1;
        if (edge && inkAt(x, 0, sheet.height()))
            inked.push_back(x);
    }
    EXPECT_TRUE(inked.empty()) << inked.size()
                               << " pixel columns outside the stickers or at "
                                  "their edges have ink, the first at x = "
                               << (inked.empty() ? 0 : inked.front());
    // Under each code, its label: rows of stickers fill the page's height but for its margin.
    const int rows = (static_cast<int>(entries.size()) + 2) / 3;
    const int cellH = (sheet.height() - gap) / rows;
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        const int x0 = gap + (i % 3) * cellW, top = gap + (i / 3) * cellH;
        bool label = false;
        for (int x = x0; x < x0 + code && !label; ++x)
            label = inkAt(x, top + code, top + cellH - gap);
        EXPECT_TRUE(label) << entries[static_cast<std::size_t>(i)].label;
    }
}

} // namespace
} // namespace fb
