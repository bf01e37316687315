#include "skills/skilltransitionname.hpp"

#include "common/numbers.hpp"
#include "common/transition_key.hpp"

#include <string_view>
#include <vector>

namespace fb {

namespace {

// A level is a whole number that is never negative: no '-' anywhere, even where the common
// reader would take it as a sign.
std::optional<std::int32_t> parseLevel(std::string_view s) {
    if (s.find('-') != std::string_view::npos)
        return std::nullopt;
    return ParseWhole32(s);
}

} // namespace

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
    const auto level = parseLevel(parts[3]);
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
