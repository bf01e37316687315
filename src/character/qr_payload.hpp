#pragma once

// The rule for the text of a scanned code: seven characters, a type character and six decimal
// digits ("l000007"). Only Qt Core underneath, so the rule can be exercised on its own.

#include <string>
#include <string_view>

namespace fb {

struct QrPayload {
    enum class Kind {
        WrongLength, // not seven characters
        BadNumber,   // the six characters after the type are not a decimal number
        Ok,
    };
    Kind kind = Kind::WrongLength;
    std::string typeText;   // the first character (UTF-8)
    std::string numberText; // the other six (UTF-8)
    bool ascii = false;     // the type is an ASCII character
    char type = '\0';       // that character, when it is one
    int number = 0;
};

// Reads the decoder's text (UTF-8).
QrPayload ParseQrPayload(std::string_view text);

} // namespace fb
