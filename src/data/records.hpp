#pragma once

// The server's wire records. Plain structs: "absent" is std::optional (text, lists, nested
// records) or a null shared_ptr, everything else starts at zero / false / the earliest time.
// Reading and writing JSON is driven by one field table per record (codec.hpp).

#include "common/feature_type_flags.hpp"
#include "data/timestamp.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fb {

using OptText = std::optional<std::string>;

enum class DealStatus : std::int32_t { Created = 0, Failed = 1, Accepted = 2 };
enum class DealOperationType : std::int32_t { Copy = 0, Trade = 1 };
enum class CharacterStatus : std::int32_t {
    Unknown = 0,
    Created = 1,
    Accepted = 2,
    Rejected = 3,
    Registred = 4,
    Out_of_Game = 5,
    In_game = 6,
    Dead = 7
};

struct BasePKDesc {
    std::int32_t pk = 0;
};

struct ContactDesc {
    OptText type;
    OptText contact;
};

struct LocationDesc : BasePKDesc {
    OptText name;
};

struct PlayerDesc : BasePKDesc {
    OptText nickname;
    OptText real_name;
    std::int32_t character = 0;
    std::optional<LocationDesc> location;
    OptText medical_info;
    std::optional<std::vector<ContactDesc>> contacts;
    bool payed = false;
    Timestamp last_modified;
    std::optional<std::vector<std::string>> comments;
};

struct StatusHistoryDesc {
    OptText status;
    Timestamp timestamp;
};

struct FetureDesc;

// The structured header at the start of a document-like feature value.
struct NestedDesc {
    static constexpr const char* DefaultType = "File";

    // Empty in a fresh record and in a header that names no Type; the compact form leaves out
    // the declared default "File" (and the empty text).
    std::string Type;
    std::int32_t ReportId = 0;
    std::int32_t ReportLevel = 0;
    std::int32_t Author = 0;
    std::int32_t RealAuthor = 0;
    std::int32_t ForgedLevel = 0;
    // In memory only: the feature this header was read from. Never read or written.
    std::shared_ptr<FetureDesc> parent;

    // The header in the compact form, as one line of JSON.
    std::string Serialize() const;
};

struct FetureDesc : BasePKDesc {
    std::int32_t type = 0;
    OptText name;
    OptText value;
    std::int32_t value_pk = 0;
    std::int32_t resource = 0;

    // Display text of the value without its header; computed once and then cached for the life
    // of this object, also when value is assigned again later.
    const std::string& text() const;
    // The header parsed anew on every call; absent when the value has no header. A header
    // that does not parse throws ParseError.
    std::optional<NestedDesc> nested() const;
    // Splits value into header text and display text and caches both.
    void CalculateText() const;
    // Reads the JSON object at the very start of value as T with the compact settings, ignoring
    // anything after it. Empty or absent value: absent. Not a leading object: throws ParseError.
    template <class T> std::optional<T> ParseNestedValue() const;

    // Local caches, never part of the JSON.
    mutable std::optional<std::string> _text;
    mutable std::optional<std::string> _nestedjson;
    mutable std::shared_ptr<NestedDesc> _nested;
};

struct CharacterDesc : BasePKDesc {
    OptText name;
    std::shared_ptr<PlayerDesc> player;
    std::optional<std::vector<std::shared_ptr<FetureDesc>>> features;
    std::optional<LocationDesc> location;
    OptText current_status;
    std::optional<std::vector<StatusHistoryDesc>> status_history;
    Timestamp last_modified;

    bool isFeature(const std::string& n) const;
    bool isFeature(const std::string& name, const std::string& value) const;
    OptText GetFeature(const std::string& n) const;
    std::vector<std::string> GetMultiFeature(const std::string& name) const;
    std::int32_t GetNumericFeature(const std::string& n) const;
};

struct TransComponentDesc {
    OptText title;
    OptText type;
    std::int32_t feature_type = 0;
    OptText feature_type_name;
    OptText feature_value;
    bool any_value = false;
    bool condition_passed = false;
};

struct TransitionDesc {
    OptText key;
    OptText title;
    OptText description;
    Timestamp last_modified;
    std::optional<std::vector<TransComponentDesc>> components;
    bool OnLoading = false; // local flag; false in everything the server sends

    // True when every component passed; true without components.
    bool AllPassed() const;
};

struct SetFeatureDesc {
    std::int32_t resource = 0;
    OptText value;
};

struct FeatureTypeDesc : BasePKDesc, FeatureTypeFlags {
    OptText name;
};

struct DealOperationDesc {
    std::int32_t pk = 0;
    std::int32_t type = 0; // a DealOperationType value
    std::int32_t deal = 0;
    std::int32_t buyer = 0;
    OptText operation;
    std::int32_t feature = 0;
    std::int32_t amount = 0;
    std::int32_t resource = 0;
    // For an item: its name as its owner's sheet has it, when the server says (the other side
    // holds no record of it).
    OptText name;
};

struct DealDesc : BasePKDesc {
    std::int32_t initiator = 0;
    std::int32_t acceptor = 0;
    std::int32_t price = 0;
    std::optional<std::vector<DealOperationDesc>> operations;
    bool initiator_accepted = false;
    bool acceptor_accepted = false;
    DealStatus status = DealStatus::Created;
    Timestamp last_modified;

    // The first operation whose feature equals id; nullptr when there is none.
    const DealOperationDesc* GetOpertionByFeatureID(std::int32_t id) const;
};

struct DealRequest {
    std::int32_t initiator = 0;
    std::int32_t acceptor = 0;
    std::int32_t price = 0;
};

struct PriceUpdateRequest {
    std::int32_t price = 0;
    bool accept = false;
};

struct DealAcceptRequest {
    bool accept = false;
    // The deal as the player saw it: the server refuses the accept when the terms moved on.
    Timestamp last_modified;
};

struct CookieRequest {
    std::int32_t pk = 0;
    OptText password;
};

struct BasicResponse {
    bool success = false;
};

struct HackDesc {
    std::int32_t pk = 0;
    std::int32_t defensive_hack_level = 0;
};

} // namespace fb
