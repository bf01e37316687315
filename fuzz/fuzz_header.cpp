// A feature value as the server may send it: display text, the header before the first "}",
// and the header written again and read back.

#include "data/codec.hpp"
#include "data/records.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace fb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string value(reinterpret_cast<const char*>(data), size);
    FetureDesc f;
    f.value = value;
    const std::string& text = f.text();
    const auto brace = value.find('}');
    if (brace == std::string::npos && text != value) {
        std::fprintf(stderr, "a value without a header lost text\n");
        std::abort();
    }
    if (text.size() > value.size())
        std::abort();
    try {
        if (const auto header = f.nested()) {
            const std::string once = header->Serialize();
            const std::string twice = json::parse<NestedDesc>(once, CompactSettings()).Serialize();
            if (once != twice) {
                std::fprintf(stderr, "header round trip: %s vs %s\n", once.c_str(), twice.c_str());
                std::abort();
            }
            // The written header is one line and ends at its first "}", so a document made of
            // it and a text reads back to the same header and text.
            if (once.find('\n') != std::string::npos || once.find('}') + 1 != once.size()) {
                std::fprintf(stderr, "header written badly: %s\n", once.c_str());
                std::abort();
            }
            FetureDesc doc;
            doc.value = once + "\n" + text;
            const auto reread = doc.nested();
            if (!reread || reread->Serialize() != once || doc.text() != text) {
                std::fprintf(stderr, "document does not read back: %s\n", once.c_str());
                std::abort();
            }
        }
    } catch (const ParseError&) {
    }
    try {
        (void)f.ParseNestedValue<NestedDesc>();
    } catch (const ParseError&) {
    }
    return 0;
}
