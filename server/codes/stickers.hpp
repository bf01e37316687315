#pragma once

// Printable sheets of a game's codes: labelled stickers with cut marks, as a PDF.

#include <string>
#include <vector>

namespace fb::codes {

struct Sticker {
    std::string code;    // the seven characters the code holds
    std::string caption; // the game master's words under it
};

struct SheetOptions {
    std::string page = "A4"; // A3, A4, A5 or Letter
    int perPage = 12;        // stickers on one page (1 to 100)
};

// A rectangle in millimetres from the page's top left corner.
struct RectMm {
    double x = 0, y = 0, w = 0, h = 0;
};

// Where the stickers of one page sit, and the code square inside each, in sticker order.
struct PageLayout {
    double pageWmm = 0, pageHmm = 0;
    std::vector<RectMm> stickers;
    std::vector<RectMm> codes;
};

// Throws std::invalid_argument for an unknown page size or a count outside 1 to 100.
PageLayout layoutPage(const SheetOptions& options);

// Writes every sticker, in order, page after page. Needs a Qt GUI application (the offscreen
// platform will do). Throws std::runtime_error when the file cannot be written.
void writeStickerPdf(const std::vector<Sticker>& stickers, const std::string& path,
                     const SheetOptions& options = {});

} // namespace fb::codes
