/*
 * Turns test calls into HTTP requests to a server on loopback and flattens each reply into an
 * Answer. The verb methods share the stored cookie, request key and language through headers(),
 * and wrap() handles the outcome. login() is itself a post() that picks the session out of the
 * reply, so it or setCookie() has to come before requests that need a session. The fixture starts
 * a server for each test and logs demo players in from the two tables below.
 */
#include "harness.hpp"

#include <openssl/pem.h>

#include <cstdio>
#include <map>

namespace fb::server::test {

namespace {
// Keyed by player; these must match the demo world, or as() reports a failed login. A player
// outside the table makes at() throw.
const std::map<int, std::string> kPins = {{1, "1111"}, {2, "2222"}, {3, "3333"},
                                          {4, "4444"}, {5, "5555"}, {6, "6666"}};
const std::map<int, int> kCharacters = {{1, 101}, {2, 102}, {3, 103}, {4, 104}, {5, 105}, {6, 106}};
} // namespace

Api::Api(const Server& server) {
    std::string scheme = server.tls() ? "https://" : "http://";
    client_ =
        std::make_unique<httplib::Client>(scheme + "127.0.0.1:" + std::to_string(server.port()));
    // Both limits are in seconds; running into one gives an Answer with status 0 instead of a test
    // that hangs.
    client_->set_connection_timeout(5);
    client_->set_read_timeout(30);
    if (server.tls()) {
        std::string pem = server.certificatePem();
        // The BIO reads pem in place without copying it, so pem has to outlive the BIO.
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        X509_STORE* store = X509_STORE_new();
        X509_STORE_add_cert(store, cert);
        // The store took its own reference when the certificate was added; this drops only ours.
        X509_free(cert);
        client_->set_ca_cert_store(store); // the client owns the store from here
        client_->enable_server_certificate_verification(true);
    }
}

httplib::Headers Api::headers(bool change) const {
    httplib::Headers h;
    if (!cookie_.empty())
        h.emplace("Cookie", "csrftoken=abc; django_vellum_ssid=" + cookie_);
    // get() leaves change false, so a request key never goes out with a read.
    if (change && !requestKey_.empty())
        h.emplace("Idempotency-Key", requestKey_);
    if (!language_.empty())
        h.emplace("Accept-Language", language_);
    return h;
}

// Without a response the status stays 0 and the body empty, and j() on such an Answer throws.
Answer Api::wrap(const httplib::Result& r) {
    Answer a;
    if (r) {
        a.status = r->status;
        a.body = r->body;
        a.headers = r->headers;
    }
    return a;
}

Answer Api::login(int player, const std::string& pin) {
    Answer a = post("/api/login/", json{{"pk", player}, {"password", pin}});
    if (a.status == 200) {
        auto range = a.headers.equal_range("Set-Cookie");
        for (auto it = range.first; it != range.second; ++it) {
            const std::string prefix = "django_vellum_ssid=";
            // "django_vellum_ssid=abc; Path=/" has its ';' at 22 and a prefix of 19, so 3
            // characters, "abc", are kept. With no ';' the count is huge and substr stops at the
            // end.
            if (it->second.rfind(prefix, 0) == 0)
                cookie_ = it->second.substr(prefix.size(), it->second.find(';') - prefix.size());
        }
    }
    return a;
}

Answer Api::get(const std::string& path) {
    return wrap(client_->Get(path.c_str(), headers()));
}

Answer Api::post(const std::string& path, const std::string& body) {
    return wrap(client_->Post(path.c_str(), headers(true), body, "application/json"));
}

Answer Api::put(const std::string& path, const json& body) {
    return wrap(client_->Put(path.c_str(), headers(true), body.dump(), "application/json"));
}

Answer Api::del(const std::string& path, const std::string& body) {
    return wrap(client_->Delete(path.c_str(), headers(true), body, "application/json"));
}

json featureNamed(const json& character, const std::string& name) {
    for (const auto& f : character.at("features"))
        if (f.at("name") == name)
            return f;
    return nullptr;
}

int countFeatures(const json& character, const std::string& name, const std::string& value) {
    int n = 0;
    for (const auto& f : character.at("features"))
        if (f.at("name") == name && (value.empty() || f.at("value") == value))
            ++n;
    return n;
}

// A missing feature and a stored "0" both give 0; with duplicates the first one counts.
int numericFeature(const json& character, const std::string& name) {
    json f = featureNamed(character, name);
    return f.is_null() ? 0 : std::stoi(f.at("value").get<std::string>());
}

Config DemoServer::config() {
    Config c;
    c.worldJson = demoWorldJson();
    c.plainHttp = true;
    c.pinHashIterations = 1000; // the slow default is for real games
    return c;
}

// An overriding SetUp has to call this one first, because as() dereferences server.
void DemoServer::SetUp() {
    server = std::make_unique<Server>(config());
    server->start();
}

Api DemoServer::as(int player) {
    Api api(*server);
    Answer a = api.login(player, kPins.at(player));
    // ASSERT_EQ cannot be used in a function that returns a value, so after a failed login the
    // test goes on with a client that has no cookie.
    EXPECT_EQ(a.status, 200) << a.body;
    return api;
}

// Logs in anew on its own client, so the caller's request key and language play no part.
json DemoServer::characterOf(int player) {
    Api api = as(player);
    Answer a = api.get("/api/character/" + std::to_string(kCharacters.at(player)) + "/");
    EXPECT_EQ(a.status, 200) << a.body;
    return a.j();
}

} // namespace fb::server::test
