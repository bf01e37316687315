// The world loader: any text is either a world or a WorldError with a message.

#include "server/world.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const auto world = fb::server::parseWorld(text);
        for (const auto& t : world.featureTypes)
            if (world.typeByPk(t.pk) == nullptr)
                std::abort();
    } catch (const fb::server::WorldError& e) {
        if (std::string(e.what()).empty())
            std::abort();
    }
    return 0;
}
