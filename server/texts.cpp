/*
 * Chooses the language of a request and renders the server's texts in it. langOf ranks the entries
 * of the header; Text collects parts through arg, and in() translates the template, renders each
 * part the same way and lets fill put them in place.
 */
#include "server/texts.hpp"

#include <algorithm>
#include <cctype>

namespace fb::server {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// q of one "tag;q=0.5" entry: 1 when absent, 0 for a broken one.
double quality(std::string_view params) {
    const auto q = params.find("q=");
    if (q == std::string_view::npos)
        return 1.0;
    try {
        // Throws when no number follows, and the resulting 0 keeps the entry from being chosen in
        // langOf.
        return std::stod(std::string(params.substr(q + 2)));
    } catch (...) {
        return 0.0;
    }
}

// Puts parts[N-1] for each %N of text in one pass, so a part's own "%2" stays as it is.
std::string fill(const std::string& text, const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        // One digit is read, so "%12" is part 1 followed by "2"; a number with no part stays in
        // the text as written.
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9' &&
            static_cast<std::size_t>(text[i + 1] - '1') < parts.size()) {
            out += parts[static_cast<std::size_t>(text[i + 1] - '1')];
            i += 2;
        } else {
            out += text[i++];
        }
    }
    return out;
}

} // namespace

Lang langOf(std::string_view header) {
    double best = 0;
    Lang lang = Lang::Ru;
    while (!header.empty()) {
        const auto comma = header.find(',');
        std::string_view entry = trim(header.substr(0, comma));
        header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
        const auto semi = entry.find(';');
        const std::string tag = lower(trim(entry.substr(0, semi)));
        const double q = semi == std::string_view::npos ? 1.0 : quality(entry.substr(semi + 1));
        const std::string primary = tag.substr(0, tag.find('-'));
        // The comparison is strict: of equal weights the first listed wins, and q=0 never does.
        if ((primary == "ru" || primary == "en") && q > best) {
            best = q;
            lang = primary == "en" ? Lang::En : Lang::Ru;
        }
    }
    return lang;
}

Text Text::arg(std::string plain) const {
    Text part(std::move(plain));
    // Keeps a name that happens to equal a Russian text in the table from being translated.
    part.plain_ = true;
    return arg(part);
}

Text Text::arg(const Text& part) const {
    // Works on a copy, so a shared template is not changed by filling it.
    Text out = *this;
    out.parts_.push_back(part);
    return out;
}

std::string Text::in(Lang lang) const {
    std::string out = text_;
    if (!plain_ && lang == Lang::En) {
        // A text missing from the table stays Russian.
        if (const char* en = englishFor(text_))
            out = en;
    }
    if (parts_.empty())
        return out;
    std::vector<std::string> parts;
    for (const Text& p : parts_)
        parts.push_back(p.in(lang));
    // Filled after translation, so the English text may place its parts in another order.
    return fill(out, parts);
}

} // namespace fb::server
