#pragma once

// The world document as text, before it is read as JSON: where a key stands in it, how deep it
// nests, and its characters made safe to print.

#include "server/texts.hpp"

#include <map>
#include <set>
#include <stdexcept>
#include <string>

namespace fb::server {

// Where a problem of a world document stands: a key by its JSON pointer ("" for the whole
// document) and the line it starts on (0 when unknown), or, for a text that is no JSON yet,
// a line and a column.
struct WorldPlace {
    std::string pointer;
    int line = 0;
    int column = 0; // set only for a place in the text itself

    // "/players/0/pin (строка 12)", "/" or "строка 3, столбец 5"
    Text text() const;
};

// "файл мира: <place>: <what>", with the document's control characters escaped.
std::string worldProblemText(const WorldPlace& place, const Text& what, Lang lang);

// A bad world document: its place and what is wrong, which what() says in Russian.
class WorldError : public std::runtime_error {
public:
    WorldError(WorldPlace place, Text message);
    // A report already written out (several problems at once); it has no place of its own.
    explicit WorldError(const std::string& report);

    const WorldPlace& place() const { return place_; }
    const Text& message() const { return message_; }
    std::string text(Lang lang) const;

private:
    WorldPlace place_;
    Text message_;
    bool report_ = false;
};

// How deep a world document may nest: far more than any world needs, far less than any
// reader's stack holds.
inline constexpr int kMaxWorldDepth = 64;

// The column (1-based, in characters of UTF-8) of the byte at, on the line that starts at
// lineStart.
int columnOf(const std::string& text, std::size_t lineStart, std::size_t at);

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
