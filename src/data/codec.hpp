#pragma once

// JSON reading and writing of the wire records (records.hpp).
//
// Reading: a key matches a field by exact name first, then case-insensitively; unknown keys are
// ignored; missing keys leave the field at its initial value. With ignoreNulls a JSON null does
// the same; without it (the plain settings) a null in a number, boolean or timestamp field is a
// ParseError, while a null text, list or record simply stays absent. Every type mismatch is a
// ParseError: no field is ever converted or truncated to make a value fit. Enumerations are
// integers. A null element inside a list is a ParseError.
//
// Writing: the full form writes every field, absent ones as null; the compact form leaves out
// absent fields and fields equal to their default (0, false, the absent timestamp,
// NestedDesc::Type "File"). Fields are written in declaration order on one line. Text that is
// not valid UTF-8 is written with U+FFFD in place of the bad bytes.
//
// Local members are never read: FetureDesc's caches, NestedDesc::parent (not in the table at
// all) and TransitionDesc::OnLoading, which the full form still writes (the server ignores
// unknown keys) and the compact form never does.

#include "data/errors.hpp"
#include "data/records.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fb {

// How JSON is read and written.
struct JsonSettings {
    // Read: a null leaves the field at its initial value. Off: a null in a number, boolean or
    // timestamp field is a parse failure.
    bool ignoreNulls = true;
    // Write: leave out absent values and fields equal to their default.
    bool ignoreDefaults = true;
};

JsonSettings CompactSettings(); // ignoreNulls + ignoreDefaults
JsonSettings PlainSettings();   // neither

enum class Form { Full, Compact };

// The write form that goes with a settings object.
inline Form FormOf(const JsonSettings& s) {
    return s.ignoreDefaults ? Form::Compact : Form::Full;
}

// Deeper JSON than this is refused before any record is read.
inline constexpr int kMaxJsonDepth = 64;

namespace json {

// text must be exactly one JSON object (white space around it allowed).
template <class T> T parse(std::string_view text, const JsonSettings& s);
// "null" gives nullptr; anything else as parse().
template <class T> std::shared_ptr<T> parseNullable(std::string_view text, const JsonSettings& s);
// A JSON array of objects.
template <class T> std::vector<T> parseList(std::string_view text, const JsonSettings& s);
// A JSON object at the very start of text (leading white space allowed); whatever follows the
// object is not looked at.
template <class T> T parseLeading(std::string_view text, const JsonSettings& s);
// One line of JSON.
template <class T> std::string write(const T& record, Form form);
// A JSON array on one line; "[]" when empty.
template <class T> std::string writeList(const std::vector<T>& records, Form form);

} // namespace json

// Every record the codec is instantiated for.
#define FB_WIRE_RECORDS(X)                                                                         \
    X(PlayerDesc)                                                                                  \
    X(CharacterDesc)                                                                               \
    X(FetureDesc)                                                                                  \
    X(NestedDesc)                                                                                  \
    X(TransitionDesc)                                                                              \
    X(TransComponentDesc)                                                                          \
    X(DealDesc)                                                                                    \
    X(DealOperationDesc)                                                                           \
    X(FeatureTypeDesc)                                                                             \
    X(HackDesc)                                                                                    \
    X(SetFeatureDesc)                                                                              \
    X(BasicResponse)                                                                               \
    X(DealRequest)                                                                                 \
    X(PriceUpdateRequest)                                                                          \
    X(DealAcceptRequest)                                                                           \
    X(CookieRequest)                                                                               \
    X(LocationDesc)                                                                                \
    X(ContactDesc)                                                                                 \
    X(StatusHistoryDesc)

} // namespace fb
