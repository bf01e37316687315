#pragma once

// Requests as the game reads them: a refusal carries the HTTP status and the text the player
// sees, and the fields of a JSON body are read with the texts the app shows for bad ones.

#include "server/texts.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>

namespace fb::server {

using nlohmann::json;

// A refused request: the HTTP status and the text the player sees.
// what() is the Russian text; text says it in the request's language.
struct ApiError : std::runtime_error {
    ApiError(int s, const Text& message)
        : std::runtime_error(message.ru()), status(s), text(message) {}
    // A refusal that passes: answered with Retry-After.
    ApiError(int s, const Text& message, int retryAfter)
        : std::runtime_error(message.ru()), status(s), retryAfterSeconds(retryAfter),
          text(message) {}
    int status;
    int retryAfterSeconds = 0;
    Text text;
};

// The body itself; throws ApiError 400 unless it is an object.
const json& requireObject(const json& body);

// A field of an object body: absent or null is none; a value of the wrong kind, or a number
// beyond 32 bits, is refused with 400.
std::optional<int> optInt(const json& body, const char* key);
std::optional<bool> optBool(const json& body, const char* key);
std::optional<std::string> optString(const json& body, const char* key);
// As above, and refused with 400 when absent.
int reqInt(const json& body, const char* key);
std::string reqString(const json& body, const char* key);

// A name as the player's texts quote it: «name».
std::string quoted(const std::string& s);

} // namespace fb::server
