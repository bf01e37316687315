#pragma once

#include <stdexcept>

namespace fb {

// Text that is not the JSON (or date-time) a record expects: garbage, truncated text, a type
// mismatch, a number that does not fit its field, invalid UTF-8, nesting that is too deep.
struct ParseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A registry lookup of a name or key that is not there.
struct NotFoundError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace fb
