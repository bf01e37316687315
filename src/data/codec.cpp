/*
 * Turns JSON text into records and back, driven by one field table per record type. Reading runs
 * parseDom, then readRecord, which finds a key for each readable table row and hands its value to
 * FieldOps and on to the Codec of the member's type; nested records come back to readRecord.
 * Writing walks the same tables through writeRecord into an ordered DOM, which dumpLine prints. A
 * ParseError raised deep inside gains a field name or list index at each level it passes, so the
 * final message holds the path to the bad value.
 */
#include "data/codec.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace fb {

JsonSettings CompactSettings() {
    return JsonSettings{true, true};
}
JsonSettings PlainSettings() {
    return JsonSettings{false, false};
}

namespace {

using Json = nlohmann::json;
// Written objects keep the field table's order.
using OJson = nlohmann::ordered_json;

// Builds the DOM from nlohmann's SAX events and refuses nesting beyond kMaxJsonDepth. The
// parser itself is iterative, so a deep document costs no stack.
class DomBuilder {
public:
    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
    bool string(Json::string_t& v) { return put(Json(std::move(v))); }
    bool binary(Json::binary_t&) {
        error_ = "unexpected binary value";
        return false;
    }
    bool start_object(std::size_t) { return open(Json::value_t::object); }
    // operator[] creates the entry as null, and slot_ remembers where the next value goes. A
    // repeated key returns the same entry, so the last value wins: {"pk":1,"pk":2} leaves 2. Map
    // nodes do not move, so the pointer survives later insertions.
    bool key(Json::string_t& k) {
        slot_ = &stack_.back()->get_ref<Json::object_t&>()[std::move(k)];
        return true;
    }
    bool end_object() {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool end_array() {
        stack_.pop_back();
        return true;
    }
    // Returning false stops the parser; parseDom then turns the stored message into a ParseError.
    bool parse_error(std::size_t, const std::string&, const Json::exception& ex) {
        error_ = ex.what();
        return false;
    }

    const std::string& error() const { return error_; }
    Json take() { return std::move(root_); }

private:
    // Stores a finished scalar or a new empty container and returns its final address, which
    // open() needs for the stack. The target is the root when nothing is open, the end of the
    // innermost array, or the entry that key() prepared.
    Json* place(Json&& v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Json& top = *stack_.back();
        if (top.is_array()) {
            auto& arr = top.get_ref<Json::array_t&>();
            arr.push_back(std::move(v));
            return &arr.back();
        }
        *slot_ = std::move(v);
        return slot_;
    }
    bool put(Json&& v) {
        place(std::move(v));
        return true;
    }
    // The check comes before the container is stored, so exactly kMaxJsonDepth may be open at
    // once; scalars do not count. The limit also bounds the recursion of the codecs, which descend
    // the finished DOM level by level.
    bool open(Json::value_t kind) {
        if (stack_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) {
            error_ = "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
            return false;
        }
        stack_.push_back(place(Json(kind)));
        return true;
    }

    Json root_;
    // Open containers; a container's parent gets no new element while it is open, so the
    // pointers stay valid.
    std::vector<Json*> stack_;
    Json* slot_ = nullptr;
    std::string error_;
};

// strict: the whole text is one JSON value; otherwise the first value and nothing after it.
Json parseDom(std::string_view text, bool strict) {
    // Empty or malformed text ends in a ParseError, as does text after the value when strict is
    // set. The builder's own message, such as the depth limit, is preferred to the general one.
    DomBuilder builder;
    const char* begin = text.data();
    const bool ok =
        Json::sax_parse(begin, begin + text.size(), &builder, Json::input_format_t::json, strict);
    if (!ok)
        throw ParseError(builder.error().empty() ? std::string("invalid JSON") : builder.error());
    return builder.take();
}

const char* kindOf(const Json& j) {
    // Fractions must be tested first, because is_number() is true for them as well.
    if (j.is_number_float())
        return "a number with a fraction or exponent";
    if (j.is_number())
        return "a whole number";
    if (j.is_string())
        return "text";
    if (j.is_boolean())
        return "a boolean";
    if (j.is_object())
        return "an object";
    if (j.is_array())
        return "a list";
    return "null";
}

[[noreturn]] void mismatch(const char* expected, const Json& got) {
    throw ParseError(std::string("expected ") + expected + ", got " + kindOf(got));
}

[[noreturn]] void nullNotAllowed(const char* what) {
    throw ParseError(std::string("null where ") + what + " belongs");
}

// One row of a field table: plain function pointers that hide the member's type, so rows for
// different members fit in one vector. writeCompact returns false to leave the key out, and then
// its output argument is not used.
template <class R> struct FieldDesc {
    const char* name;
    void (*read)(R&, const Json&, const JsonSettings&); // nullptr: never read
    OJson (*writeFull)(const R&);                       // nullptr: not in the full form
    bool (*writeCompact)(const R&, OJson&);             // nullptr: not in the compact form
};

// The one field table of each record; specialised below.
template <class R> const std::vector<FieldDesc<R>>& fieldsOf();

template <class R> void readRecord(const Json& j, R& r, const JsonSettings& s);
template <class R> OJson writeRecord(const R& r, Form form);

// How one kind of value is read and written. The primary template handles records.
template <class V, class = void> struct Codec {
    static void read(const Json& j, V& v, const JsonSettings& s) { readRecord(j, v, s); }
    static void readNull(V&) { nullNotAllowed("an object"); }
    static OJson write(const V& v, Form form) { return writeRecord(v, form); }
    static bool absent(const V&) { return false; }
};

template <> struct Codec<std::int32_t> {
    static void read(const Json& j, std::int32_t& v, const JsonSettings&) {
        constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
        constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
        // The library keeps non-negative integers as unsigned, and is_number_integer() is true for
        // both kinds, so this test must come first: read as int64, a value above 2^63 - 1 would
        // wrap and might pass the range check. 3000000000 is refused here, and -5 takes the second
        // branch. 7.0 counts as a fraction and is a mismatch.
        if (j.is_number_unsigned()) {
            const auto u = j.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(kMax))
                throw ParseError("number " + std::to_string(u) + " does not fit in 32 bits");
            v = static_cast<std::int32_t>(u);
        } else if (j.is_number_integer()) {
            const auto i = j.get<std::int64_t>();
            if (i < kMin || i > kMax)
                throw ParseError("number " + std::to_string(i) + " does not fit in 32 bits");
            v = static_cast<std::int32_t>(i);
        } else {
            mismatch("a whole number", j);
        }
    }
    static void readNull(std::int32_t&) { nullNotAllowed("a number"); }
    static OJson write(std::int32_t v, Form) { return v; }
    static bool absent(std::int32_t) { return false; }
};

template <class E> struct Codec<E, std::enable_if_t<std::is_enum_v<E>>> {
    using U = std::underlying_type_t<E>;
    static_assert(std::is_same_v<U, std::int32_t>, "enumerations travel as 32-bit integers");
    // Range and kind are checked by the integer codec, but membership is not: a number without a
    // named enumerator is kept and written back as the same number.
    static void read(const Json& j, E& v, const JsonSettings& s) {
        U u = 0;
        Codec<U>::read(j, u, s);
        v = static_cast<E>(u);
    }
    static void readNull(E&) { nullNotAllowed("a number"); }
    static OJson write(E v, Form) { return static_cast<U>(v); }
    static bool absent(E) { return false; }
};

template <> struct Codec<bool> {
    static void read(const Json& j, bool& v, const JsonSettings&) {
        if (!j.is_boolean())
            mismatch("a boolean", j);
        v = j.get<bool>();
    }
    static void readNull(bool&) { nullNotAllowed("a boolean"); }
    static OJson write(bool v, Form) { return v; }
    static bool absent(bool) { return false; }
};

template <> struct Codec<std::string> {
    static void read(const Json& j, std::string& v, const JsonSettings&) {
        if (!j.is_string())
            mismatch("text", j);
        v = j.get_ref<const std::string&>();
    }
    // Text that cannot be absent keeps its initial value.
    static void readNull(std::string&) {}
    static OJson write(const std::string& v, Form) { return v; }
    static bool absent(const std::string&) { return false; }
};

template <> struct Codec<Timestamp> {
    static void read(const Json& j, Timestamp& v, const JsonSettings&) {
        if (!j.is_string())
            mismatch("a date-time text", j);
        v = Timestamp::parse(j.get_ref<const std::string&>());
    }
    static void readNull(Timestamp&) { nullNotAllowed("a timestamp"); }
    // An absent timestamp becomes null in the full form; the compact form asks absent() first and
    // never gets here with one.
    static OJson write(const Timestamp& v, Form) {
        return v.present() ? OJson(v.toString()) : OJson(nullptr);
    }
    static bool absent(const Timestamp& v) { return v.absent(); }
};

template <class X> struct Codec<std::optional<X>> {
    static void read(const Json& j, std::optional<X>& v, const JsonSettings& s) {
        // Reads into a fresh value and assigns at the end, so a failed read leaves v as it was,
        // and nothing of an earlier value mixes with the new one.
        X x{};
        Codec<X>::read(j, x, s);
        v = std::move(x);
    }
    static void readNull(std::optional<X>& v) { v.reset(); }
    static OJson write(const std::optional<X>& v, Form form) {
        return v ? Codec<X>::write(*v, form) : OJson(nullptr);
    }
    static bool absent(const std::optional<X>& v) { return !v; }
};

template <class X> struct Codec<std::shared_ptr<X>> {
    static void read(const Json& j, std::shared_ptr<X>& v, const JsonSettings& s) {
        // A new object is made for each read; one that v already shared with other owners is
        // replaced, not modified.
        auto x = std::make_shared<X>();
        Codec<X>::read(j, *x, s);
        v = std::move(x);
    }
    static void readNull(std::shared_ptr<X>& v) { v.reset(); }
    static OJson write(const std::shared_ptr<X>& v, Form form) {
        return v ? Codec<X>::write(*v, form) : OJson(nullptr);
    }
    static bool absent(const std::shared_ptr<X>& v) { return !v; }
};

template <class X> struct Codec<std::vector<X>> {
    // The list replaces the old contents instead of adding to them. If an element fails, v holds
    // the elements before it.
    static void read(const Json& j, std::vector<X>& v, const JsonSettings& s) {
        if (!j.is_array())
            mismatch("a list", j);
        const auto& arr = j.get_ref<const Json::array_t&>();
        v.clear();
        v.reserve(arr.size());
        for (std::size_t i = 0; i < arr.size(); ++i) {
            try {
                // A list element has no initial value to fall back on.
                if (arr[i].is_null())
                    throw ParseError("null element in a list");
                X x{};
                Codec<X>::read(arr[i], x, s);
                v.push_back(std::move(x));
            } catch (const ParseError& e) {
                throw ParseError("[" + std::to_string(i) + "]: " + e.what());
            }
        }
    }
    static void readNull(std::vector<X>&) { nullNotAllowed("a list"); }
    static OJson write(const std::vector<X>& v, Form form) {
        OJson out = OJson::array();
        for (const auto& x : v)
            out.push_back(Codec<X>::write(x, form));
        return out;
    }
    static bool absent(const std::vector<X>&) { return false; }
};

// One shared default instance per record type, against which the compact form compares. Changing a
// member's initialiser therefore also changes which values are left out of compact output.
template <class R> const R& defaultRecord() {
    static const R r{};
    return r;
}

// Binds one member, given as the pointer M, into static functions whose addresses can be stored in
// a FieldDesc.
template <class R, auto M> struct FieldOps {
    using V = std::remove_cvref_t<decltype(std::declval<R&>().*M)>;
    // Types whose default value the compact form leaves out (absent ones are left out anyway).
    static constexpr bool kHasDefault =
        std::is_arithmetic_v<V> || std::is_enum_v<V> || std::is_same_v<V, std::string>;

    static void read(R& r, const Json& j, const JsonSettings& s) {
        // An ignored null acts like a missing key: the member keeps the value it had. Otherwise
        // the type decides, so an optional is emptied while a number throws.
        if (j.is_null()) {
            if (!s.ignoreNulls)
                Codec<V>::readNull(r.*M);
            return;
        }
        Codec<V>::read(j, r.*M, s);
    }
    static OJson full(const R& r) { return Codec<V>::write(r.*M, Form::Full); }
    // Drops absent values first, then plain ones equal to their default. Lists and optionals are
    // not compared with a default: an empty list is still written as [], and an optional holding 0
    // is written as 0, while a plain number equal to its initial value disappears.
    static bool compact(const R& r, OJson& out) {
        const V& v = r.*M;
        if (Codec<V>::absent(v))
            return false;
        if constexpr (kHasDefault) {
            if (v == defaultRecord<R>().*M)
                return false;
        }
        // Two nested tests are needed, because comparing M with a member pointer of an unrelated
        // type would not compile. For this one member, DefaultType is left out in addition to the
        // initial value.
        if constexpr (std::is_same_v<decltype(M), decltype(&NestedDesc::Type)>) {
            if constexpr (M == &NestedDesc::Type) {
                if (v == NestedDesc::DefaultType)
                    return false;
            }
        }
        out = Codec<V>::write(v, Form::Compact);
        return true;
    }
};

enum : unsigned { kRead = 1, kFull = 2, kCompact = 4, kAll = kRead | kFull | kCompact };

// A cleared bit becomes a null pointer, which the readers and writers skip. With kFull alone, for
// example, the row has writeFull but neither read nor writeCompact.
template <class R, auto M> FieldDesc<R> field(const char* name, unsigned use = kAll) {
    using Ops = FieldOps<R, M>;
    return FieldDesc<R>{name, (use & kRead) ? &Ops::read : nullptr,
                        (use & kFull) ? &Ops::full : nullptr,
                        (use & kCompact) ? &Ops::compact : nullptr};
}

// The JSON key is always the member's own name.
#define FB_FIELD(member, ...) field<R, &R::member>(#member __VA_OPT__(, ) __VA_ARGS__)

// Sizes the fixed array of matches in readRecord, so no table may be longer; the largest ones here
// have 10 rows. A table that outgrows it throws on first use, not at compile time.
constexpr std::size_t kMaxFields = 16;

// The table is built on first use and then shared for the life of the program. The alias R must be
// in scope because FB_FIELD expands to it.
#define FB_TABLE(Record, ...)                                                                      \
    template <> const std::vector<FieldDesc<Record>>& fieldsOf<Record>() {                         \
        using R = Record;                                                                          \
        static const std::vector<FieldDesc<R>> table = [] {                                        \
            std::vector<FieldDesc<R>> t{__VA_ARGS__};                                              \
            if (t.size() > kMaxFields)                                                             \
                throw std::logic_error("too many fields in " #Record);                             \
            return t;                                                                              \
        }();                                                                                       \
        return table;                                                                              \
    }

// Row order is the order of keys in the output and also the order in which members are read. A
// member without a row is neither read nor written, with no error, so a new member that should
// travel needs one here.
FB_TABLE(LocationDesc, FB_FIELD(pk), FB_FIELD(name))
FB_TABLE(ContactDesc, FB_FIELD(type), FB_FIELD(contact))
FB_TABLE(PlayerDesc, FB_FIELD(pk), FB_FIELD(nickname), FB_FIELD(real_name), FB_FIELD(character),
         FB_FIELD(location), FB_FIELD(medical_info), FB_FIELD(contacts), FB_FIELD(payed),
         FB_FIELD(last_modified), FB_FIELD(comments))
FB_TABLE(StatusHistoryDesc, FB_FIELD(status), FB_FIELD(timestamp))
// The local caches are not fields.
FB_TABLE(FetureDesc, FB_FIELD(pk), FB_FIELD(type), FB_FIELD(name), FB_FIELD(value),
         FB_FIELD(value_pk), FB_FIELD(resource))
FB_TABLE(CharacterDesc, FB_FIELD(pk), FB_FIELD(name), FB_FIELD(player), FB_FIELD(features),
         FB_FIELD(location), FB_FIELD(current_status), FB_FIELD(status_history),
         FB_FIELD(last_modified))
// parent is in memory only.
FB_TABLE(NestedDesc, FB_FIELD(Type), FB_FIELD(ReportId), FB_FIELD(ReportLevel), FB_FIELD(Author),
         FB_FIELD(RealAuthor), FB_FIELD(ForgedLevel))
FB_TABLE(TransComponentDesc, FB_FIELD(title), FB_FIELD(type), FB_FIELD(feature_type),
         FB_FIELD(feature_type_name), FB_FIELD(feature_value), FB_FIELD(any_value),
         FB_FIELD(condition_passed))
// OnLoading is ours: never read, and only the full form carries it.
FB_TABLE(TransitionDesc, FB_FIELD(key), FB_FIELD(title), FB_FIELD(description),
         FB_FIELD(last_modified), FB_FIELD(components), FB_FIELD(OnLoading, kFull))
FB_TABLE(SetFeatureDesc, FB_FIELD(resource), FB_FIELD(value))
FB_TABLE(FeatureTypeDesc, FB_FIELD(pk), FB_FIELD(name), FB_FIELD(tradable), FB_FIELD(replicable),
         FB_FIELD(expects_value), FB_FIELD(integer), FB_FIELD(non_negative), FB_FIELD(unique),
         FB_FIELD(unique_with_value), FB_FIELD(editable))
FB_TABLE(DealOperationDesc, FB_FIELD(pk), FB_FIELD(type), FB_FIELD(deal), FB_FIELD(buyer),
         FB_FIELD(operation), FB_FIELD(feature), FB_FIELD(amount), FB_FIELD(resource),
         FB_FIELD(name))
FB_TABLE(DealDesc, FB_FIELD(pk), FB_FIELD(initiator), FB_FIELD(acceptor), FB_FIELD(price),
         FB_FIELD(operations), FB_FIELD(initiator_accepted), FB_FIELD(acceptor_accepted),
         FB_FIELD(status), FB_FIELD(last_modified))
FB_TABLE(DealRequest, FB_FIELD(initiator), FB_FIELD(acceptor), FB_FIELD(price))
FB_TABLE(PriceUpdateRequest, FB_FIELD(price), FB_FIELD(accept))
FB_TABLE(DealAcceptRequest, FB_FIELD(accept), FB_FIELD(last_modified))
FB_TABLE(CookieRequest, FB_FIELD(pk), FB_FIELD(password))
FB_TABLE(BasicResponse, FB_FIELD(success))
FB_TABLE(HackDesc, FB_FIELD(pk), FB_FIELD(defensive_hack_level))

#undef FB_TABLE
#undef FB_FIELD

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // Equal length is required up front, which also keeps b[i] in range. Only A to Z are folded;
    // bytes of non-ASCII text must match exactly.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Matches keys to fields first and converts afterwards. Fields without a key keep their value in
// r, and keys without a field are ignored.
template <class R> void readRecord(const Json& j, R& r, const JsonSettings& s) {
    if (!j.is_object())
        mismatch("an object", j);
    const auto& obj = j.get_ref<const Json::object_t&>();
    const auto& fields = fieldsOf<R>();

    // Slot i belongs to table row i; null means that no key has matched it yet.
    std::array<const Json*, kMaxFields> found{};
    std::size_t exactHits = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!fields[i].read)
            continue;
        const auto it = obj.find(fields[i].name);
        if (it != obj.end()) {
            found[i] = &it->second;
            ++exactHits;
        }
    }
    // Only when some key is left over can a field match by case alone.
    if (exactHits < obj.size()) {
        // An exact match is never replaced: with "pk" and "PK" both present, "PK" is ignored. With
        // {"PK":1,"name":"x"}, one exact hit out of two keys starts this pass, and "PK" fills pk.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (found[i] || !fields[i].read)
                continue;
            for (const auto& [key, value] : obj) {
                if (equalsIgnoringCase(key, fields[i].name)) {
                    found[i] = &value;
                    // The object is sorted by key, so among several spellings the first in byte
                    // order wins, "PK" before "Pk".
                    break;
                }
            }
        }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!found[i])
            continue;
        try {
            fields[i].read(r, *found[i], s);
        } catch (const ParseError& e) {
            // Each level puts its own name in front, so an error in field b of a record held in
            // field a reads "a: b: ...", and list indexes fall between in the same way.
            throw ParseError(std::string(fields[i].name) + ": " + e.what());
        }
    }
}

// The full form writes every row that has writeFull, with null for absent values. The compact form
// skips a row when its function returns false, so a record with nothing to say becomes {}.
template <class R> OJson writeRecord(const R& r, Form form) {
    OJson out = OJson::object();
    for (const auto& f : fieldsOf<R>()) {
        if (form == Form::Full) {
            if (f.writeFull)
                out[f.name] = f.writeFull(r);
        } else if (f.writeCompact) {
            OJson v;
            if (f.writeCompact(r, v))
                out[f.name] = std::move(v);
        }
    }
    return out;
}

std::string dumpLine(const OJson& j) {
    return j.dump(-1, ' ', false, OJson::error_handler_t::replace);
}

} // namespace

namespace json {

// Starts from T{}, so keys missing from the text leave the initial values. A top-level null is an
// error here: "expected an object, got null".
template <class T> T parse(std::string_view text, const JsonSettings& s) {
    const Json dom = parseDom(text, true);
    T out{};
    readRecord(dom, out, s);
    return out;
}

template <class T> std::shared_ptr<T> parseNullable(std::string_view text, const JsonSettings& s) {
    const Json dom = parseDom(text, true);
    // Depends on the document alone, not on the null settings: the text null gives an empty
    // pointer.
    if (dom.is_null())
        return nullptr;
    auto out = std::make_shared<T>();
    readRecord(dom, *out, s);
    return out;
}

// The top level must be a list; a single bad element fails the whole call.
template <class T> std::vector<T> parseList(std::string_view text, const JsonSettings& s) {
    const Json dom = parseDom(text, true);
    std::vector<T> out;
    Codec<std::vector<T>>::read(dom, out, s);
    return out;
}

// Accepts text after the first value: {"success":true} followed by more text parses here, while
// parse would throw.
template <class T> T parseLeading(std::string_view text, const JsonSettings& s) {
    const Json dom = parseDom(text, false);
    T out{};
    readRecord(dom, out, s);
    return out;
}

template <class T> std::string write(const T& record, Form form) {
    return dumpLine(writeRecord(record, form));
}

template <class T> std::string writeList(const std::vector<T>& records, Form form) {
    return dumpLine(Codec<std::vector<T>>::write(records, form));
}

} // namespace json

// The template bodies live in this source file, so other sources can link only to the
// instantiations made here. A record type missing from FB_WIRE_RECORDS compiles at its call site
// but fails to link.
#define FB_INSTANTIATE_CODEC(T)                                                                    \
    template T json::parse<T>(std::string_view, const JsonSettings&);                              \
    template std::shared_ptr<T> json::parseNullable<T>(std::string_view, const JsonSettings&);     \
    template std::vector<T> json::parseList<T>(std::string_view, const JsonSettings&);             \
    template T json::parseLeading<T>(std::string_view, const JsonSettings&);                       \
    template std::string json::write<T>(const T&, Form);                                           \
    template std::string json::writeList<T>(const std::vector<T>&, Form);

// Has to come after the field tables: a fieldsOf specialisation must be declared before the first
// use that would instantiate it.
FB_WIRE_RECORDS(FB_INSTANTIATE_CODEC)

#undef FB_INSTANTIATE_CODEC

} // namespace fb
