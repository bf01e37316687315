#pragma once

// The game master's check of a world document: every problem at once, each with its place,
// before a game day rather than in the middle of it. The server runs the same check at start
// and refuses a world with errors.

#include "server/texts.hpp"
#include "server/world_text.hpp"

#include <string>
#include <vector>

namespace fb::server {

struct WorldProblem {
    enum class Severity { Error, Warning };
    Severity severity = Severity::Error;
    std::string pointer; // JSON pointer of the value ("" for the whole document)
    int line = 0;        // 1-based; 0 when unknown
    Text message = "";
    int column = 0;      // set, with the line, for a text that is no JSON at all

    // "файл мира: /players/0/pin (строка 12): PIN должен состоять из четырёх цифр", or in
    // English: "world file: /players/0/pin (line 12): the PIN must be four digits"
    std::string text(Lang lang = Lang::Ru) const;
};

// Every problem of the document, in document order. Errors make the world unusable; warnings
// name things no screen of the app can reach (a transition nobody can apply).
std::vector<WorldProblem> checkWorld(const std::string& text);

// True when any of the problems is an error.
bool hasErrors(const std::vector<WorldProblem>& problems);

// One printable code of a game: its seven characters and the caption printed under it.
struct WorldCode {
    std::string code;
    std::string caption;
};

// Every code a game needs, derived from the world: the players' codes first, then locks,
// artifacts, patients, things to make electronic, custom actions and quest items, each kind in
// number order, then the extra props the world's "props" section names. A prop whose code is
// derived as well only changes that code's caption. Throws WorldError for a broken world.
std::vector<WorldCode> worldCodes(const std::string& text);

} // namespace fb::server
