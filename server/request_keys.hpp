#pragma once

// Request keys: a phone names every change it sends with a key of its own and sends the same
// key again when the player repeats a request whose answer was lost. The game keeps, per
// player, each key with a digest of the request and the answer it gave, in the transaction of
// the change itself, for a day: a repeat is answered from what was done, and nothing is done
// twice. A key used again for another request is refused.

#include "server/store.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace fb::server {

using nlohmann::json;

// A change request as its key names it.
struct KeyedRequest {
    int player = 0;
    std::string key;
    std::string digest; // of method, path and body
};

// The change request the calling thread is serving, while one is: the request layer sets it
// around each handler, and the game's one place of change reads it.
class KeyedRequestScope {
public:
    explicit KeyedRequestScope(KeyedRequest request);
    ~KeyedRequestScope();
    KeyedRequestScope(const KeyedRequestScope&) = delete;
    KeyedRequestScope& operator=(const KeyedRequestScope&) = delete;

    static const KeyedRequest* current();

private:
    KeyedRequest request_;
    const KeyedRequest* previous_;
};

class RequestKeys {
public:
    static constexpr std::int64_t kLifetimeMicros = 24LL * 3600 * 1000 * 1000;
    // Longer keys are refused; 32 hex digits is what the app sends.
    static constexpr std::size_t kMaxKeyLength = 128;

    explicit RequestKeys(Store& store) : store_(store) {}

    // A keyed request for that player, or none when the request carries no key; 400 for a key
    // no client would send.
    static std::optional<KeyedRequest> of(int player, const std::string& method,
                                          const std::string& path, const std::string& body,
                                          const std::string& key);

    // Inside the change's transaction. The answer given to this key within its lifetime; none
    // for a key not seen; 422 for a key seen with another request.
    std::optional<json> answered(const KeyedRequest& r, std::int64_t nowMicros);
    // Inside the change's transaction, after the change: keeps its answer under its key, and
    // drops the keys whose day is over.
    void keep(const KeyedRequest& r, const json& answer, std::int64_t nowMicros);

private:
    Store& store_;
    std::int64_t lastPurge_ = 0;
};

} // namespace fb::server
