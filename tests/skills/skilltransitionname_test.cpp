/*
 * Checks how a transition name such as Get-Class-Skill-3-Name is split into fields and put
 * together again. The first test runs a table of keys through GetParsed and compares both the
 * fields and the name that TransitionName builds from them. The second fills an object through
 * setTransitionName or field by field and expects the composed name to follow the fields' current
 * values.
 */
#include "skills/skilltransitionname.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using fb::SkillTransitionName;

namespace {

struct Parsed {
    std::string Head, Class, Skill;
    std::int32_t Level;
    std::string Name;
    bool Cross;
    // Kept apart from the input key because the two can differ: level text "03" parses to 3 and is
    // written back as "3".
    std::string composed;
};

TEST(SkillTransitionName, KeyGrammar) {
    // The accepted keys have exactly five parts between hyphens, so four or six parts give
    // nullopt. Class and Name may be empty, but the level must hold a number no greater than
    // 2147483647; one more is refused rather than wrapped.
    struct Case {
        std::string key;
        std::optional<Parsed> expected;
    } cases[] = {
        {"Get-Class-Skill-3-Name",
         Parsed{"Get", "Class", "Skill", 3, "Name", false, "Get-Class-Skill-3-Name"}},
        {"GetCross-Class-Skill-1-Name",
         Parsed{"GetCross", "Class", "Skill", 1, "Name", true, "GetCross-Class-Skill-1-Name"}},
        // Non-canonical level parts parse but compose to another key.
        {"Get-Class-Skill-03-Name",
         Parsed{"Get", "Class", "Skill", 3, "Name", false, "Get-Class-Skill-3-Name"}},
        {"Get-Class-Skill-+3-Name",
         Parsed{"Get", "Class", "Skill", 3, "Name", false, "Get-Class-Skill-3-Name"}},
        {"Get-Class-Skill- 3\t-Name",
         Parsed{"Get", "Class", "Skill", 3, "Name", false, "Get-Class-Skill-3-Name"}},
        {"Get--Skill-3-Name", Parsed{"Get", "", "Skill", 3, "Name", false, "Get--Skill-3-Name"}},
        {"Get-Class-Skill-0-", Parsed{"Get", "Class", "Skill", 0, "", false, "Get-Class-Skill-0-"}},
        {"Get-Class-Skill-2147483647-Name", Parsed{"Get", "Class", "Skill", 2147483647, "Name",
                                                   false, "Get-Class-Skill-2147483647-Name"}},
        {"Get-Тех-Взлом-2-Адепт",
         Parsed{"Get", "Тех", "Взлом", 2, "Адепт", false, "Get-Тех-Взлом-2-Адепт"}},
        // Not skill keys.
        {"Get-Class-Skill-3", std::nullopt},
        {"Get-Class-Skill-3-Name-2", std::nullopt},
        {"get-Class-Skill-3-Name", std::nullopt},
        {"Buy-Class-Skill-3-Name", std::nullopt},
        {"GetCROSS-Class-Skill-3-Name", std::nullopt},
        {"-Get-Class-Skill-3", std::nullopt},
        {"Get-Class-Skill-x-Name", std::nullopt},
        {"Get-Class-Skill--Name", std::nullopt},
        {"Get-Class-Skill-+-Name", std::nullopt},
        {"Get-Class-Skill-++3-Name", std::nullopt},
        {"Get-Class-Skill-3 4-Name", std::nullopt},
        {"Get-Class-Skill-3x-Name", std::nullopt},
        {"Get-Class-Skill-2147483648-Name", std::nullopt},
        {"Get-Class-Skill-99999999999999999999999-Name", std::nullopt},
        {"SelectClass-Tech", std::nullopt},
        {"SelectCrossClass-Tech", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // Adds the key to failure messages, since the assertions below are shared by the whole
        // table.
        SCOPED_TRACE(c.key);
        const auto n = SkillTransitionName::GetParsed(c.key);
        // A mismatch has to end the test here, because the code below dereferences both optionals.
        ASSERT_EQ(n.has_value(), c.expected.has_value());
        if (!n)
            continue;
        const Parsed& e = *c.expected;
        EXPECT_EQ(n->Head, e.Head);
        EXPECT_EQ(n->Class, e.Class);
        EXPECT_EQ(n->Skill, e.Skill);
        EXPECT_EQ(n->Level, e.Level);
        EXPECT_EQ(n->Name, e.Name);
        EXPECT_EQ(n->Cross, e.Cross);
        EXPECT_EQ(n->TransitionName(), e.composed);
    }
}

TEST(SkillTransitionName, AssigningTheNameParsesAndFieldsCompose) {
    SkillTransitionName n;
    n.setTransitionName("GetCross-Medic-Medicine-2-Adept");
    EXPECT_TRUE(n.Cross);
    EXPECT_EQ(n.Skill, "Medicine");
    // Changing fields after parsing must show in the next composed name: level 2 becomes 3 and
    // Adept becomes Expert, while the head, class and skill stay as parsed.
    n.Level = 3;
    n.Name = "Expert";
    EXPECT_EQ(n.TransitionName(), "GetCross-Medic-Medicine-3-Expert");

    // Composition must also work on an object that never parsed a name, here with a level of two
    // digits.
    SkillTransitionName fresh;
    fresh.Head = "Get";
    fresh.Class = "Tech";
    fresh.Skill = "Hack";
    fresh.Level = 12;
    fresh.Name = "Top";
    EXPECT_EQ(fresh.TransitionName(), "Get-Tech-Hack-12-Top");
}

} // namespace
