#pragma once

// A reference server on loopback with the demo world, and a small JSON client that keeps the
// login cookie by hand, the way the phone app does.

#include "server/server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <string>

namespace fb::server::test {

using nlohmann::json;

struct Answer {
    int status = 0; // 0: no answer at all
    std::string body;
    httplib::Headers headers;
    json j() const { return json::parse(body); }
};

class Api {
public:
    Api(const Server& server);
    // POST login/; keeps the session cookie on success.
    Answer login(int player, const std::string& pin);
    void setCookie(const std::string& value) { cookie_ = value; }
    // Keeps one connection open across requests instead of one per request.
    void keepAlive() { client_->set_keep_alive(true); }
    const std::string& cookie() const { return cookie_; }
    // Sent as the request key of every later POST, PUT and DELETE; empty: none.
    void setRequestKey(std::string key) { requestKey_ = std::move(key); }
    // Sent as Accept-Language with every later request; empty: none.
    void setLanguage(std::string header) { language_ = std::move(header); }

    Answer get(const std::string& path);
    Answer post(const std::string& path, const std::string& body);
    Answer post(const std::string& path, const json& body) { return post(path, body.dump()); }
    Answer put(const std::string& path, const json& body);
    Answer del(const std::string& path, const std::string& body = "{}");

private:
    Answer wrap(const httplib::Result& r);
    httplib::Headers headers(bool change = false) const;
    std::unique_ptr<httplib::Client> client_;
    std::string cookie_;
    std::string requestKey_;
    std::string language_;
};

// Feature helpers over a CharacterDesc answer.
json featureNamed(const json& character, const std::string& name);
int countFeatures(const json& character, const std::string& name, const std::string& value = {});
int numericFeature(const json& character, const std::string& name);

#ifdef FIELDBOOK_SERVER_EXE
// Runs the fieldbook-server executable with the arguments and answers what it printed on
// standard output, with its standard error too unless told otherwise; status is its wait status.
inline std::string runServerExe(const std::string& args, int& status, bool withStderr = true) {
    const std::string cmd = std::string(FIELDBOOK_SERVER_EXE) + " " + args +
                            (withStderr ? " 2>&1" : " 2>/dev/null");
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p))
        out += buf;
    status = p ? pclose(p) : -1;
    return out;
}
#endif

// Demo world on plain HTTP; a fresh in-memory game for every test.
class DemoServer : public ::testing::Test {
public:
    static Config config();

protected:
    void SetUp() override;
    Api as(int player); // a client logged in as that demo player
    json characterOf(int player);

    std::unique_ptr<Server> server;
};

} // namespace fb::server::test
