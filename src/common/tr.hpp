#pragma once

// The app's texts in the player's language. Every text a screen shows is written in Russian at
// its call site, with a context (the screen or part it belongs to):
//
//     trc("Trade", "Сделка %1 не найдена").arg(pk)
//
// lupdate collects these calls (it knows trc as translate) into translations/*.ts. Until a
// translator is installed, which the app does once at start, a text stays as written. Texts
// built from parts keep %1, %2… so a translation can put them where its grammar wants them.

#include <string>
#include <string_view>

namespace fb {

// A translated text; arg() fills its lowest-numbered %N marker, as QString::arg does.
class Tr : public std::string {
public:
    using std::string::string;
    explicit Tr(std::string s) : std::string(std::move(s)) {}

    Tr arg(std::string_view part) const;
    Tr arg(const char* part) const { return arg(std::string_view(part)); }
    Tr arg(const std::string& part) const { return arg(std::string_view(part)); }
    Tr arg(long long n) const { return arg(std::to_string(n)); }
    Tr arg(int n) const { return arg(static_cast<long long>(n)); }
    Tr arg(long n) const { return arg(static_cast<long long>(n)); }
    Tr arg(unsigned n) const { return arg(static_cast<long long>(n)); }
    Tr arg(unsigned long n) const { return arg(std::to_string(n)); }
    Tr arg(char c) const { return arg(std::string_view(&c, 1)); }
};

// Looks up `source` in `context`; returns the translation, or source when there is none.
using Translator = std::string (*)(const char* context, const char* source);

// Installs the translator and names its language ("ru", "en"). A null translator brings the
// texts back as written.
void setTranslator(Translator translator, std::string language);

// The language the texts are shown in: "ru" until a translator says otherwise.
std::string uiLanguage();

Tr trc(const char* context, const char* source);

// Marks a text kept in a constant for lupdate; it is looked up where it is shown, with trc and
// the same context.
constexpr const char* trNoop(const char* /*context*/, const char* source) {
    return source;
}

} // namespace fb
