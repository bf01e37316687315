/*
 * Pins the JSON text that records are written to and read from. The writing tests compare exact
 * output: the compact form leaves out default values, while the full form spells them out as 0,
 * false, empty text or null. The reading tests parse literals under two settings, which differ in
 * whether a null may stand for a number, flag, enum or timestamp, and expect malformed input to
 * end in ParseError. One test joins the two halves by writing a record in full and reading it
 * back.
 */
#include "data/codec.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace fb {
namespace {

using Dom = nlohmann::json;

// nlohmann::json keeps object keys sorted, so the result is alphabetical and says which keys
// exist, not in what order they were written.
std::vector<std::string> keysOf(const std::string& text) {
    std::vector<std::string> keys;
    const Dom dom = Dom::parse(text);
    for (const auto& [k, v] : dom.items())
        keys.push_back(k);
    return keys;
}

// ---- writing

TEST(CodecWrite, DealOperationCompactLeavesOutZerosFullHasEveryKey) {
    DealOperationDesc op;
    op.deal = 7;
    op.buyer = 3;
    op.operation = "Trade";
    op.feature = 11;
    op.resource = -5;

    EXPECT_EQ(json::write(op, Form::Compact),
              R"({"deal":7,"buyer":3,"operation":"Trade","feature":11,"resource":-5})");
    // Full adds the zero pk, type and amount and the null name that Compact left out; -5 is not a
    // default and appears in both.
    EXPECT_EQ(json::write(op, Form::Full),
              R"({"pk":0,"type":0,"deal":7,"buyer":3,"operation":"Trade","feature":11,)"
              R"("amount":0,"resource":-5,"name":null})");

    const DealOperationDesc empty;
    EXPECT_EQ(json::write(empty, Form::Compact), "{}");
    EXPECT_EQ(keysOf(json::write(empty, Form::Full)),
              (std::vector<std::string>{"amount", "buyer", "deal", "feature", "name", "operation",
                                        "pk", "resource", "type"}));
    EXPECT_TRUE(Dom::parse(json::write(empty, Form::Full))["operation"].is_null());
}

TEST(CodecWrite, CompactLeavesOutDefaultsOfEveryKind) {
    TransitionDesc t;
    t.key = "Init";
    t.OnLoading = true; // local; never in the compact form
    EXPECT_EQ(json::write(t, Form::Compact), R"({"key":"Init"})");
    // The full form does include the local flag, and it writes an absent timestamp as null, which
    // matters when the text is read back.
    EXPECT_EQ(json::write(t, Form::Full),
              R"({"key":"Init","title":null,"description":null,"last_modified":null,)"
              R"("components":null,"OnLoading":true})");

    NestedDesc n;
    n.ReportId = 5;
    EXPECT_EQ(n.Serialize(), R"({"ReportId":5})");
    // Both the initial empty Type and "File" are left out in this form, so the text alone does not
    // tell them apart; reading it gives an empty Type.
    n.Type = "File";
    EXPECT_EQ(n.Serialize(), R"({"ReportId":5})");
    n.Type = "Report";
    EXPECT_EQ(n.Serialize(), R"({"Type":"Report","ReportId":5})");
    NestedDesc parented;
    // The link to a parent record adds nothing to the text.
    parented.parent = std::make_shared<FetureDesc>();
    EXPECT_EQ(parented.Serialize(), "{}");
    EXPECT_EQ(json::write(NestedDesc{}, Form::Full),
              R"({"Type":"","ReportId":0,"ReportLevel":0,"Author":0,"RealAuthor":0,)"
              R"("ForgedLevel":0})");

    DealDesc d;
    d.status = DealStatus::Accepted;
    d.operations.emplace(); // present but empty: written
    // 12:00 at +02:00 becomes 10:00 UTC, and the three fraction digits are kept, including the
    // trailing zero.
    d.last_modified = Timestamp::parse("2024-05-01T12:00:00.120+02:00");
    EXPECT_EQ(json::write(d, Form::Compact),
              R"({"operations":[],"status":2,"last_modified":"2024-05-01T10:00:00.120Z"})");
    // Created is the default status and disappears, while Accepted above was written as the number
    // 2.
    d.status = DealStatus::Created;
    d.initiator_accepted = true;
    EXPECT_EQ(json::write(d, Form::Compact), R"({"operations":[],"initiator_accepted":true,)"
                                             R"("last_modified":"2024-05-01T10:00:00.120Z"})");

    PriceUpdateRequest p; // false and 0 never appear
    EXPECT_EQ(json::write(p, Form::Compact), "{}");
    EXPECT_EQ(json::write(p, Form::Full), R"({"price":0,"accept":false})");
}

TEST(CodecWrite, NestedRecordsUseTheSameForm) {
    CharacterDesc c;
    c.pk = 4;
    auto f = std::make_shared<FetureDesc>();
    f->name = "Credits";
    f->value = "10";
    c.features = std::vector{f};
    c.player = std::make_shared<PlayerDesc>();
    // Quotes and line breaks have to come out escaped, whereas non-ASCII letters stay as plain
    // UTF-8.
    c.player->comments = std::vector<std::string>{"a \"quoted\"\nline", "юникод"};
    EXPECT_EQ(json::write(c, Form::Compact),
              R"({"pk":4,"player":{"comments":["a \"quoted\"\nline","юникод"]},)"
              R"("features":[{"name":"Credits","value":"10"}]})");
    const std::string full = json::write(c, Form::Full);
    EXPECT_EQ(full.find('\n'), std::string::npos);
    const auto j = Dom::parse(full);
    // The inner records carry their zero and null fields too, which shows that the form is passed
    // down.
    EXPECT_EQ(j["features"][0]["pk"], 0);
    EXPECT_TRUE(j["features"][0]["value_pk"].is_number());
    EXPECT_TRUE(j["player"]["location"].is_null());
    EXPECT_TRUE(j["location"].is_null());
    // A full write reads back to the same record (with the null-tolerant settings: absent
    // timestamps are written as null).
    EXPECT_THROW(json::parse<CharacterDesc>(full, PlainSettings()), ParseError);
    const auto back = json::parse<CharacterDesc>(full, CompactSettings());
    ASSERT_TRUE(back.features);
    EXPECT_EQ(back.features->at(0)->value, "10");
    EXPECT_EQ(back.player->comments->at(1), "юникод");
}

TEST(CodecWrite, Lists) {
    EXPECT_EQ(json::writeList<DealOperationDesc>({}, Form::Compact), "[]");
    EXPECT_EQ(json::writeList<DealOperationDesc>({}, Form::Full), "[]");
    DealOperationDesc a;
    a.feature = 1;
    DealOperationDesc b;
    b.type = static_cast<std::int32_t>(DealOperationType::Trade);
    // Each element drops its own defaults: a keeps only its feature and b only its type.
    EXPECT_EQ(json::writeList(std::vector{a, b}, Form::Compact), R"([{"feature":1},{"type":1}])");
}

TEST(CodecWrite, InvalidUtf8TextIsReplacedNotThrown) {
    SetFeatureDesc s;
    // The byte 0xFF cannot occur in UTF-8; it is written as U+FFFD, whose bytes are EF BF BD.
    // Reading is stricter and rejects invalid UTF-8, so the replacement keeps the output readable.
    s.value = std::string("ok\xff");
    EXPECT_EQ(json::write(s, Form::Compact), "{\"value\":\"ok\xEF\xBF\xBD\"}");
}

// ---- reading

TEST(CodecRead, ExactKeyFirstThenCaseInsensitiveUnknownIgnored) {
    const auto f = json::parse<FetureDesc>(
        R"({"PK":3,"Name":"Exact loses","name":"Skill","VALUE":"Hack1","extra":[1,{"x":null}],)"
        R"("Value_Pk":9,"_text":"not read","_nestedjson":"{}"})",
        CompactSettings());
    EXPECT_EQ(f.pk, 3);
    // Both "Name" and "name" are present; the exact spelling wins although it comes second.
    EXPECT_EQ(f.name, "Skill");
    EXPECT_EQ(f.value, "Hack1");
    EXPECT_EQ(f.value_pk, 9);
    EXPECT_EQ(f.resource, 0);
    // text() returns the value, and the "_text" key in the input has no influence.
    EXPECT_EQ(f.text(), "Hack1");

    const auto n = json::parse<NestedDesc>(R"({"type":"Report","reportid":2})", CompactSettings());
    EXPECT_EQ(n.Type, "Report");
    EXPECT_EQ(n.ReportId, 2);
    // A header that names no Type is no "File" header: records start at their zero values.
    EXPECT_EQ(json::parse<NestedDesc>("{}", CompactSettings()).Type, "");

    // OnLoading is ours alone.
    const auto t =
        json::parse<TransitionDesc>(R"({"key":"Init","OnLoading":true})", PlainSettings());
    // The flag stays false although the input says true, so text from the full form does not bring
    // it back.
    EXPECT_FALSE(t.OnLoading);
}

TEST(CodecRead, NestedRecordsListsEnumsAndTimestamps) {
    const auto c = json::parse<CharacterDesc>(
        R"({"pk":12,"name":"Kassia","player":{"pk":1,"contacts":[{"type":"tg","contact":"@k"}],)"
        R"("comments":["x","y"],"location":{"pk":2,"name":"Hive"}},)"
        R"("features":[{"pk":1,"name":"Race","value":"Human"},{"pk":2,"name":"Credits","value":"5"}],)"
        R"("status_history":[{"status":"Created","timestamp":"2024-05-01T10:00:00+01:00"}],)"
        R"("last_modified":"2024-05-01T10:00:00.123456789012Z"})",
        CompactSettings());
    EXPECT_EQ(c.pk, 12);
    ASSERT_TRUE(c.player);
    EXPECT_EQ(c.player->location->name, "Hive");
    EXPECT_EQ(c.player->contacts->at(0).contact, "@k");
    EXPECT_EQ(c.player->comments, (std::vector<std::string>{"x", "y"}));
    ASSERT_EQ(c.features->size(), 2u);
    EXPECT_EQ(c.features->at(1)->value, "5");
    EXPECT_FALSE(c.location);
    // Equality compares instants: 10:00 at +01:00 is 09:00 UTC.
    EXPECT_EQ(c.status_history->at(0).timestamp, Timestamp::parse("2024-05-01T09:00:00Z"));
    // All twelve digits survive, more than nanoseconds could hold.
    EXPECT_EQ(c.last_modified.fractionDigits(), "123456789012");

    const auto d = json::parse<DealDesc>(R"({"status":1,"operations":[{"type":1,"amount":-3}]})",
                                         CompactSettings());
    // Enums are read from their numbers; type, by contrast, is a plain 32-bit field, hence the
    // cast on the next line.
    EXPECT_EQ(d.status, DealStatus::Failed);
    EXPECT_EQ(d.operations->at(0).type, static_cast<std::int32_t>(DealOperationType::Trade));
    EXPECT_EQ(d.operations->at(0).amount, -3);

    const auto limits = json::parse<DealRequest>(
        R"({"initiator":2147483647,"acceptor":-2147483648,"price":-0})", PlainSettings());
    EXPECT_EQ(limits.initiator, 2147483647);
    EXPECT_EQ(limits.acceptor, -2147483647 - 1);
}

TEST(CodecRead, NullsWithCompactAndPlainSettings) {
    struct Case {
        const char* json;
        // True where the null meets a field that has no empty state: a flag, number, timestamp or
        // enum. Optional texts, lists and records accept it, and so does Type, which stays an
        // empty text.
        bool plainFails;
    };
    const Case cases[] = {
        {R"({"success":null})", true},       {R"({"pk":null})", true},
        {R"({"last_modified":null})", true}, {R"({"status":null})", true},
        {R"({"key":null})", false},          {R"({"components":null})", false},
        {R"({"player":null})", false},       {R"({"Type":null})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Each record reads the keys it has; the rest are unknown and ignored.
        EXPECT_NO_THROW(json::parse<BasicResponse>(c.json, CompactSettings()));
        EXPECT_NO_THROW(json::parse<TransitionDesc>(c.json, CompactSettings()));
        EXPECT_NO_THROW(json::parse<CharacterDesc>(c.json, CompactSettings()));
        EXPECT_NO_THROW(json::parse<DealDesc>(c.json, CompactSettings()));
        EXPECT_NO_THROW(json::parse<NestedDesc>(c.json, CompactSettings()));
        // One throw is enough to end the sequence, so a failing row needs a single record that
        // knows the key, while a passing row needs all five to accept the text.
        auto plain = [&] {
            json::parse<BasicResponse>(c.json, PlainSettings());
            json::parse<TransitionDesc>(c.json, PlainSettings());
            json::parse<CharacterDesc>(c.json, PlainSettings());
            json::parse<DealDesc>(c.json, PlainSettings());
            json::parse<NestedDesc>(c.json, PlainSettings());
        };
        if (c.plainFails)
            EXPECT_THROW(plain(), ParseError);
        else
            EXPECT_NO_THROW(plain());
    }
    // Null fields keep their initial values.
    const auto t = json::parse<TransitionDesc>(R"({"key":null,"last_modified":null,"title":"T"})",
                                               CompactSettings());
    EXPECT_FALSE(t.key);
    EXPECT_TRUE(t.last_modified.absent());
    EXPECT_EQ(t.title, "T");
    EXPECT_EQ(json::parse<NestedDesc>(R"({"Type":null})", PlainSettings()).Type, "");
    // Deeper records too: the plain settings fail on a null inside a list element.
    const char* list = R"([{"key":"A","components":[{"condition_passed":null}]}])";
    EXPECT_EQ(json::parseList<TransitionDesc>(list, CompactSettings()).size(), 1u);
    EXPECT_THROW(json::parseList<TransitionDesc>(list, PlainSettings()), ParseError);
}

TEST(CodecRead, TopLevelShapes) {
    // A top-level null gives a null pointer and an object gives a record; the list below is an
    // error, not a null.
    EXPECT_EQ(json::parseNullable<PlayerDesc>(" null ", CompactSettings()), nullptr);
    const auto p = json::parseNullable<PlayerDesc>(R"({"pk":5})", CompactSettings());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->pk, 5);
    EXPECT_THROW(json::parseNullable<PlayerDesc>("[]", CompactSettings()), ParseError);

    EXPECT_TRUE(json::parseList<FeatureTypeDesc>(" [ ] ", CompactSettings()).empty());
    EXPECT_THROW(json::parseList<FeatureTypeDesc>(R"({"pk":1})", CompactSettings()), ParseError);
    // The null tolerance of these settings applies to fields, not to whole list elements.
    EXPECT_THROW(json::parseList<FeatureTypeDesc>(R"([{"pk":1},null])", CompactSettings()),
                 ParseError);
    EXPECT_THROW(json::parseList<FeatureTypeDesc>(R"([{"pk":1},2])", CompactSettings()),
                 ParseError);

    // Reading stops at the brace that closes the first object, so the text after it may hold stray
    // braces. What comes before the object may be blanks but not text.
    EXPECT_EQ(json::parseLeading<NestedDesc>(" {\"ReportId\":4}\nfree } text {", CompactSettings())
                  .ReportId,
              4);
    EXPECT_THROW(json::parseLeading<NestedDesc>("text {\"ReportId\":4}", CompactSettings()),
                 ParseError);
    EXPECT_THROW(json::parseLeading<NestedDesc>("[{}] tail", CompactSettings()), ParseError);
    EXPECT_THROW(json::parseLeading<NestedDesc>("{\"ReportId\":4", CompactSettings()), ParseError);
    // parse() wants nothing after the object.
    EXPECT_THROW(json::parse<NestedDesc>("{} x", CompactSettings()), ParseError);
}

// deep(2) gives "[[]]". Placed under a key, it sits one level deeper, inside the object.
std::string deep(int levels) {
    return std::string(static_cast<std::size_t>(levels), '[') +
           std::string(static_cast<std::size_t>(levels), ']');
}

TEST(CodecRead, BadInputIsParseError) {
    struct Case {
        const char* what;
        std::string json;
    };
    // Rows are read as CharacterDesc, so the key decides which kind of value is expected there,
    // such as a number for pk or a list for features.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"garbage", "<html>502 Bad Gateway</html>"},
        {"truncated", R"({"pk":1,"name":"Kas)"},
        {"truncated after key", R"({"pk":)"},
        {"list for object", R"([{"pk":1}])"},
        {"text for object", R"("hello")"},
        {"null for object", "null"},
        {"string for number", R"({"pk":"1"})"},
        {"bool for number", R"({"pk":true})"},
        {"2^31", R"({"pk":2147483648})"},
        {"-2^31-1", R"({"pk":-2147483649})"},
        {"2^64", R"({"pk":18446744073709551616})"},
        {"fraction in int", R"({"pk":1.5})"},
        {"exponent in int", R"({"pk":1e2})"},
        {"number for text", R"({"name":5})"},
        {"object for text", R"({"name":{}})"},
        {"number for bool", R"({"player":{"payed":1}})"},
        {"object for list", R"({"features":{"pk":1}})"},
        {"number in text list", R"({"player":{"comments":["a",1]}})"},
        {"number for record", R"({"player":7})"},
        {"list for record", R"({"location":[]})"},
        {"bad timestamp", R"({"last_modified":"yesterday"})"},
        {"number for timestamp", R"({"last_modified":1714558830})"},
        {"bad int deep inside", R"({"features":[{"pk":1},{"type":4294967296}]})"},
        {"invalid UTF-8 in text", "{\"name\":\"\xC3\x28\"}"},
        {"overlong UTF-8", "{\"name\":\"\xC0\xAF\"}"},
        {"invalid UTF-8 in key", "{\"n\xFF\":1}"},
        {"bare invalid byte", "{\"pk\":1}\xFF"},
        {"trailing garbage", R"({"pk":1} {"pk":2})"},
        {"10000-deep nesting", "{\"x\":" + deep(10000) + "}"},
        {"65-deep nesting", "{\"x\":" + deep(64) + "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(json::parse<CharacterDesc>(c.json, CompactSettings()), ParseError);
        EXPECT_THROW(json::parse<CharacterDesc>(c.json, PlainSettings()), ParseError);
    }
    // The depth limit leaves room for real records.
    EXPECT_NO_THROW(json::parse<CharacterDesc>("{\"x\":" + deep(63) + "}", CompactSettings()));
    // Here the text is nested lists without the outer object. In the rows above and the check
    // before this, 64 levels pass and 65 fail: the object counts as one, and the unknown key "x"
    // does not exempt its value.
    EXPECT_THROW(json::parseList<CharacterDesc>(deep(10000), CompactSettings()), ParseError);
    EXPECT_THROW(json::parseLeading<NestedDesc>("{\"x\":" + deep(10000) + "}", CompactSettings()),
                 ParseError);
}

TEST(CodecRead, ErrorNamesTheField) {
    try {
        // 4294967296 is 2^32. The message lists the way to the field from the outside in, and [1]
        // is the zero-based index, meaning the second feature.
        json::parse<CharacterDesc>(R"({"features":[{"pk":1},{"type":4294967296}]})",
                                   CompactSettings());
        // Reached if parsing returns, so a missing exception fails the test instead of passing it
        // silently.
        FAIL() << "no ParseError";
    } catch (const ParseError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "features: [1]: type: number 4294967296 does not fit in 32 bits");
    }
}

} // namespace
} // namespace fb
