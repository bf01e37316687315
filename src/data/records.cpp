/*
 * Gives the wire records their behaviour: looking up a character's features, splitting a
 * document-like value into header and display text, writing a header back, and querying
 * transitions and deals. CalculateText() cuts the value at its first "}" and caches both halves,
 * which text() and nested() share. NestedDesc::Serialize() keeps its side of that rule by leaving
 * just one bare "}" in the header, at its end.
 */
#include "data/records.hpp"

#include "common/numbers.hpp"
#include "data/codec.hpp"

namespace fb {

namespace {

// Length of a Unicode white-space character (UTF-8) at the start / end of s, 0 if none.
std::size_t leadingSpace(std::string_view s) {
    if (s.empty())
        return 0;
    if (IsAsciiSpace(s[0]))
        return 1;
    static constexpr std::string_view kWide[] = {"\u0085", "\u00A0", "\u1680", "\u2000", "\u2001",
                                                 "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
                                                 "\u2007", "\u2008", "\u2009", "\u200A", "\u2028",
                                                 "\u2029", "\u202F", "\u205F", "\u3000"};
    for (auto w : kWide) {
        if (s.starts_with(w))
            return w.size();
    }
    return 0;
}

std::size_t trailingSpace(std::string_view s) {
    if (s.empty())
        return 0;
    // An ASCII byte never occurs inside a multi-byte UTF-8 character, so the last byte alone
    // decides and no character is cut in half.
    if (IsAsciiSpace(s.back()))
        return 1;
    // Every wide space is 2 or 3 bytes long.
    for (std::size_t n : {std::size_t{2}, std::size_t{3}}) {
        // The match must fill the whole tail: for "x ab" the 3-byte tail " ab" starts with a space
        // of length 1, not 3, so the letters stay.
        if (s.size() >= n && leadingSpace(s.substr(s.size() - n)) == n)
            return n;
    }
    return 0;
}

std::string_view trim(std::string_view s) {
    while (std::size_t n = leadingSpace(s))
        s.remove_prefix(n);
    while (std::size_t n = trailingSpace(s))
        s.remove_suffix(n);
    return s;
}

} // namespace

// ---- CharacterDesc

bool CharacterDesc::isFeature(const std::string& n) const {
    if (!features)
        return false;
    for (const auto& f : *features) {
        if (f && f->name == n)
            return true;
    }
    return false;
}

bool CharacterDesc::isFeature(const std::string& name_, const std::string& value) const {
    if (!features)
        return false;
    for (const auto& f : *features) {
        if (f && f->name == name_ && f->value == value)
            return true;
    }
    return false;
}

OptText CharacterDesc::GetFeature(const std::string& n) const {
    if (!features)
        return std::nullopt;
    for (const auto& f : *features) {
        // The first feature of that name decides, even when it has no value; the result is then
        // absent, just as for a missing feature.
        if (f && f->name == n)
            return f->value;
    }
    return std::nullopt;
}

std::vector<std::string> CharacterDesc::GetMultiFeature(const std::string& name_) const {
    std::vector<std::string> out;
    if (!features)
        return out;
    for (const auto& f : *features) {
        // A feature without a value still counts, as empty text.
        if (f && f->name == name_)
            out.push_back(f->value.value_or(std::string()));
    }
    return out;
}

std::int32_t CharacterDesc::GetNumericFeature(const std::string& n) const {
    const OptText v = GetFeature(n);
    if (!v)
        return 0;
    // A missing feature, one without a value and text that yields no number all read as 0, so
    // callers cannot tell them from a real 0.
    return ParseWhole32(*v).value_or(0);
}

// ---- FetureDesc

void FetureDesc::CalculateText() const {
    const std::string_view v = value ? std::string_view(*value) : std::string_view();
    const std::size_t brace = v.find('}');
    if (brace == std::string_view::npos) {
        // Empty text means "split, but no header", while an unset cache means "not split yet";
        // nested() relies on the difference. The display text is not trimmed in this case.
        _nestedjson = std::string();
        _text = std::string(v);
    } else {
        // For {"ReportId":5} Hello the header is {"ReportId":5} and the text is Hello, without the
        // space between them.
        _nestedjson = std::string(v.substr(0, brace + 1));
        _text = std::string(trim(v.substr(brace + 1)));
    }
}

const std::string& FetureDesc::text() const {
    if (!_text)
        CalculateText();
    return *_text;
}

std::optional<NestedDesc> FetureDesc::nested() const {
    if (!_nestedjson)
        CalculateText();
    if (_nestedjson->empty())
        return std::nullopt;
    return json::parseLeading<NestedDesc>(*_nestedjson, CompactSettings());
}

template <class T> std::optional<T> FetureDesc::ParseNestedValue() const {
    if (!value || value->empty())
        return std::nullopt;
    return json::parseLeading<T>(*value, CompactSettings());
}

// The template's body is in this source file, so the types that other files use must be
// instantiated here or they will not link.
#define FB_INSTANTIATE_NESTED(T) template std::optional<T> FetureDesc::ParseNestedValue<T>() const;
FB_WIRE_RECORDS(FB_INSTANTIATE_NESTED)
#undef FB_INSTANTIATE_NESTED

// ---- NestedDesc

std::string NestedDesc::Serialize() const {
    // Readers take the header up to its first "}", so every "}" but the closing one (they can
    // only stand inside texts: the header holds no nested objects) is written escaped.
    std::string out = json::write(*this, Form::Compact);
    std::string escaped;
    escaped.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '}' && i + 1 != out.size())
            escaped += "\\u007d";
        else
            escaped += out[i];
    }
    return escaped;
}

// ---- TransitionDesc

bool TransitionDesc::AllPassed() const {
    if (!components)
        return true;
    for (const auto& c : *components) {
        if (!c.condition_passed)
            return false;
    }
    return true;
}

// ---- DealDesc

const DealOperationDesc* DealDesc::GetOpertionByFeatureID(std::int32_t id) const {
    if (!operations)
        return nullptr;
    for (const auto& op : *operations) {
        // The pointer refers to an element of operations, so it is good only while that list is
        // neither changed nor destroyed.
        if (op.feature == id)
            return &op;
    }
    return nullptr;
}

} // namespace fb
