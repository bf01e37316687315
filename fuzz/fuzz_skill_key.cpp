// Skill transition keys as a game master may write them: whatever parses composes to a key
// that parses to the same record, has exactly five parts, and never a negative level.

#include "skills/skilltransitionname.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace fb;

namespace {
[[noreturn]] void fail(const char* what, const std::string& in) {
    std::fprintf(stderr, "%s: %s\n", what, in.c_str());
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string key(reinterpret_cast<const char*>(data), size);
    const auto parsed = SkillTransitionName::GetParsed(key);
    std::size_t dashes = 0;
    for (char c : key)
        dashes += c == '-';
    if (!parsed)
        return 0;
    if (dashes != 4)
        fail("parsed a key without five parts", key);
    if (parsed->Head != "Get" && parsed->Head != "GetCross")
        fail("parsed a key with another head", key);
    if (parsed->Cross != (parsed->Head == "GetCross"))
        fail("cross flag does not follow the head", key);
    if (parsed->Level < 0)
        fail("negative level", key);
    const std::string composed = parsed->TransitionName();
    const auto again = SkillTransitionName::GetParsed(composed);
    if (!again)
        fail("composed key does not parse", key);
    if (again->Head != parsed->Head || again->Class != parsed->Class ||
        again->Skill != parsed->Skill || again->Level != parsed->Level ||
        again->Name != parsed->Name || again->TransitionName() != composed)
        fail("composed key parses to another record", key);
    return 0;
}
