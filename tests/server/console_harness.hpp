/*
 * Talks to the console API of a running server as a browser would, and starts a demo server with
 * an account to sign in to. A successful sign-in stores the cookie and the CSRF token that later
 * requests send, so it has to come first. The token can be left out of a post to see the request
 * refused. The fixture's helpers fail the test on any status but 200, yet let it run on.
 */
#pragma once

// The console's test client and fixture: a browser-like client of /gm/ and a demo server with
// one game-master account.

#include "harness.hpp"

namespace fb::server::test {

inline const char* kGmLogin = "master";
inline const char* kGmPassword = "correct horse";

// A browser-like client of /gm/: keeps the console cookie and sends the CSRF token on changes.
class Gm {
public:
    explicit Gm(const Server& server)
        : client_("http://127.0.0.1:" + std::to_string(server.port())) {}

    Answer signIn(const std::string& login, const std::string& password) {
        Answer a = wrap(client_.Post("/gm/api/signin", {},
                                     json{{"login", login}, {"password", password}}.dump(),
                                     "application/json"));
        if (a.status == 200) {
            const std::string set = a.headers.find("Set-Cookie")->second;
            // Keeps the name and value and drops the attributes: "a=b; Path=/" becomes "a=b". With
            // no semicolon the whole header is kept.
            cookie = set.substr(0, set.find(';'));
            csrf = a.j().at("csrf");
        }
        return a;
    }
    Answer get(const std::string& path) { return wrap(client_.Get(path.c_str(), headers(false))); }
    Answer post(const std::string& path, const json& body, bool withCsrf = true) {
        return wrap(client_.Post(path.c_str(), headers(withCsrf), body.dump(), "application/json"));
    }
    // Takes a copy, so the default reason never reaches the caller's object. A reason already
    // present is left alone, even an empty one.
    Answer change(json body) {
        if (!body.contains("reason"))
            body["reason"] = "проверка";
        return post("/gm/api/change", body);
    }

    std::string cookie; // "fieldbook_gm=..."
    std::string csrf;

private:
    httplib::Headers headers(bool withCsrf) const {
        httplib::Headers h;
        if (!cookie.empty())
            h.emplace("Cookie", cookie);
        if (withCsrf)
            h.emplace("X-CSRF-Token", csrf);
        return h;
    }
    static Answer wrap(const httplib::Result& r) {
        Answer a;
        if (r) {
            a.status = r->status;
            a.body = r->body;
            a.headers = r->headers;
        }
        return a;
    }
    httplib::Client client_;
};

class Console : public DemoServer {
protected:
    void SetUp() override {
        Config c = config();
        c.maxPinFailures = 3;
        // Called after the limit above is set, so a derived fixture can override it, and before
        // the server is built from the settings.
        tweak(c);
        server = std::make_unique<Server>(c);
        server->start();
        server->addConsoleAccount(kGmLogin, kGmPassword);
    }
    virtual void tweak(Config&) {}

    Gm signedIn() {
        Gm gm(*server);
        EXPECT_EQ(gm.signIn(kGmLogin, kGmPassword).status, 200);
        return gm;
    }
    json sheet(Gm& gm, int character) {
        Answer a = gm.get("/gm/api/characters/" + std::to_string(character));
        EXPECT_EQ(a.status, 200) << a.body;
        return a.j();
    }
    json events(Gm& gm, const std::string& query = "") {
        Answer a = gm.get("/gm/api/events" + query);
        EXPECT_EQ(a.status, 200) << a.body;
        return a.j();
    }
};

} // namespace fb::server::test
