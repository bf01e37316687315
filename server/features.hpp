#pragma once

// The characters' features: the one place that reads and writes the features table, hands out
// feature keys and resource numbers, and changes amounts and owners.

#include "server/store.hpp"
#include "server/texts.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fb::server {

using nlohmann::json;

struct Feature {
    int pk = 0;
    int character = 0;
    int type = 0;
    std::string value;
    int valuePk = 0;
    int resource = 0;
};

// A move of amounts or items that cannot happen, in the player's words ("недостаточно «X»").
// The caller rolls back to before the move.
struct MoveRefused {
    Text why;
};

class Features {
public:
    explicit Features(Store& store) : store_(store) {}

    // A character's features, or every feature of the game, in key order.
    std::vector<Feature> of(int character);
    std::vector<Feature> all();
    // A character's features of one type, or of some types, in key order: what a rule about
    // those types needs, without the rest (documents' text above all).
    std::vector<Feature> ofType(int character, int type);
    std::vector<Feature> ofTypes(int character, const std::vector<int>& types);
    // What a condition asks of the features of a type, without reading them all: whether the
    // character holds one, whether it holds one of exactly this value, and the value of its
    // first one (the one an amount reads).
    bool holdsType(int character, int type);
    bool holdsValue(int character, int type, const std::string& value);
    std::optional<std::string> firstValue(int character, int type);
    std::optional<Feature> byResource(int character, int resource);
    std::optional<Feature> byPk(int character, int pk);
    // The character's amount of an integer type: its first feature of the type read as a
    // whole number, 0 when it has none or the value is not one.
    int amount(int character, int type);

    // A new feature with fresh keys; answers its key.
    int insert(int character, int type, const std::string& value, int valuePk = 0);
    void setValue(int pk, const std::string& value);
    void remove(int pk);

    // Adds delta to the character's amount of an integer type, making the feature when it has
    // none. MoveRefused when a non-negative amount would fall below zero or the sum leaves
    // 32 bits.
    void addToAmount(int character, int type, std::int64_t delta);
    // Takes an amount from one character and gives it to another.
    void moveAmount(int from, int to, int type, std::int64_t amount);
    // Hands an item over: a copy of a replicable one, else the feature itself. MoveRefused when
    // the receiver may not hold another of its kind.
    void moveItem(const Feature& f, int to);

    json toJson(const Feature& f) const;

    // What a player may write into a feature of their own: a document's text, and once a
    // contact slot made empty ("EMPTY") the character it names. What the game grants (keys,
    // skills, amounts, a contact already filled) is refused with the player's text.
    void checkPlayerEdit(const Feature& f, const std::string& value);

private:
    int nextKey(const char* counter, const char* column, int floor);

    Store& store_;
};

} // namespace fb::server
