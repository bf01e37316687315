#pragma once

// Transition keys are parts joined by "-" ("Lock-Open-7", "Get-Tech-Hack-1-Basic"). Every
// reader splits them the same way: at every "-", so adjacent, leading and trailing separators
// give empty parts, and a key without "-" is one part.

#include <string>
#include <vector>

namespace fb {

inline std::vector<std::string> SplitTransitionKey(const std::string& key) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dash = key.find('-', start);
        if (dash == std::string::npos) {
            parts.push_back(key.substr(start));
            return parts;
        }
        parts.push_back(key.substr(start, dash - start));
        start = dash + 1;
    }
}

} // namespace fb
