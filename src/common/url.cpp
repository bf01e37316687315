/*
 * Sorts bytes into URL character classes by plain ASCII tests, independent of locale, and escapes
 * on top of them: PercentEncodePath keeps just what IsUrlPathChar accepts, so a change to that set
 * changes its output too.
 */
#include "common/url.hpp"

namespace fb {

namespace {

bool isAlnum(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isUnreserved(unsigned char c) {
    return isAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelim(unsigned char c) {
    switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
        return true;
    default:
        return false;
    }
}

} // namespace

bool IsUrlPathChar(unsigned char c) {
    return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/';
}

bool IsUrlChar(unsigned char c) {
    if (c >= 0x80)
        return true;
    if (IsUrlPathChar(c))
        return true;
    switch (c) {
    case '?':
    case '#':
    case '[':
    case ']':
    case '%':
        return true;
    default:
        return false;
    }
}

// A '%' already in the text is escaped as well, so encoding twice differs from encoding once: "a
// b" gives "a%20b", then "a%2520b".
std::string PercentEncodePath(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        // Plain char may be signed; without the cast, a byte from 0x80 up could make c >> 4 a
        // negative index.
        const auto c = static_cast<unsigned char>(ch);
        if (IsUrlPathChar(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

} // namespace fb
