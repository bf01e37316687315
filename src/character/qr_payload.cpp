#include "character/qr_payload.hpp"

#include "common/numbers.hpp"

#include <QString>

#include <optional>

namespace fb {
namespace {

std::string utf8(const QString& s) {
    return s.toUtf8().toStdString();
}

// Six characters of the set "0123456789abcdef" that also read as a decimal number.
std::optional<int> parseNumber(const QString& text) {
    static const QString allowed = QStringLiteral("0123456789abcdef");
    for (const QChar ch : text) {
        if (!allowed.contains(ch))
            return std::nullopt;
    }
    // Leading zeros are part of the printed form ("000002").
    return ParseWhole32(utf8(text));
}

} // namespace

QrPayload ParseQrPayload(std::string_view raw) {
    QrPayload out;
    const QString text = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
    if (text.size() != 7)
        return out;
    const QString typeText = text.left(1);
    const QString numberText = text.mid(1);
    out.typeText = utf8(typeText);
    out.numberText = utf8(numberText);
    const auto number = parseNumber(numberText);
    if (!number) {
        out.kind = QrPayload::Kind::BadNumber;
        return out;
    }
    out.kind = QrPayload::Kind::Ok;
    out.number = *number;
    // Only ASCII types can be registered or requested; any other one is simply unknown.
    const QChar typeChar = typeText.at(0);
    out.ascii = typeChar.unicode() < 0x80;
    out.type = out.ascii ? static_cast<char>(typeChar.unicode()) : '\0';
    return out;
}

} // namespace fb
