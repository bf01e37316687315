/*
 * Reads single fields out of a parsed JSON body and turns bad input into ApiError 400. The opt
 * functions look a key up and check its kind; the req functions call them and refuse an empty
 * result, so null counts as missing there too.
 */
#include "server/request.hpp"

#include <cstdint>
#include <limits>

namespace fb::server {

const json& requireObject(const json& body) {
    // find() on a JSON array or number reports no match, so without this check such a body would
    // read as one with its fields absent. The result refers to the argument, which has to outlive
    // it.
    if (!body.is_object())
        throw ApiError(400, "Ожидался JSON-объект");
    return body;
}

std::optional<int> optInt(const json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::nullopt;
    // 5.0 is refused as well: the parser keeps it as a floating-point number.
    if (!it->is_number_integer())
        throw ApiError(400, Text("Поле «%1» должно быть целым числом").arg(key));
    auto v = it->get<std::int64_t>();
    // The parser stores non-negative numbers as unsigned, and one above the int64 range wraps when
    // read as signed: 18446744073709551615 becomes -1 in v and would pass the range check below.
    if (it->is_number_unsigned() &&
        it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        throw ApiError(400, Text("Поле «%1» вне допустимого диапазона").arg(key));
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        throw ApiError(400, Text("Поле «%1» вне допустимого диапазона").arg(key));
    return static_cast<int>(v);
}

int reqInt(const json& body, const char* key) {
    auto v = optInt(body, key);
    if (!v)
        throw ApiError(400, Text("Не указано поле «%1»").arg(key));
    return *v;
}

std::optional<bool> optBool(const json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::nullopt;
    if (!it->is_boolean())
        throw ApiError(400, Text("Поле «%1» должно быть true или false").arg(key));
    return it->get<bool>();
}

std::optional<std::string> optString(const json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw ApiError(400, Text("Поле «%1» должно быть строкой").arg(key));
    return it->get<std::string>();
}

std::string reqString(const json& body, const char* key) {
    auto v = optString(body, key);
    // An empty string is a value and passes; callers that need text in it check for themselves.
    if (!v)
        throw ApiError(400, Text("Не указано поле «%1»").arg(key));
    return *v;
}

std::string quoted(const std::string& s) {
    return "«" + s + "»";
}

} // namespace fb::server
