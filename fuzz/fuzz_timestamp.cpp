// Timestamps as the server may write them: whatever parses prints as a text that parses to the
// same instant, and comparisons are consistent.

#include "data/timestamp.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace fb;

namespace {
[[noreturn]] void fail(const char* what, std::string_view in) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(in.size()), in.data());
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    // Two timestamps, split at the first NUL.
    const auto cut = all.find('\0');
    const std::string_view first = all.substr(0, cut);
    const std::string_view second = cut == std::string_view::npos ? "" : all.substr(cut + 1);

    const auto a = Timestamp::tryParse(first);
    const auto b = Timestamp::tryParse(second);
    if (a) {
        if (a->absent())
            fail("a parsed timestamp is absent", first);
        const std::string text = a->toString();
        const auto again = Timestamp::tryParse(text);
        if (!again || !(*again == *a) || again->toString() != text)
            fail("toString does not read back to the same instant", first);
        if (!(Timestamp{} < *a))
            fail("the absent timestamp is not below a real one", first);
    }
    if (a && b) {
        const auto ab = *a <=> *b;
        const auto ba = *b <=> *a;
        if ((ab < 0) != (ba > 0) || (ab == 0) != (ba == 0))
            fail("comparison is not antisymmetric", all);
    }
    return 0;
}
