/*
 * GoogleTest cases that pin down how character features are looked up, how a feature's value
 * splits into a JSON header and display text, and how the feature-type registry indexes what it
 * loads. Most cases build small records in memory through the two helpers, call one query and
 * compare the result. The text cases also depend on call order, because a feature caches its split
 * on first use and keeps it until it is recalculated. The registry cases share a fixture that
 * counts update notifications, so they check both the stored data and how often listeners hear of
 * it.
 */
#include "data/codec.hpp"
#include "data/feature_types.hpp"
#include "data/records.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fb {
namespace {

// Passing std::nullopt gives a feature whose value is absent, which the tests keep distinct from
// an empty string. No text is calculated here, so a test can still change the value before the
// first text() or nested() call.
std::shared_ptr<FetureDesc> feature(std::string name, OptText value) {
    auto f = std::make_shared<FetureDesc>();
    f->name = std::move(name);
    f->value = std::move(value);
    return f;
}

CharacterDesc character(std::vector<std::shared_ptr<FetureDesc>> features) {
    CharacterDesc c;
    c.features = std::move(features);
    return c;
}

// ---- feature queries

TEST(CharacterQueries, NameAndValueMustMatchOnOneFeature) {
    // Both names and both values exist, but on different features. That is why "Skill" with
    // "Hack1" must fail below: a search that matched name and value separately would wrongly
    // accept it.
    const auto c = character({feature("Skill", "Shoot1"), feature("Key", "Hack1")});
    EXPECT_TRUE(c.isFeature("Skill"));
    EXPECT_TRUE(c.isFeature("Key"));
    EXPECT_FALSE(c.isFeature("skill"));
    EXPECT_FALSE(c.isFeature("Skill", "Hack1"));
    EXPECT_TRUE(c.isFeature("Skill", "Shoot1"));
    EXPECT_TRUE(c.isFeature("Key", "Hack1"));
}

TEST(CharacterQueries, FirstAndMultiInListOrder) {
    const auto c = character({feature("Class", "Medic"), feature("Race", "Human"),
                              feature("Class", "Tech"), feature("Class", std::nullopt)});
    EXPECT_EQ(c.GetFeature("Class"), "Medic");
    EXPECT_EQ(c.GetFeature("Race"), "Human");
    EXPECT_EQ(c.GetFeature("Credits"), std::nullopt);
    // The third "Class" feature has no value, yet it keeps its place in the result as an empty
    // string instead of being dropped.
    EXPECT_EQ(c.GetMultiFeature("Class"), (std::vector<std::string>{"Medic", "Tech", ""}));
    EXPECT_TRUE(c.GetMultiFeature("Credits").empty());
}

TEST(CharacterQueries, WithoutFeatureListBehavesAsEmpty) {
    // The feature list is never set here, which differs from an empty list. Every query has to
    // cope with that state.
    const CharacterDesc c;
    EXPECT_FALSE(c.isFeature("Inited"));
    EXPECT_FALSE(c.isFeature("Skill", "Hack1"));
    EXPECT_EQ(c.GetFeature("Credits"), std::nullopt);
    EXPECT_TRUE(c.GetMultiFeature("Credits").empty());
    EXPECT_EQ(c.GetNumericFeature("Credits"), 0);
}

TEST(CharacterQueries, GetNumericFeature) {
    // Whitespace around the number is ignored, one leading sign is allowed, and the rest must be
    // digits that fit in 32 signed bits. Anything else yields 0 instead of an error or a clamped
    // value: 2147483647 is kept, while 2147483648 becomes 0. The lowest value is written as a
    // subtraction because 2147483648 does not fit a 32-bit int before the minus applies.
    const std::pair<OptText, std::int32_t> cases[] = {
        {"42", 42},
        {"  42 ", 42},
        {"\t7\n", 7},
        {"-15", -15},
        {"+15", 15},
        {"007", 7},
        {"0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", 0},
        {"12345678901", 0},
        {"-12345678901", 0},
        {"12a", 0},
        {"1.5", 0},
        {"1,5", 0},
        {"1e3", 0},
        {"0x10", 0},
        {"- 5", 0},
        {"+-5", 0},
        {"--5", 0},
        {"4 2", 0},
        {"", 0},
        {"   ", 0},
        {"-", 0},
        {std::nullopt, 0},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value.value_or("<absent>"));
        EXPECT_EQ(character({feature("Credits", value)}).GetNumericFeature("Credits"), expected);
    }
    EXPECT_EQ(character({feature("Experience", "3")}).GetNumericFeature("Credits"), 0);
    // The first feature of the name decides, even when it is not a number.
    EXPECT_EQ(
        character({feature("Credits", "x"), feature("Credits", "5")}).GetNumericFeature("Credits"),
        0);
}

// ---- header and display text

TEST(FeatureText, HeaderAndDisplayText) {
    struct Case {
        OptText value;
        std::string text;
        std::string header;          // the cached header text
        std::optional<int> reportId; // nullopt: no header
        // Defaults to 0, so rows whose header gives no level can leave it out.
        int reportLevel = 0;
    };
    // The header runs up to and including the first "}", and the remainder is trimmed at both
    // ends, Unicode spaces included. Without a brace the value is the text as it stands, so "
    // spaced  " keeps its blanks. In the "{}" row the second brace stays in the text, because only
    // the first one splits.
    const Case cases[] = {
        {"plain document text", "plain document text", "", std::nullopt},
        {"  spaced  ", "  spaced  ", "", std::nullopt},
        {"{\"ReportId\":3,\"ReportLevel\":2}\nThe artifact hums.", "The artifact hums.",
         "{\"ReportId\":3,\"ReportLevel\":2}", 3, 2},
        {"{\"Type\":\"Report\",\"ReportId\":9}", "", "{\"Type\":\"Report\",\"ReportId\":9}", 9},
        {"{}  \r\n body \n second } line \t", "body \n second } line", "{}", 0},
        {"{\"ReportId\":1}\u00A0\u3000text\u2003", "text", "{\"ReportId\":1}", 1},
        {"{\"reportid\":5,\"Unknown\":[1,2]}x", "x", "{\"reportid\":5,\"Unknown\":[1,2]}", 5},
        {"", "", "", std::nullopt},
        {std::nullopt, "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("<absent>"));
        auto f = feature("Report", c.value);
        // text() comes first because it fills _nestedjson, which is read next. Even an absent
        // value leaves an empty cached header, not an unset one.
        EXPECT_EQ(f->text(), c.text);
        ASSERT_TRUE(f->_nestedjson);
        EXPECT_EQ(*f->_nestedjson, c.header);
        const auto n = f->nested();
        // Has to be fatal: the block below dereferences c.reportId whenever n is set.
        ASSERT_EQ(n.has_value(), c.reportId.has_value());
        if (n) {
            EXPECT_EQ(n->ReportId, *c.reportId);
            EXPECT_EQ(n->ReportLevel, c.reportLevel);
        }
    }
}

TEST(FeatureText, HeaderThatDoesNotParse) {
    const char* bad[] = {
        "before } after",                      // no JSON before the brace
        "{\"a\":{\"ReportId\":1}}\ntext",      // nested objects end the header early
        "{\"Author\":\"}\"} text",             // "}" inside a string ends it too
        "{\"ReportId\":\"3\"}\ntext",          // text where a number belongs
        "{\"ReportLevel\":99999999999}\ntext", // too big for 32 bits
    };
    for (const char* v : bad) {
        SCOPED_TRACE(v);
        auto f = feature("Report", v);
        EXPECT_THROW(f->nested(), ParseError);
    }
    // The split itself never looks at whether the header is valid JSON, so the display text is
    // available even where nested() throws.
    auto f = feature("Report", "before } after");
    EXPECT_EQ(f->text(), "after");
    EXPECT_EQ(*f->_nestedjson, "before }");
    // The first "}" lies inside the quoted string, so the header is cut there and the closing
    // quote and brace land in the display text.
    EXPECT_EQ(feature("Report", "{\"Author\":\"}\"} text")->text(), "\"} text");
}

TEST(FeatureText, TextCachedForLifeNestedParsedAnew) {
    auto f = feature("Report", "{\"ReportId\":3}\nfirst");
    EXPECT_EQ(f->text(), "first");
    // Assigning value does not invalidate the cache; code that changes it must call
    // CalculateText() to see the new text and header.
    f->value = "{\"ReportId\":4}\nsecond";
    EXPECT_EQ(f->text(), "first");
    EXPECT_EQ(f->nested()->ReportId, 3); // the header text was cached with the display text

    // Each nested() call returns a newly parsed object, so editing one result neither reaches the
    // next call nor gets stored in _nested.
    auto n = f->nested();
    n->ReportId = 77;
    EXPECT_EQ(f->nested()->ReportId, 3);
    EXPECT_EQ(f->_nested, nullptr);

    // Recalculating picks up the new value.
    f->CalculateText();
    EXPECT_EQ(f->text(), "second");
    EXPECT_EQ(f->nested()->ReportId, 4);

    // nested() first fills the text cache as well.
    auto g = feature("Report", "{\"ReportLevel\":1} doc");
    EXPECT_EQ(g->nested()->ReportLevel, 1);
    g->value = "changed";
    EXPECT_EQ(g->text(), "doc");
}

TEST(FeatureText, ParseNestedValue) {
    // Absent and empty values mean "no header" and give nullopt. Any other value that does not
    // start with a complete JSON object throws, even a single space or plain text, for which
    // nested() would return nullopt.
    EXPECT_EQ(feature("Report", std::nullopt)->ParseNestedValue<NestedDesc>(), std::nullopt);
    EXPECT_EQ(feature("Report", "")->ParseNestedValue<NestedDesc>(), std::nullopt);
    // Unlike the header split, the whole leading object is read, nested objects and all.
    const auto n = feature("Report", "{\"Author\":2,\"x\":{\"y\":\"}\"},\"Type\":\"Quest\"}\ntext")
                       ->ParseNestedValue<NestedDesc>();
    // Type follows the inner object and its quoted "}", so reading it proves that neither of them
    // ended the parse.
    ASSERT_TRUE(n);
    EXPECT_EQ(n->Author, 2);
    EXPECT_EQ(n->Type, "Quest");
    for (const char* v : {"plain text", " ", "[{\"Author\":2}]", "{\"Author\":2", "}"}) {
        SCOPED_TRACE(v);
        EXPECT_THROW(feature("Report", v)->ParseNestedValue<NestedDesc>(), ParseError);
    }
}

// The header ends at its first "}", so a "}" inside one of its texts must not be written raw.
TEST(FeatureText, AHeaderTextWithABraceSurvivesWritingAndReading) {
    NestedDesc h;
    h.Type = "Report}x";
    h.ReportId = 4;
    // With a raw brace the split would fall right after "Report}", leaving the rest of the header
    // in the display text and a header that cannot be parsed.
    auto f = feature("File", h.Serialize() + "\nBody");
    EXPECT_EQ(f->text(), "Body");
    const auto back = f->nested();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Type, "Report}x");
    EXPECT_EQ(back->ReportId, 4);
}

TEST(FeatureText, SerializedHeaderRoundTrips) {
    NestedDesc h;
    h.Type = "Report";
    h.ReportId = 12;
    h.Author = 3;
    h.RealAuthor = 4;
    h.ForgedLevel = 2;
    auto f = feature("File", h.Serialize() + "\nSigned text");
    EXPECT_EQ(f->text(), "Signed text");
    const auto back = f->nested();
    ASSERT_TRUE(back);
    // Comparing the serialized forms covers every field that gets written, not just the ones
    // checked individually.
    EXPECT_EQ(back->Serialize(), h.Serialize());
    EXPECT_EQ(back->ReportLevel, 0);
    EXPECT_EQ(back->ForgedLevel, 2);
}

// ---- transitions and deals

TEST(Transition, AllPassed) {
    TransitionDesc t;
    // Absent and empty component lists both count as passed; a single component that has not
    // passed, as in a default-constructed one, is enough to turn the result false.
    EXPECT_TRUE(t.AllPassed());
    t.components.emplace();
    EXPECT_TRUE(t.AllPassed());
    TransComponentDesc ok;
    ok.condition_passed = true;
    t.components->push_back(ok);
    t.components->push_back(ok);
    EXPECT_TRUE(t.AllPassed());
    t.components->push_back(TransComponentDesc{});
    EXPECT_FALSE(t.AllPassed());
}

TEST(Deal, GetOpertionByFeatureIDReturnsFirst) {
    DealDesc d;
    EXPECT_EQ(d.GetOpertionByFeatureID(5), nullptr);
    d.operations.emplace();
    // Builds pk 1, 2 and 3 with features 9, 5 and 5, so a search for 5 has two candidates and must
    // return pk 2.
    for (int i = 0; i < 3; ++i) {
        DealOperationDesc op;
        op.pk = i + 1;
        op.feature = i == 0 ? 9 : 5;
        d.operations->push_back(op);
    }
    const auto* op = d.GetOpertionByFeatureID(5);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->pk, 2);
    // The result points at the element inside operations, not at a copy, so it must not be kept
    // across changes to that container.
    EXPECT_EQ(op, &d.operations->at(1));
    EXPECT_EQ(d.GetOpertionByFeatureID(6), nullptr);
}

// ---- feature-type registry

class FeatureTypeRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        sub = registry.updated.subscribe([this] { ++fired; });
    }
    _FeatureType registry;
    int fired = 0;
    // Declared after registry and fired, so it is destroyed before both of them.
    Subscription sub;
};

TEST_F(FeatureTypeRegistry, LaterDuplicateWinsAndUpdatedFiresOnce) {
    registry.LoadByJson(R"([{"pk":1,"name":"Credits","integer":true},)"
                        R"({"pk":2,"name":"Skill"},)"
                        R"({"pk":3,"name":"Credits","non_negative":true},)"
                        R"({"pk":2,"name":"Key"}])",
                        CompactSettings());
    EXPECT_EQ(fired, 1);
    // Duplicates stay in the list; only the lookups choose a winner.
    ASSERT_EQ(registry.types.size(), 4u);
    EXPECT_EQ(registry["Credits"]->pk, 3);
    EXPECT_TRUE(registry["Credits"]->non_negative);
    EXPECT_EQ(registry[2]->name, "Key");
    // Each map resolves duplicates by its own key. The "Skill" entry lost pk 2 to "Key" but is
    // still found by name, just as the first "Credits" is still found under pk 1.
    EXPECT_EQ(registry["Skill"]->pk, 2);
    EXPECT_EQ(registry[1]->name, "Credits");
    // The maps hold the very objects of the list.
    EXPECT_EQ(registry[3].get(), registry.types[2].get());
    EXPECT_EQ(registry.ByName.at("Key").get(), registry.types[3].get());

    // The index operators throw for an unknown key, while the Try variants return null.
    EXPECT_THROW(registry["Missing"], NotFoundError);
    EXPECT_THROW(registry[99], NotFoundError);
    EXPECT_EQ(registry.TryByName("Missing"), nullptr);
    EXPECT_EQ(registry.TryByPK(99), nullptr);
    EXPECT_EQ(registry.TryByPK(1), registry.types[0]);
}

TEST_F(FeatureTypeRegistry, BadJsonLeavesEverythingUnchanged) {
    registry.LoadByJson(R"([{"pk":1,"name":"Credits"}])", CompactSettings());
    ASSERT_EQ(fired, 1);
    // Keeping the pointer lets the loop check that the same object is still registered, not an
    // equal one loaded again.
    const auto held = registry.types[0];
    // Some of these inputs fail only after a valid part has been read, so nothing may reach the
    // list or the maps before the whole text has parsed.
    for (const char* bad :
         {"", "garbage", R"([{"pk":1,"name":"Credits"})", R"([{"pk":"2","name":"Skill"}])",
          R"({"pk":2})", R"([{"pk":2,"name":"Skill","unique":null}])"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(registry.LoadByJson(bad, PlainSettings()), ParseError);
        EXPECT_EQ(fired, 1);
        ASSERT_EQ(registry.types.size(), 1u);
        EXPECT_EQ(registry.types[0], held);
        EXPECT_EQ(registry["Credits"], held);
        EXPECT_EQ(registry.TryByName("Skill"), nullptr);
    }
}

TEST_F(FeatureTypeRegistry, UpdateByRebuildsFromTypes) {
    registry.LoadByJson(R"([{"pk":1,"name":"Credits"},{"pk":2,"name":"Skill"}])",
                        CompactSettings());
    // Editing types directly leaves both maps stale until UpdateBy() rebuilds them, which also
    // notifies listeners.
    registry.types.erase(registry.types.begin());
    auto nameless = std::make_shared<FeatureTypeDesc>();
    nameless->pk = 7;
    registry.types.push_back(nameless);
    registry.UpdateBy();
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(registry.TryByName("Credits"), nullptr);
    EXPECT_EQ(registry.TryByPK(1), nullptr);
    EXPECT_EQ(registry[7], nameless);
    // Only "Skill" remains by name: the entry without a name is indexed by pk alone.
    EXPECT_EQ(registry.ByName.size(), 1u);

    registry.LoadByJson("[]", CompactSettings());
    // Loading an empty array is a successful load, so it clears the maps and still notifies.
    EXPECT_EQ(fired, 3);
    EXPECT_TRUE(registry.ByPK.empty());
    EXPECT_TRUE(registry.ByName.empty());
}

TEST(Configuration, EverythingOffByDefault) {
    const _Configuration c;
    EXPECT_FALSE(c.bIsHacking || c.bIsShield || c.bIsSkiils || c.bIsTrade || c.bIsSimpleSkill);
}

} // namespace
} // namespace fb
