#pragma once

// The server's own texts (refusals, login limits) in the language of the request. Each is
// written in Russian where it is raised, with %1, %2… for its parts, and looked up in the table
// of English texts (texts_en.cpp) when the request's Accept-Language prefers English. Parts are
// names from the world and numbers, never translated, or texts of their own.

#include <string>
#include <string_view>
#include <vector>

namespace fb::server {

enum class Lang { Ru, En };

// The first language of an Accept-Language header the server speaks ("en-GB,en;q=0.9,ru;q=0.8"
// is English); Russian when it names none of them.
Lang langOf(std::string_view acceptLanguage);

class Text {
public:
    Text(const char* ru) : text_(ru) {}            // NOLINT: a fixed text reads like a literal
    Text(std::string ru) : text_(std::move(ru)) {} // NOLINT

    // Fills the next %N (%1 first) with a part shown as it stands (a name, a number).
    Text arg(std::string plain) const;
    Text arg(const char* plain) const { return arg(std::string(plain)); }
    Text arg(int n) const { return arg(std::to_string(n)); }
    Text arg(long long n) const { return arg(std::to_string(n)); }
    // Fills it with a text of the server's own, itself translated.
    Text arg(const Text& part) const;

    std::string in(Lang lang) const;
    std::string ru() const { return in(Lang::Ru); }

private:
    std::string text_;
    std::vector<Text> parts_;
    bool plain_ = false;
};

// The English text for a Russian one, or nullptr when the table has none.
const char* englishFor(std::string_view ru);

} // namespace fb::server
