// Every record reader of the codec, with the compact and the plain settings, and the write ->
// read -> write round trip of whatever it accepts. The first byte picks the record.

#include "data/codec.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace fb;

namespace {

[[noreturn]] void fail(const char* what, const std::string& a, const std::string& b) {
    std::fprintf(stderr, "%s\n  first:  %s\n  second: %s\n", what, a.c_str(), b.c_str());
    std::abort();
}

// A written record reads back to one that writes the same text again, in both forms.
template <class T> void roundTrip(const T& rec) {
    for (Form form : {Form::Full, Form::Compact}) {
        const std::string once = json::write(rec, form);
        T back;
        try {
            back = json::parse<T>(once, CompactSettings());
        } catch (const ParseError& e) {
            fail("written record does not read back", once, e.what());
        }
        const std::string twice = json::write(back, form);
        if (once != twice)
            fail("write -> read -> write changed the text", once, twice);
    }
}

template <class T> void readAll(std::string_view text) {
    for (const JsonSettings& s : {CompactSettings(), PlainSettings()}) {
        try {
            roundTrip(json::parse<T>(text, s));
        } catch (const ParseError&) {
        }
        try {
            if (auto p = json::parseNullable<T>(text, s))
                roundTrip(*p);
        } catch (const ParseError&) {
        }
        try {
            roundTrip(json::parseLeading<T>(text, s));
        } catch (const ParseError&) {
        }
        try {
            const auto list = json::parseList<T>(text, s);
            const std::string once = json::writeList(list, Form::Compact);
            const std::string twice =
                json::writeList(json::parseList<T>(once, CompactSettings()), Form::Compact);
            if (once != twice)
                fail("list write -> read -> write changed the text", once, twice);
        } catch (const ParseError&) {
        }
    }
}

using Reader = void (*)(std::string_view);
#define FB_READER(R) &readAll<R>,
constexpr Reader kReaders[] = {FB_WIRE_RECORDS(FB_READER)};
#undef FB_READER

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const Reader read = kReaders[data[0] % (sizeof kReaders / sizeof kReaders[0])];
    read(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    return 0;
}
