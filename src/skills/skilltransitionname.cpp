#include "skills/skilltransitionname.hpp"

#include "common/transition_key.hpp"

#include <limits>
#include <vector>

namespace fb {

namespace {

bool isWhite(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

std::optional<std::int32_t> ParseInt32(std::string_view s, bool allowMinus) {
    while (!s.empty() && isWhite(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isWhite(s.back()))
        s.remove_suffix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || (allowMinus && s.front() == '-'))) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty())
        return std::nullopt;
    // Accumulated in 64 bits and checked per digit, so long runs of digits cannot overflow.
    std::int64_t v = 0;
    const std::int64_t limit =
        negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                 : std::numeric_limits<std::int32_t>::max();
    for (const char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
        if (v > limit)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -v : v);
}

bool SkillTransitionName::Parse(const std::string& i) {
    const auto parts = SplitTransitionKey(i);
    if (parts.size() != 5)
        return false;
    if (parts[0] != "Get" && parts[0] != "GetCross")
        return false;
    if (parts[0] == "GetCross")
        Cross = true;
    Head = parts[0];
    Class = parts[1];
    Skill = parts[2];
    // The level cannot be negative: "-" separates the parts.
    const auto level = ParseInt32(parts[3], false);
    if (!level)
        return false;
    Level = *level;
    Name = parts[4];
    return true;
}

std::optional<SkillTransitionName> SkillTransitionName::GetParsed(const std::string& i) {
    SkillTransitionName n;
    if (!n.Parse(i))
        return std::nullopt;
    return n;
}

std::string SkillTransitionName::TransitionName() const {
    return Head + "-" + Class + "-" + Skill + "-" + std::to_string(Level) + "-" + Name;
}

void SkillTransitionName::setTransitionName(const std::string& s) {
    Parse(s);
}

} // namespace fb
