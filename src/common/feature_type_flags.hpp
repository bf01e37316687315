#pragma once

// What a feature type allows: the flags the server's world gives each type and the app reads
// back from the list of feature types, under the same names on both sides.

namespace fb {

struct FeatureTypeFlags {
    bool tradable = false;          // may change hands in a deal or a hack
    bool replicable = false;        // a deal hands over a copy; the giver keeps the original
    bool expects_value = false;     // a feature of the type carries a value
    bool integer = false;           // an amount (a 32-bit whole number), moved by quantity
    bool non_negative = false;      // an amount that may not go below zero
    bool unique = false;            // at most one feature of the type per character
    bool unique_with_value = false; // at most one feature of the type per value
    bool editable = false;          // the owner may set the value
};

// Each flag by its name in JSON, in the order the server writes them.
struct FeatureTypeFlag {
    const char* name;
    bool FeatureTypeFlags::*member;
};

inline constexpr FeatureTypeFlag kFeatureTypeFlags[] = {
    {"tradable", &FeatureTypeFlags::tradable},
    {"replicable", &FeatureTypeFlags::replicable},
    {"expects_value", &FeatureTypeFlags::expects_value},
    {"integer", &FeatureTypeFlags::integer},
    {"non_negative", &FeatureTypeFlags::non_negative},
    {"unique", &FeatureTypeFlags::unique},
    {"unique_with_value", &FeatureTypeFlags::unique_with_value},
    {"editable", &FeatureTypeFlags::editable},
};

} // namespace fb
