// The scanned-code rule: whatever the decoder hands over, a code is accepted only as a type
// character and six decimal digits, and an accepted code reads back as what was scanned.

#include "character/qr_payload.hpp"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const fb::QrPayload p = fb::ParseQrPayload(text);
    const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if ((p.kind == fb::QrPayload::Kind::WrongLength) != (q.size() != 7))
        std::abort();
    if (p.kind != fb::QrPayload::Kind::Ok)
        return 0;
    if (p.number < 0 || p.number > 999999 || p.numberText.size() != 6)
        std::abort();
    for (char c : p.numberText)
        if (c < '0' || c > '9')
            std::abort();
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06d", p.number);
    if (p.numberText != digits)
        std::abort();
    if (p.ascii != (static_cast<unsigned char>(p.typeText[0]) < 0x80) ||
        (p.ascii && (p.typeText.size() != 1 || p.typeText[0] != p.type)))
        std::abort();
    // Valid UTF-8 in, the same text back out of its parts.
    if (QString::fromUtf8((p.typeText + p.numberText).c_str()) == q &&
        q.toUtf8().toStdString() == text && p.typeText + p.numberText != text)
        std::abort();
    return 0;
}
