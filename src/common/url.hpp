#pragma once

// The one table of URL characters: what may stand in a path segment as it is, and what a link
// may hold, and the escaping of everything else.

#include <string>
#include <string_view>

namespace fb {

// RFC 3986 pchar without '%': unreserved, sub-delims, ':' and '@'; '/' too, so a path of
// several segments escapes as one.
bool IsUrlPathChar(unsigned char c);
// What a whole URL may hold as it is: RFC 3986 unreserved and reserved characters and '%'.
// Bytes of UTF-8 sequences count as internationalised text.
bool IsUrlChar(unsigned char c);
// Every byte that is not a path character as %XX (upper-case hex).
std::string PercentEncodePath(std::string_view s);

} // namespace fb
