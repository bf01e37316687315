#pragma once

// The world document as text, before it is read as JSON: where a key stands in it, how deep it
// nests, and its characters made safe to print.

#include <map>
#include <set>
#include <stdexcept>
#include <string>

namespace fb::server {

// A bad world document. The message names the key (as a JSON pointer) and the line.
struct WorldError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// How deep a world document may nest: far more than any world needs, far less than any
// reader's stack holds.
inline constexpr int kMaxWorldDepth = 64;

// The line (1-based) on which the value at a JSON pointer starts in text; 0 when unknown.
int lineOfPointer(const std::string& text, const std::string& pointer);
// The same for many pointers in one pass over the text; unknown ones are left out.
std::map<std::string, int> linesOfPointers(const std::string& text,
                                           const std::set<std::string>& pointers);

// Throws WorldError, naming the line and column, when the text nests arrays and objects
// deeper than kMaxWorldDepth. Strings are skipped; the text need not be valid JSON.
void checkDepth(const std::string& text);

// The text with control characters (C0, DEL and C1) written as \u00XX, safe to print.
std::string printable(const std::string& text);

} // namespace fb::server
