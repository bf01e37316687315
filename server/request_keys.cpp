/*
 * Recognises a repeated change request and gives back the stored answer. of() turns the request's
 * key and contents into a KeyedRequest, which a KeyedRequestScope publishes to the code running on
 * the same thread. answered() has to run before the change and keep() after it, with the same
 * KeyedRequest.
 */
#include "server/request_keys.hpp"

#include "server/request.hpp"
#include "server/secrets.hpp"

#include <utility>

namespace fb::server {

namespace {

thread_local const KeyedRequest* tCurrent = nullptr;

// Keys whose day is over are dropped at most this often.
constexpr std::int64_t kPurgeEveryMicros = 60LL * 1000 * 1000;

} // namespace

KeyedRequestScope::KeyedRequestScope(KeyedRequest request)
    : request_(std::move(request)), previous_(tCurrent) {
    tCurrent = &request_;
}

KeyedRequestScope::~KeyedRequestScope() {
    tCurrent = previous_;
}

const KeyedRequest* KeyedRequestScope::current() {
    return tCurrent;
}

std::optional<KeyedRequest> RequestKeys::of(int player, const std::string& method,
                                            const std::string& path, const std::string& body,
                                            const std::string& key) {
    if (key.empty())
        return std::nullopt;
    if (key.size() > kMaxKeyLength)
        throw ApiError(400, "Ключ запроса слишком длинный");
    for (const char c : key) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it
        // is unsigned they fail the second.
        if (c <= ' ' || c > '~')
            throw ApiError(400, "Ключ запроса содержит недопустимые символы");
    }
    // The parts are separated by a character none of them may hold unescaped.
    return KeyedRequest{player, key, sha256Hex(method + '\n' + path + '\n' + body)};
}

std::optional<json> RequestKeys::answered(const KeyedRequest& r, std::int64_t nowMicros) {
    // The age test makes an expired row count as unseen even while it awaits deletion.
    Stmt s = store_.db.query(
        "SELECT digest, answer FROM request_keys WHERE player = ? AND key = ? AND at >= ?",
        r.player, r.key, nowMicros - kLifetimeMicros);
    if (!s.step())
        return std::nullopt;
    if (s.text(0) != r.digest)
        throw ApiError(422, "Этот ключ запроса уже использован для другого запроса: повтор "
                            "запроса должен быть тем же запросом");
    return json::parse(s.text(1));
}

void RequestKeys::keep(const KeyedRequest& r, const json& answer, std::int64_t nowMicros) {
    if (nowMicros - lastPurge_ >= kPurgeEveryMicros) {
        // The bound is the exact complement of the one in answered(), so a row still able to
        // answer is not deleted.
        store_.db.run("DELETE FROM request_keys WHERE at < ?", nowMicros - kLifetimeMicros);
        lastPurge_ = nowMicros;
    }
    // A key whose day is over may be taken again.
    store_.db.run("INSERT OR REPLACE INTO request_keys(player, key, digest, answer, at) "
                  "VALUES(?,?,?,?,?)",
                  r.player, r.key, r.digest, answer.dump(), nowMicros);
}

} // namespace fb::server
