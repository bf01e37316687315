#pragma once

// A skill level's transition key split into its parts, and composed back from them:
//   Head "-" Class "-" Skill "-" Level "-" Name
// Head is "Get" for a skill of one of the character's main classes, "GetCross" for one of its
// cross classes.

#include <cstdint>
#include <optional>
#include <string>

namespace fb {

struct SkillTransitionName {
    std::string Head;
    std::string Class;
    std::string Skill;
    std::int32_t Level = 0;
    std::string Name;
    bool Cross = false;

    // Fills the record from the key i; false when i is not a skill key (the record may then be
    // partly filled and must not be used).
    bool Parse(const std::string& i);
    // A fresh record parsed from i, or none.
    static std::optional<SkillTransitionName> GetParsed(const std::string& i);

    // The key composed from the fields, the level in plain decimal. A key whose level part was
    // not written canonically ("03", "+3", " 3") composes to a different text.
    std::string TransitionName() const;
    // Parses s into this record; the result is dropped.
    void setTransitionName(const std::string& s);
};

} // namespace fb
