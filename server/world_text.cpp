// The world document as text: where a value starts, how deep it nests, and its texts made
// safe for a terminal. None of it needs the document to be valid JSON.

#include "server/world_text.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace fb::server {

namespace {

// Walks valid JSON text and notes the line where each wanted value starts, by JSON pointer,
// in one pass however many are wanted.
class LineScanner {
public:
    // Keeps references only, so both arguments must outlive the scanner; linesOfPointers uses it
    // up within one expression.
    LineScanner(const std::string& t, const std::set<std::string>& wanted)
        : t_(t), wanted_(wanted) {}

    // Ends in one of three ways: the whole value is read, Done cuts the walk short once each
    // wanted pointer is found, or bad text throws and the partial result is returned. With nothing
    // wanted it returns an empty map without reading the text.
    std::map<std::string, int> scan() {
        try {
            if (!wanted_.empty())
                value("", 0);
        } catch (const Done&) {
        } catch (...) {
            // Not valid JSON after all: what was found so far stands.
        }
        return found_;
    }

private:
    struct Done {};

    // The first line noted for a path stays, since emplace leaves an existing entry alone. A
    // repeated key therefore keeps its first place.
    void note(const std::string& path, int line) {
        if (wanted_.count(path) && found_.emplace(path, line).second &&
            found_.size() == wanted_.size())
            throw Done{};
    }
    void ws() {
        while (i_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[i_]))) {
            if (t_[i_] == '\n')
                ++line_;
            ++i_;
        }
    }
    // Throws at the end of the text, which scan() catches, so cut-off input ends the walk instead
    // of reading past it.
    char at() const {
        if (i_ >= t_.size())
            throw std::out_of_range("end");
        return t_[i_];
    }
    // Expects the cursor on the opening quote and leaves it past the closing one. The character
    // after a backslash is taken as it is, so an escaped quote does not end the string.
    std::string string() {
        std::string out;
        ++i_; // opening quote
        while (i_ < t_.size() && t_[i_] != '"') {
            if (t_[i_] == '\\' && i_ + 1 < t_.size()) {
                out += t_[i_ + 1];
                i_ += 2;
                continue;
            }
            out += t_[i_++];
        }
        ++i_;
        return out;
    }
    // JSON pointer escaping, one character at a time so that nothing is escaped twice: the key
    // a/b~c becomes a~1b~0c.
    static std::string escape(const std::string& key) {
        std::string out;
        for (char c : key) {
            if (c == '~')
                out += "~0";
            else if (c == '/')
                out += "~1";
            else
                out += c;
        }
        return out;
    }
    // Reads one value and leaves the cursor just past it, recursing for members and elements. The
    // root has depth 0, so a scalar inside 64 nested containers has depth 64 and still passes, in
    // step with checkDepth.
    void value(const std::string& path, int depth) {
        ws();
        note(path, line_);
        if (depth > kMaxWorldDepth)
            throw std::length_error("too deep");
        const char c = at();
        if (c == '{') {
            ++i_;
            ws();
            if (at() == '}') {
                ++i_;
                return;
            }
            for (;;) {
                ws();
                // Taken before the key is read: a member whose value starts on a later line is
                // reported at its key, because the note made inside value() then changes nothing.
                const int keyLine = line_;
                std::string child = path + "/" + escape(string());
                note(child, keyLine);
                ws();
                ++i_; // colon
                value(child, depth + 1);
                ws();
                // Consumes the comma or the closing brace; at() throws when the text ends here,
                // which stops the loop.
                if (t_.at(i_++) == '}')
                    return;
            }
        }
        if (c == '[') {
            ++i_;
            ws();
            if (at() == ']') {
                ++i_;
                return;
            }
            for (int n = 0;; ++n) {
                value(path + "/" + std::to_string(n), depth + 1);
                ws();
                if (t_.at(i_++) == ']')
                    return;
            }
        }
        if (c == '"') {
            string();
            return;
        }
        // A number or literal runs up to a delimiter, which stays unread for the enclosing loop to
        // consume.
        while (i_ < t_.size() && t_[i_] != ',' && t_[i_] != '}' && t_[i_] != ']' &&
               !std::isspace(static_cast<unsigned char>(t_[i_])))
            ++i_;
    }

    const std::string& t_;
    const std::set<std::string>& wanted_;
    std::map<std::string, int> found_;
    std::size_t i_ = 0;
    int line_ = 1;
};

} // namespace

// UTF-8 continuation bytes (10xxxxxx) are not counted: for the bytes D1 8F 62 from the line's
// start, the last one is in column 2.
int columnOf(const std::string& text, std::size_t lineStart, std::size_t at) {
    int column = 0;
    for (std::size_t i = lineStart; i <= at && i < text.size(); ++i)
        column += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    return std::max(column, 1);
}

int lineOfPointer(const std::string& text, const std::string& pointer) {
    const auto found = linesOfPointers(text, {pointer});
    return found.empty() ? 0 : found.begin()->second;
}

std::map<std::string, int> linesOfPointers(const std::string& text,
                                           const std::set<std::string>& pointers) {
    return LineScanner(text, pointers).scan();
}

Text WorldPlace::text() const {
    if (column > 0)
        return Text("строка %1, столбец %2").arg(line).arg(column);
    const std::string where = pointer.empty() ? "/" : pointer;
    return line > 0 ? Text("%1 (строка %2)").arg(where).arg(line) : Text("%1").arg(where);
}

std::string worldProblemText(const WorldPlace& place, const Text& what, Lang lang) {
    // Keys and names come from the document: none of its control characters reach the
    // terminal that shows this.
    return printable(Text("файл мира: %1: %2").arg(place.text()).arg(what).in(lang));
}

// The base class is initialized before the members, so the text is built from place and message
// before they are moved from.
WorldError::WorldError(WorldPlace place, Text message)
    : std::runtime_error(worldProblemText(place, message, Lang::Ru)), place_(std::move(place)),
      message_(std::move(message)) {}

WorldError::WorldError(const std::string& report)
    : std::runtime_error(report), message_(Text("%1").arg(report)), report_(true) {}

std::string WorldError::text(Lang lang) const {
    return report_ ? std::string(what()) : worldProblemText(place_, message_, lang);
}

// A plain loop with a counter, so deep nesting costs no stack here. The 65th open bracket throws,
// and its own position is reported.
void checkDepth(const std::string& text) {
    int depth = 0, line = 1;
    std::size_t lineStart = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            lineStart = i + 1;
        }
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == ']' || c == '}')
            --depth;
        else if ((c == '[' || c == '{') && ++depth > kMaxWorldDepth)
            throw WorldError({"", line, columnOf(text, lineStart, i)},
                             Text("массивы и объекты вложены глубже %1 уровней")
                                 .arg(kMaxWorldDepth));
    }
}

std::string printable(const std::string& text) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c1)
            c = static_cast<unsigned char>(text[++i]);
        else if (c >= 0x20 && c != 0x7F) {
            out += text[i];
            continue;
        }
        out += "\\u00";
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace fb::server
