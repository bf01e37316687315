// The game master's console over HTTP: accounts and sign-in, who may reach what, the views,
// the changes with their log rows, and gm-add on a database file.

#include "console_harness.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fb::server::test {
namespace {

// The cookie's attributes are checked one by one because their order in the header is not fixed by
// the test.
TEST_F(Console, SignInSetsAStrictHttpOnlyCookieOnTheConsolePathAndAnswersTheCsrfToken) {
    Gm gm(*server);
    Answer a = gm.signIn(kGmLogin, kGmPassword);
    ASSERT_EQ(a.status, 200) << a.body;
    const std::string set = a.headers.find("Set-Cookie")->second;
    // Position 0 makes this a prefix test: the cookie's name must open the header.
    EXPECT_EQ(set.rfind("fieldbook_gm=", 0), 0u) << set;
    for (const char* attr : {"; HttpOnly", "; SameSite=Strict", "; Path=/gm/"})
        EXPECT_NE(set.find(attr), std::string::npos) << attr;
    EXPECT_EQ(a.j().at("login"), kGmLogin);
    EXPECT_GE(gm.csrf.size(), 32u);
    Answer s = gm.get("/gm/api/session");
    ASSERT_EQ(s.status, 200);
    // The session route gives back the token issued at sign-in, not a fresh one, so asking for it
    // does not spoil the one in use.
    EXPECT_EQ(s.j().at("csrf"), gm.csrf);
}

// Starts its own server, because this check needs plainHttp off before the start.
TEST(ConsoleTls, TheConsoleCookieIsSecureOverTls) {
    Config c = DemoServer::config();
    c.plainHttp = false;
    Server server(c);
    server.start();
    server.addConsoleAccount(kGmLogin, kGmPassword);
    httplib::Client client("https://127.0.0.1:" + std::to_string(server.port()));
    client.enable_server_certificate_verification(false); // the cookie is what is checked here
    auto r =
        client.Post("/gm/api/signin", json{{"login", kGmLogin}, {"password", kGmPassword}}.dump(),
                    "application/json");
    // The result is empty when the connection fails, and reading the status through it would then
    // crash the test.
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_NE(r->get_header_value("Set-Cookie").find("; Secure"), std::string::npos);
}

// Wrong tries are counted for the login: after three of them the fourth sign-in is refused even
// with the right password.
TEST_F(Console, WrongPasswordsAreRefusedAndBoundedLikePins) {
    Gm gm(*server);
    // An unknown login gets the same status as a wrong password.
    EXPECT_EQ(gm.signIn("nobody", kGmPassword).status, 400);
    for (int i = 0; i < 3; ++i) {
        Answer a = gm.signIn(kGmLogin, "wrong password");
        EXPECT_EQ(a.status, 400);
        // The message does not say which of the two was wrong, so it does not reveal whether a
        // login exists.
        EXPECT_EQ(a.body, "Неверный логин или пароль");
    }
    // Locked out now: even the right password waits.
    Answer locked = gm.signIn(kGmLogin, kGmPassword);
    EXPECT_EQ(locked.status, 400);
    EXPECT_NE(locked.body.find("Слишком много неверных попыток"), std::string::npos) << locked.body;
    // The refused sign-ins left the client without a cookie, so no session was handed out on the
    // way.
    EXPECT_TRUE(gm.cookie.empty());
}

// Three kinds of stranger: no cookie at all, a player's session under the app's cookie name, and
// the same player's token under the console's own cookie name. The last one shows that the token
// is checked, not just the name.
TEST_F(Console, EveryConsoleRouteRefusesNoCookieAPlayersCookieAndAForeignToken) {
    Api player = as(2);
    Gm none(*server), playerCookie(*server), playerToken(*server);
    playerCookie.cookie = "django_vellum_ssid=" + player.cookie();
    playerToken.cookie = "fieldbook_gm=" + player.cookie();
    for (const char* path : {"/gm/api/session", "/gm/api/players", "/gm/api/characters/102",
                             "/gm/api/deals", "/gm/api/hacks", "/gm/api/events",
                             "/gm/api/events.csv", "/gm/api/feature-types", "/gm/api/kit/check"})
        for (Gm* gm : {&none, &playerCookie, &playerToken})
            EXPECT_EQ(gm->get(path).status, 401) << path << " with " << gm->cookie;
    const json credit = {
        {"op", "add_amount"}, {"character", 102}, {"type", 10}, {"value", 50}, {"reason", "x"}};
    // The answer is 401, not the 403 of a bad CSRF token: without a console session the request
    // fails on that first.
    EXPECT_EQ(playerToken.post("/gm/api/change", credit).status, 401);
    // The player had 500 credits at the start, so the refused change did not get through.
    EXPECT_EQ(numericFeature(characterOf(2), "Credits"), 500);
}

// The reverse of the test above: a game master's session opens nothing in the players' API.
TEST_F(Console, TheAppsApiRefusesTheConsoleCookie) {
    Gm gm = signedIn();
    Api api(*server);
    // gm.cookie is a name=value pair; only the part after the equals sign is handed over.
    api.setCookie(gm.cookie.substr(gm.cookie.find('=') + 1));
    EXPECT_EQ(api.get("/api/player/2/").status, 401);
    EXPECT_EQ(api.get("/api/character/102/").status, 401);
}

// A change needs both the session cookie and the token that belongs to that same session. Signing
// out is guarded in the same way.
TEST_F(Console, AChangeWithoutTheSessionsCsrfTokenIsRefused) {
    Gm gm = signedIn();
    const json credit = {
        {"op", "add_amount"}, {"character", 102}, {"type", 10}, {"value", 50}, {"reason", "x"}};
    // The last argument, false, sends the request without the token.
    EXPECT_EQ(gm.post("/gm/api/change", credit, false).status, 403);
    Gm other = signedIn(); // another session's token is no better
    // From here gm sends its own cookie with the other session's token, a mismatched pair.
    gm.csrf = other.csrf;
    EXPECT_EQ(gm.post("/gm/api/change", credit).status, 403);
    EXPECT_EQ(gm.post("/gm/api/signout", json::object(), false).status, 403);
    EXPECT_EQ(numericFeature(characterOf(2), "Credits"), 500);
    // Read through the second session; the refused changes must not show up as game master rows.
    EXPECT_EQ(events(other, "?kind=gm").size(), 0u);
}

TEST_F(Console, SigningOutEndsTheSession) {
    Gm gm = signedIn();
    ASSERT_EQ(gm.post("/gm/api/signout", json::object()).status, 200);
    EXPECT_EQ(gm.get("/gm/api/players").status, 401);
}

// Runs the same fixture with console sessions that last 1 second.
class ShortConsoleSessions : public Console {
    void tweak(Config& c) override { c.consoleSessionSeconds = 1; }
};

TEST_F(ShortConsoleSessions, AnExpiredSessionIsRefused) {
    Gm gm = signedIn();
    ASSERT_EQ(gm.get("/gm/api/players").status, 200);
    // The wait is 100 ms longer than the session's life, counted even from the last request, so
    // the result does not depend on whether a request renews the session.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(gm.get("/gm/api/players").status, 401);
    // A change is refused with 401 as well, so the expiry holds for writing and not just for the
    // views.
    EXPECT_EQ(gm.change({{"op", "lock"}, {"player", 2}}).status, 401);
}

TEST_F(Console, PlayersAreFoundByAnyPartOfANameInAnyCaseOrByANumber) {
    Gm gm = signedIn();
    // Numbers work for either side of the pair: 2 is a player and 105 is the character of player
    // 5. An empty search lists everyone. Cyrillic is percent-encoded because the text goes into
    // the URL as it stands.
    const std::vector<std::pair<std::string, std::vector<int>>> cases = {
        {"", {1, 2, 3, 4, 5, 6}},
        {"2", {2}},
        {"105", {5}},
        {"%D0%B2%D0%B5%D0%BA", {2}}, // "век", from "Вектор"
        {"ORMA", {3}},               // the nickname
        {"zzz", {}},
    };
    for (const auto& [q, want] : cases) {
        Answer a = gm.get("/gm/api/players?q=" + q);
        ASSERT_EQ(a.status, 200) << a.body;
        std::vector<int> got;
        for (const auto& p : a.j())
            got.push_back(p.at("player"));
        // Vectors are compared in order, so the list must also come sorted by player number.
        EXPECT_EQ(got, want) << q;
    }
}

TEST_F(Console, APlayersRequestShowsThemOnline) {
    Gm gm = signedIn();
    // Asks the server afresh on each call, so a later call sees the new state; a player who is not
    // listed counts as offline.
    auto onlineOf = [&](int player) {
        for (const auto& p : gm.get("/gm/api/players").j())
            if (p.at("player") == player)
                return p.at("online").get<bool>();
        return false;
    };
    EXPECT_FALSE(onlineOf(2));
    // Player 2 logs in only after the first check, so nothing of theirs has reached the server
    // before it.
    Api api = as(2);
    ASSERT_EQ(api.get("/api/player/2/").status, 200);
    EXPECT_TRUE(onlineOf(2));
    EXPECT_FALSE(onlineOf(3));
}

TEST_F(Console, ASheetShowsEveryFeatureWithItsTypeDocumentsWithTheirHeaderAndTransitions) {
    Gm gm = signedIn();
    const json s = sheet(gm, 106);
    EXPECT_EQ(s.at("name"), "Гарм");
    EXPECT_EQ(s.at("player"), 6);
    // The loop checks only the features it meets and would pass on a sheet with neither; these two
    // flags make sure that both were seen.
    bool quest = false, credits = false;
    for (const auto& f : s.at("features")) {
        if (f.at("type_name") == "Quest") {
            quest = true;
            // The document's header arrives as a JSON object, not as text to be parsed again.
            EXPECT_EQ(f.at("document"), json({{"ReportId", 1}}));
        }
        if (f.at("type_name") == "Credits") {
            credits = true;
            // Amounts are shown as text even for a whole-number type, which is marked by its
            // integer flag.
            EXPECT_EQ(f.at("value"), "100");
            EXPECT_TRUE(f.at("flags").at("integer").get<bool>());
        }
    }
    EXPECT_TRUE(quest && credits);
    // The transitions carry the verdicts for this character, as the app would get them.
    Api api = as(6);
    // The whole list is compared with what the player's own app receives, so the two cannot drift
    // apart unnoticed.
    EXPECT_EQ(s.at("transitions"), api.get("/api/character/transitions/").j());
    EXPECT_EQ(gm.get("/gm/api/characters/999").status, 404);
}

TEST_F(Console, AddingCreditsChangesTheAppsSheetAndWritesTheLogRowWithTheReason) {
    Gm gm = signedIn();
    Answer a = gm.change({{"op", "add_amount"},
                          {"character", 102},
                          {"type", 10},
                          {"value", 50},
                          {"reason", "награда за квест"}});
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.j().at("before"), 500);
    EXPECT_EQ(a.j().at("after"), 550);
    EXPECT_EQ(numericFeature(characterOf(2), "Credits"), 550);
    // set_amount replaces the value where add_amount adds to it: php goes from 3 to 1 here, while
    // credits went from 500 to 550.
    ASSERT_EQ(
        gm.change({{"op", "set_amount"}, {"character", 102}, {"type", 8}, {"value", 1}}).status,
        200);
    EXPECT_EQ(numericFeature(characterOf(2), "php"), 1);
    const json rows = events(gm, "?kind=gm&character=102");
    ASSERT_EQ(rows.size(), 2u);
    // This change names no reason in the test, yet the row is expected to carry one, "проверка";
    // the row below it shows the reason given explicitly.
    EXPECT_EQ(rows[0].at("what"), "gm master: php 3 -> 1; причина: проверка");
    EXPECT_EQ(rows[1].at("what"), "gm master: Credits 500 -> 550; причина: награда за квест");
}

TEST_F(Console, ChangesFollowTheGamesRulesAndARefusedOneLeavesNoTrace) {
    Gm gm = signedIn();
    // 400 stands for a broken rule, 404 for a character, type, feature or player that is not
    // there. The amounts sit on the edges for 106, who has 100 credits: -101 would leave -1, and
    // 2147483647, the largest signed 32-bit number, would overflow. A type held as an amount
    // cannot be added as a feature, nor a key as an amount.
    const std::vector<std::pair<json, int>> refused = {
        {{{"op", "add_amount"}, {"character", 102}, {"type", 10}, {"value", 5}, {"reason", " "}},
         400}, // no reason
        {{{"op", "add_amount"}, {"character", 106}, {"type", 10}, {"value", -101}}, 400},
        {{{"op", "set_amount"}, {"character", 106}, {"type", 10}, {"value", -1}}, 400},
        {{{"op", "add_amount"}, {"character", 106}, {"type", 10}, {"value", 2147483647}}, 400},
        {{{"op", "add_amount"}, {"character", 106}, {"type", 16}, {"value", 1}}, 400}, // a key
        {{{"op", "add_feature"}, {"character", 106}, {"type", 10}, {"value", "1"}}, 400},
        {{{"op", "add_feature"}, {"character", 102}, {"type", 2}, {"value", "XENO"}}, 400},
        {{{"op", "add_feature"}, {"character", 102}, {"type", 5}, {"value", "Hack1"}}, 400},
        {{{"op", "add_feature"}, {"character", 102}, {"type", 16}, {"value", ""}}, 400},
        {{{"op", "add_feature"}, {"character", 102}, {"type", 16}, {"value", "7"}}, 400}, // held
        {{{"op", "add_feature"}, {"character", 102}, {"type", 24}, {"value", "x"}}, 400},
        {{{"op", "add_feature"}, {"character", 999}, {"type", 16}, {"value", "7"}}, 404},
        {{{"op", "add_feature"}, {"character", 102}, {"type", 99}, {"value", "7"}}, 404},
        {{{"op", "remove_feature"}, {"character", 102}, {"feature", 999999}}, 404},
        {{{"op", "set_pin"}, {"player", 2}, {"pin", "12a4"}}, 400},
        {{{"op", "lock"}, {"player", 99}}, 404},
        {{{"op", "explode"}}, 400},
    };
    // Both sheets are taken before the first refused change, so a trace left by any of them shows
    // in the comparison below.
    const json before102 = characterOf(2), before106 = characterOf(6);
    for (const auto& [body, status] : refused)
        EXPECT_EQ(gm.change(body).status, status) << body.dump();
    EXPECT_EQ(characterOf(2).at("features"), before102.at("features"));
    EXPECT_EQ(characterOf(6).at("features"), before106.at("features"));
    // A refused change must leave the log alone too, so not one game master row is expected after
    // the whole table.
    EXPECT_EQ(events(gm, "?kind=gm").size(), 0u);
}

TEST_F(Console, AKeyIsAddedAndRemovedWithItsLogRows) {
    Gm gm = signedIn();
    Answer added =
        gm.change({{"op", "add_feature"}, {"character", 102}, {"type", 16}, {"value", "9"}});
    ASSERT_EQ(added.status, 200) << added.body;
    EXPECT_EQ(countFeatures(characterOf(2), "Key", "9"), 1);
    // The number comes from the answer to the addition, so exactly the new key is removed and not
    // the one held before.
    Answer removed =
        gm.change({{"op", "remove_feature"}, {"character", 102}, {"feature", added.j().at("pk")}});
    ASSERT_EQ(removed.status, 200) << removed.body;
    EXPECT_EQ(countFeatures(characterOf(2), "Key"), 1); // the 7 it held before
    const json rows = events(gm, "?kind=gm");
    ASSERT_EQ(rows.size(), 2u);
    // Only the middle of the text is looked for, because the row also holds other words such as
    // the reason.
    EXPECT_NE(rows[0].at("what").get<std::string>().find("removed Key = 9"), std::string::npos);
    EXPECT_NE(rows[1].at("what").get<std::string>().find("added Key = 9"), std::string::npos);
}

// Locking works on two fronts: the session already open on the phone ends with 401, and a new
// login is refused with 403 even though the PIN is right.
TEST_F(Console, ALockedPlayerIsOutAtOnceAndMayLogInAgainOnceUnlocked) {
    Gm gm = signedIn();
    Api phone = as(2);
    ASSERT_EQ(phone.get("/api/player/2/").status, 200);
    ASSERT_EQ(gm.change({{"op", "lock"}, {"player", 2}, {"reason", "украден телефон"}}).status,
              200);
    EXPECT_EQ(phone.get("/api/player/2/").status, 401);
    Api thief(*server);
    EXPECT_EQ(thief.login(2, "2222").status, 403);
    EXPECT_TRUE(gm.get("/gm/api/players?q=2").j().at(0).at("locked").get<bool>());
    ASSERT_EQ(gm.change({{"op", "unlock"}, {"player", 2}}).status, 200);
    // The same client and the same PIN as in the refused try, so the lock alone made the
    // difference.
    EXPECT_EQ(thief.login(2, "2222").status, 200);
}

// The phone logs in before the change so that there is a session to end; afterwards the old PIN
// fails like any wrong one, with 400, and the new one works.
TEST_F(Console, ANewPinReplacesTheOldOneAndEndsTheSessions) {
    Gm gm = signedIn();
    Api phone = as(3);
    ASSERT_EQ(gm.change({{"op", "set_pin"}, {"player", 3}, {"pin", "9876"}}).status, 200);
    EXPECT_EQ(phone.get("/api/player/3/").status, 401);
    Api api(*server);
    EXPECT_EQ(api.login(3, "3333").status, 400);
    EXPECT_EQ(api.login(3, "9876").status, 200);
}

// The log starts with one login row from as(2), and the two changes follow. The filters are then
// checked by how many of these rows each lets through.
TEST_F(Console, TheLogFiltersByCharacterKindAndTimeAndExportsCsv) {
    Gm gm = signedIn();
    Api api = as(2);
    ASSERT_EQ(api.post("/api/character/transitions/Init/apply/", json{{"key", "Init"}}).status,
              400); // already inited: refused, so nothing is logged
    ASSERT_EQ(
        gm.change({{"op", "add_amount"}, {"character", 102}, {"type", 10}, {"value", 1}}).status,
        200);
    ASSERT_EQ(gm.change({{"op", "add_amount"},
                         {"character", 104},
                         {"type", 10},
                         {"value", 1},
                         {"reason", "a \"quoted\", reason"}})
                  .status,
              200);
    const json all = events(gm, "?kind=gm");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(events(gm, "?character=104").size(), 1u);
    EXPECT_EQ(events(gm, "?kind=hacked").size(), 0u);
    // The phone's login came first.
    const json logins = events(gm, "?kind=login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].at("what"), "login accepted");
    EXPECT_EQ(logins[0].at("character"), 102);
    // after takes a row number and leaves that row out: given the older change, only the newer one
    // remains.
    EXPECT_EQ(events(gm, "?after=" + std::to_string(all[1].at("pk").get<int>())).size(), 1u);
    const std::int64_t last = all[0].at("at_us");
    // since takes microseconds and includes its own moment, so the newest row still counts; until
    // one microsecond earlier leaves only the other change.
    EXPECT_EQ(events(gm, "?since=" + std::to_string(last)).size(), 1u);
    EXPECT_EQ(events(gm, "?kind=gm&until=" + std::to_string(last - 1)).size(), 1u);
    // %25 is an encoded percent sign, so the kind asked for is "x%". It is refused outright rather
    // than matched as a pattern.
    EXPECT_EQ(gm.get("/gm/api/events?kind=x%25").status, 400);

    Answer csv = gm.get("/gm/api/events.csv?character=104");
    ASSERT_EQ(csv.status, 200);
    EXPECT_EQ(csv.headers.find("Content-Type")->second, "text/csv; charset=utf-8");
    std::istringstream lines(csv.body);
    std::string header, row, extra;
    std::getline(lines, header);
    std::getline(lines, row);
    // getline removes the line feed and leaves the carriage return, so this also checks that lines
    // end in CRLF.
    EXPECT_EQ(header, "pk,at,character,name,kind,what,before,after\r");
    // The reason holds a comma and quotes, so the field must be quoted and each inner quote
    // doubled: "quoted" with its marks becomes ""quoted"" in the row.
    EXPECT_NE(row.find(",104,\"Сэль\",\"gm\",\"gm master: Credits 200 -> 201; причина: a "
                       "\"\"quoted\"\", reason\",\"Credits 200\",\"Credits 201\"\r"),
              std::string::npos)
        << row;
    // One header and one row: a third line would mean that the character filter was not applied to
    // the export.
    EXPECT_FALSE(std::getline(lines, extra));
}

TEST_F(Console, TheLogHoldsWrongPinsDealOperationsAndWhatAHackTook) {
    Gm gm = signedIn();
    Api guesser(*server);
    EXPECT_EQ(guesser.login(3, "0000").status, 400);
    const json refused = events(gm, "?kind=login&character=103");
    ASSERT_EQ(refused.size(), 1u);
    // The row is found under character 103 although the login was tried with player number 3.
    EXPECT_EQ(refused[0].at("what"), "login refused: wrong PIN");

    Api seller = as(4);
    Answer deal = seller.post("/api/character/deals/", json{{"initiator", 104}, {"acceptor", 106}});
    ASSERT_EQ(deal.status, 200) << deal.body;
    const int pk = deal.j().at("pk");
    // Credits are offered by feature type and amount, unlike an item, which is offered by its
    // resource number.
    Answer op = seller.post("/api/character/deal-operations/",
                            json{{"deal", pk}, {"buyer", 106}, {"feature", 10}, {"amount", 5}});
    ASSERT_EQ(op.status, 200) << op.body;
    const int opPk = op.j().at("pk");
    ASSERT_EQ(seller.put("/api/character/deal-operations/" + std::to_string(opPk) + "/",
                         json{{"amount", 7}})
                  .status,
              200);
    ASSERT_EQ(seller.del("/api/character/deal-operations/" + std::to_string(opPk) + "/").status,
              200);
    const json ops = events(gm, "?kind=deal");
    // Three operations, three rows: opening the deal adds none of this kind.
    ASSERT_EQ(ops.size(), 3u);
    const std::string d = "deal " + std::to_string(pk) + ": ";
    const std::string o = " (operation " + std::to_string(opPk) + ")";
    EXPECT_EQ(ops[2].at("what"), d + "offers Credits 5" + o); // newest first
    EXPECT_EQ(ops[1].at("what"), d + "changes Credits 7" + o);
    EXPECT_EQ(ops[0].at("what"), d + "withdraws Credits 7" + o);
    EXPECT_EQ(ops[0].at("character"), 104);
    // What was on offer, before and after each.
    const std::vector<std::pair<std::string, std::string>> offered = {
        {"Credits 7", ""}, {"Credits 5", "Credits 7"}, {"", "Credits 5"}};
    for (std::size_t i = 0; i < offered.size(); ++i) {
        EXPECT_EQ(ops[i].at("before"), offered[i].first) << i;
        EXPECT_EQ(ops[i].at("after"), offered[i].second) << i;
    }

    Api hacker = as(2); // Вектор hacks Орма and takes her credits
    // The inspection has to come first, as loot can be taken only from a target already opened.
    ASSERT_EQ(hacker.get("/api/hack/103/inspect/").status, 200);
    Answer took = hacker.post(
        "/api/hack/103/hack/",
        json::array({{{"buyer", 102}, {"operation", "Trade"}, {"feature", 10}, {"amount", 300}}}));
    ASSERT_EQ(took.status, 200) << took.body;
    const json hacks = events(gm, "?kind=hacked");
    ASSERT_EQ(hacks.size(), 1u);
    EXPECT_EQ(hacks[0].at("what"), "hacked 103: took Credits 300");
}

TEST_F(Console, DealsShowBothSidesAndOperationsAndTheKitReportsTheWorld) {
    Gm gm = signedIn();
    Api seller = as(4);
    Answer deal = seller.post("/api/character/deals/", json{{"initiator", 104}, {"acceptor", 106}});
    ASSERT_EQ(deal.status, 200) << deal.body;
    const json deals = gm.get("/gm/api/deals").j();
    ASSERT_EQ(deals.size(), 1u);
    EXPECT_EQ(deals[0].at("initiator"), 104);
    EXPECT_EQ(deals[0].at("acceptor"), 106);
    // No operation was added to this deal; the field must still be an array, so a reader can loop
    // over it without a special case.
    EXPECT_TRUE(deals[0].at("operations").is_array());
    Answer kit = gm.get("/gm/api/kit/check");
    ASSERT_EQ(kit.status, 200);
    const json problems = kit.j().at("problems"); // held: the loop must not run on a temporary
    EXPECT_TRUE(problems.is_array());
    for (const auto& p : problems)
        EXPECT_FALSE(p.at("error").get<bool>()) << p; // the demo world serves, so no errors
}

TEST_F(Console, ThePagesAreServedWithAPolicyThatAllowsOnlyTheirOwnFiles) {
    // A bare client with no cookie: the pages themselves load before sign-in, and only the data
    // behind them needs a session.
    httplib::Client client("http://127.0.0.1:" + std::to_string(server->port()));
    for (const char* path : {"/gm/", "/gm/console.js", "/gm/console.css"}) {
        auto r = client.Get(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << path;
        // The size bound catches an empty or cut-off page that would still answer 200.
        EXPECT_GT(r->body.size(), 500u) << path;
        EXPECT_NE(r->get_header_value("Content-Security-Policy").find("default-src 'self'"),
                  std::string::npos);
    }
    EXPECT_NE(client.Get("/gm/")->body.find("Пульт мастера"), std::string::npos);
}

// ---- gm-add ----

std::string runGmAdd(const std::string& args, const std::string& input, int& status) {
    // The password goes in through standard input, one line, and not as an argument. input is put
    // between single quotes, so it must not contain one; args is not quoted, so callers quote
    // inside it where needed.
    const std::string cmd =
        "printf '%s\\n' '" + input + "' | " FIELDBOOK_SERVER_EXE " gm-add " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    while (p && fgets(buf, sizeof buf, p))
        out += buf;
    // The shell reports the exit code of the pipeline's last command, which is gm-add itself.
    // WEXITSTATUS takes that code out of the wait status; -1 means the pipe was never opened.
    status = p ? WEXITSTATUS(pclose(p)) : -1;
    return out;
}

TEST(ConsoleGmAdd, AddsAnAccountToAGamesFileWithTheHashOnlyAndRefusesWhatItShould) {
    // The process number in the name keeps test runs at the same time out of each other's folder.
    const auto dir =
        std::filesystem::temp_directory_path() / ("fb-gmadd-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string db = (dir / "game.db").string();
    {
        Config c = DemoServer::config();
        c.dbPath = db;
        // The block ends this server before gm-add opens the file.
        Server server(c);
        server.start(); // makes the game's database
    }
    int status = 0;
    std::string out = runGmAdd("--db " + db + " --login anna", "sekret-parol", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("added game master anna"), std::string::npos) << out;
    // Exit code 1 marks a refused value or file, and 2, further down, a command line without a
    // required option.
    out = runGmAdd("--db " + db + " --login anna", "short", status);
    EXPECT_EQ(status, 1) << out;
    out = runGmAdd("--db " + (dir / "none.db").string() + " --login anna", "sekret-parol", status);
    EXPECT_EQ(status, 1) << out;
    // A mistyped path must not leave a new, empty database behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "none.db"));
    out = runGmAdd("--db " + db, "sekret-parol", status);
    EXPECT_EQ(status, 2) << out;
    EXPECT_NE(out.find("--login is required"), std::string::npos);
    // The inner quotes keep the login as one argument, so it is the space in the name that is
    // refused.
    out = runGmAdd("--db " + db + " --login 'a b'", "sekret-parol", status);
    EXPECT_EQ(status, 1) << out;

    {
        // Searches the raw bytes of the database, so the plain password would be found in whatever
        // table it was stored.
        std::ifstream in(db, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        EXPECT_EQ(s.str().find("sekret-parol"), std::string::npos);
    }
    Config c = DemoServer::config();
    c.dbPath = db;
    Server server(c);
    server.start();
    Gm gm(server);
    EXPECT_EQ(gm.signIn("anna", "sekret-parol").status, 200);
    // The second gm-add for anna was refused, so its password must not have replaced the first.
    EXPECT_EQ(gm.signIn("anna", "short").status, 400);
    // Stopped by hand, because the server would otherwise still be running on the database when
    // the folder is removed.
    server.stop();
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace fb::server::test
