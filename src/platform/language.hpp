#pragma once

// The language the app speaks: Russian as written in the sources, or a translation compiled
// into the app (translations/fieldbook_<lang>.ts).

#include <string>
#include <vector>

namespace fb {

// The languages the app has texts in, the source language first.
const std::vector<std::string>& appLanguages();

// The first of the system's preferred languages the app speaks; "ru" when it speaks none.
std::string systemLanguage();

// Shows every text in `language` from now on: installs its translation for the C++ texts and for
// QML's qsTr, and names the language for the server's answers. Needs a Qt application object.
// Returns false (and changes nothing) for a language the app does not have.
bool installLanguage(const std::string& language);

} // namespace fb
