#pragma once

// Printable QR codes (zxing's writer) for the demo world and for tests.

#include <string>
#include <vector>

namespace fb {

// One code to print.
struct QrSheetEntry {
    std::string label;   // printed under the code and used in the file name
    std::string payload; // the code's text (UTF-8)
};

// One QR code of the text as a square PNG of pixels x pixels (quiet zone included).
// Throws std::runtime_error when the code cannot be made or the file not written.
void writeQrPng(const std::string& text, const std::string& path, int pixels);

// One 640 x 480 picture per entry in folder, the code in the middle of the frame where the
// scanner's centre square sees it and the label in a corner, named "NN-<label>.png" in list
// order so the image source shows them in that order. Creates the folder; returns the paths.
std::vector<std::string> writeQrFrames(const std::vector<QrSheetEntry>& entries,
                                       const std::string& folder);

// One printable page (PNG) with every code of the list, each with its label under it.
void writeQrSheet(const std::vector<QrSheetEntry>& entries, const std::string& path,
                  int codePixels = 300);

} // namespace fb
