// The game's own rows in the console's log say what they changed, before and after, as the
// game master's own changes do; and every hack is there, the refused and failed ones too.

#include "console_harness.hpp"

namespace fb::server::test {
namespace {

// The newest row of a kind (and of a character, when given).
json newest(Gm& gm, const std::string& kind, int character = 0) {
    // An empty kind asks for rows of any kind, which the last check of the first test relies on;
    // character 0 leaves that filter out.
    Answer a = gm.get("/gm/api/events?kind=" + kind +
                      (character ? "&character=" + std::to_string(character) : ""));
    EXPECT_EQ(a.status, 200) << a.body;
    const json rows = a.j();
    // With no rows the caller gets an empty object, so row.value("what", "") yields an empty
    // string and the comparison fails with a message instead of throwing.
    return rows.empty() ? json::object() : rows.at(0);
}

// The feature's number as text, the way the log prints it after a hash sign, as in "(#12)".
std::string key(const json& f) {
    return std::to_string(f.at("pk").get<int>());
}

// Player 2 plays character 102; the tests pair the other players and characters the same way, 6
// with 106 and so on.
TEST_F(Console, AnAppliedTransitionAndASetFeatureShowTheirValuesBeforeAndAfter) {
    Gm gm = signedIn();
    Api vector = as(2);
    ASSERT_EQ(vector
                  .post("/api/character/transitions/Get-Tech-Hack-4-Master/apply/",
                        json{{"key", "Get-Tech-Hack-4-Master"}})
                  .status,
              200);
    // The server picks the new skill's number, so it has to be looked up on the sheet before the
    // expected text can be built. It stays null if the skill was not learned.
    json learned;
    const json sheet = characterOf(2); // held: the loop must not run on a temporary
    for (const auto& f : sheet.at("features"))
        if (f.at("name") == "Skill" && f.at("value") == "Hack4")
            learned = f;
    ASSERT_FALSE(learned.is_null());
    json row = newest(gm, "applied", 102);
    EXPECT_EQ(row.value("what", ""), "applied Get-Tech-Hack-4-Master");
    // The dash stands for a feature not held yet. The step costs 5 experience, 12 down to 7, and
    // raises Hacker from 3 to 4.
    EXPECT_EQ(row.value("before", ""), "Experience 12; Hacker 3; Skill —");
    EXPECT_EQ(row.value("after", ""),
              "Experience 7; Hacker 4; Skill = Hack4 (#" + key(learned) + ")");

    // A document: both texts, shortened, on one line each.
    const json file = featureNamed(characterOf(2), "File");
    // The new text has a line break in it on purpose: the row must show it as a space.
    ASSERT_EQ(vector
                  .post("/api/character/102/set_feature/",
                        json{{"resource", file.at("resource")}, {"value", "Новый\nтекст"}})
                  .status,
              200);
    row = newest(gm, "set", 102);
    EXPECT_EQ(row.value("what", ""), "set feature " + key(file));
    // Sixty characters: the header (31), a line break, "Рапорт о поломке" (16), a line break
    // and "Генератор в" (11).
    EXPECT_EQ(row.value("before", ""),
              "File = {\"Author\":102,\"RealAuthor\":102} Рапорт о поломке "
              "Генератор в… (#" +
                  key(file) + ")");
    EXPECT_EQ(row.value("after", ""), "File = Новый текст (#" + key(file) + ")");

    // A refused transition changes nothing and writes no row.
    const std::int64_t last = row.at("pk");
    // This character has already been through Init, so applying it again is refused.
    ASSERT_EQ(vector.post("/api/character/transitions/Init/apply/", json{{"key", "Init"}}).status,
              400);
    // The empty kind matters here: a row of any sort would have a newer number than the last one
    // seen.
    EXPECT_EQ(newest(gm, "").at("pk"), last);
}

// The order of calls makes the rows: an offer, a price, then both sides' acceptance. The second
// acceptance also carries out the exchange, so it writes two rows, while opening the deal writes
// none of this kind.
TEST_F(Console, ADealsRowsShowTheTermsAsTheyChangedAndWhatTheExchangeMoved) {
    Gm gm = signedIn();
    Api garm = as(6), sel = as(4);
    Answer deal = garm.post("/api/character/deals/", json{{"initiator", 106}, {"acceptor", 104}});
    ASSERT_EQ(deal.status, 200) << deal.body;
    const int pk = deal.j().at("pk");
    const std::string d = "/api/character/deals/" + std::to_string(pk) + "/";
    const json medkit = featureNamed(characterOf(4), "Панацелин");
    // The seller adds the item and names 106 as the buyer, so it will move from 104 to 106.
    Answer op = sel.post("/api/character/deal-operations/",
                         json{{"deal", pk}, {"buyer", 106}, {"resource", medkit.at("resource")}});
    ASSERT_EQ(op.status, 200) << op.body;
    // The price is set before anyone accepts, so both sides agree to the same terms.
    ASSERT_EQ(garm.put(d, json{{"price", 30}}).status, 200);
    ASSERT_EQ(garm.put(d, json{{"accept", true}}).status, 200);
    ASSERT_EQ(sel.put(d, json{{"accept", true}}).status, 200);
    ASSERT_EQ(garm.get(d).j().at("status"), 2) << "the deal went through";

    // The same number after the hash is expected before and after the exchange: the item changes
    // hands but stays the same feature.
    const std::string m =
        "Панацелин = " + medkit.at("value").get<std::string>() + " (#" + key(medkit) + ")";
    const std::string n = "deal " + std::to_string(pk);
    struct Row {
        std::string what, before, after;
        int character;
    };
    // With a price of 30 the seller goes from 200 to 230 and the buyer from 100 to 70. The row of
    // the exchange stands under 106, who opened the deal, although 104 accepted last.
    const std::vector<Row> expected = {
        // newest first
        {n + " accepted", "104: Credits 200; 104: " + m + "; 106: Credits 100",
         "104: Credits 230; 106: " + m + "; 106: Credits 70", 106},
        {n + ": accepts", "", "", 104},
        {n + ": accepts", "", "", 106},
        {n + ": price", "0", "30", 106},
        {n + ": offers item " + std::to_string(medkit.at("resource").get<int>()) + " (operation " +
             std::to_string(op.j().at("pk").get<int>()) + ")",
         "", m, 104},
    };
    const json rows = gm.get("/gm/api/events?kind=deal").j();
    // The count must hold before the loop, since indexing a const json array past its end is
    // undefined.
    ASSERT_EQ(rows.size(), expected.size()) << rows.dump(1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rows[i].at("what"), expected[i].what) << i;
        EXPECT_EQ(rows[i].at("before"), expected[i].before) << i;
        EXPECT_EQ(rows[i].at("after"), expected[i].after) << i;
        EXPECT_EQ(rows[i].at("character"), expected[i].character) << i;
    }

    // The deals view names both sides and says what each operation gives.
    const json shown = gm.get("/gm/api/deals").j().at(0);
    // The finished deal is still listed in the view, with the names beside the numbers.
    EXPECT_EQ(shown.at("initiator_name"), "Гарм");
    EXPECT_EQ(shown.at("acceptor_name"), "Сэль");
    EXPECT_EQ(shown.at("operations").at(0).at("what"), m);
}

// Five calls give five rows, whatever their outcome; the order matters, because loot can be taken
// only from a target already opened by inspect.
TEST_F(Console, EveryHackIsInTheHacksViewTheRefusedAndFailedOnesToo) {
    Gm gm = signedIn();
    Api vector = as(2); // level 3; holds the contacts of 103, 104 and 105, not of 106
    // 106 is not among the hacker's contacts, so even the inspection is refused.
    EXPECT_EQ(vector.get("/api/hack/106/inspect/").status, 403);
    EXPECT_EQ(vector.post("/api/hack/104/hack/", json::array()).status, 403); // not inspected
    ASSERT_EQ(vector.get("/api/hack/103/inspect/").status, 200);
    // No such resource exists. The request itself is answered with 200 and the failure is in the
    // body; the next call still succeeds, so a failed try does not use up the hack.
    Answer gone = vector.post("/api/hack/103/hack/",
                              json::array({{{"feature", 1001}, {"resource", 999999}}}));
    ASSERT_EQ(gone.status, 200) << gone.body;
    EXPECT_FALSE(gone.j().at("success").get<bool>());
    // 300 is all that 103 has: her credits go to 0 and the hacker's from 500 to 800.
    Answer took = vector.post("/api/hack/103/hack/",
                              json::array({{{"buyer", 102}, {"feature", 10}, {"amount", 300}}}));
    ASSERT_EQ(took.status, 200) << took.body;
    ASSERT_TRUE(took.j().at("success").get<bool>());

    const std::vector<std::array<std::string, 3>> expected = {
        // newest first: what, before, after
        {"hacked 103: took Credits 300", "102: Credits 500; 103: Credits 300",
         "102: Credits 800; 103: Credits 0"},
        {"hack 103 failed: no such item", "", ""},
        {"hack 103 opened: 2 pieces to take", "", ""},
        {"hack 104 refused: Сначала взломайте цель: добычу берут после взлома, один раз", "", ""},
        {"hack 106 refused: Взламывать можно только тех, чей контакт у вас есть", "", ""},
    };
    const json rows = gm.get("/gm/api/hacks").j();
    ASSERT_EQ(rows.size(), expected.size()) << rows.dump(1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rows[i].at("what"), expected[i][0]) << i;
        EXPECT_EQ(rows[i].at("before"), expected[i][1]) << i;
        EXPECT_EQ(rows[i].at("after"), expected[i][2]) << i;
        // Rows belong to the hacker, not to the target, which is named only in the text.
        EXPECT_EQ(rows[i].at("character"), 102) << i;
    }
    // One fewer than in the hacks view: the successful theft is logged under the kind "hacked",
    // and the filter matches the whole word, not its beginning.
    EXPECT_EQ(gm.get("/gm/api/events?kind=hack").j().size(), 4u);
}

TEST_F(Console, TheGameMastersOwnChangesFillTheSameColumns) {
    Gm gm = signedIn();
    ASSERT_EQ(
        gm.change({{"op", "add_amount"}, {"character", 106}, {"type", 10}, {"value", 5}}).status,
        200);
    // This local name hides the key() helper for the rest of the test, so the number is put into k
    // by hand below.
    Answer key =
        gm.change({{"op", "add_feature"}, {"character", 106}, {"type", 16}, {"value", "3"}});
    ASSERT_EQ(key.status, 200) << key.body;
    ASSERT_EQ(gm.change({{"op", "lock"}, {"player", 6}}).status, 200);
    const std::string k = "Key = 3 (#" + std::to_string(key.j().at("pk").get<int>()) + ")";
    const json rows = gm.get("/gm/api/events?kind=gm").j();
    ASSERT_EQ(rows.size(), 3u);
    // Rows come newest first, so the first change, 100 plus 5 credits, is the last of the three
    // and the lock is row 0.
    EXPECT_EQ(rows[2].at("before"), "Credits 100");
    EXPECT_EQ(rows[2].at("after"), "Credits 105");
    EXPECT_EQ(rows[1].at("before"), "Key —");
    EXPECT_EQ(rows[1].at("after"), k);
    EXPECT_EQ(rows[0].at("before"), "unlocked");
    EXPECT_EQ(rows[0].at("after"), "locked");
}

} // namespace
} // namespace fb::server::test
