/*
 * Chooses the app's language and switches the text lookup to it. Russian runs without a Qt
 * translator; another known language loads its catalogue from the resources and is looked up
 * through Qt.
 */
#include "platform/language.hpp"

#include "common/tr.hpp"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include <algorithm>
#include <memory>

namespace fb {

namespace {

std::string qtTranslate(const char* context, const char* source) {
    return QCoreApplication::translate(context, source).toStdString();
}

// One for the run; replaced when another language is installed.
std::unique_ptr<QTranslator>& installed() {
    static std::unique_ptr<QTranslator> t;
    return t;
}

} // namespace

const std::vector<std::string>& appLanguages() {
    static const std::vector<std::string> languages{"ru", "en"};
    return languages;
}

// Takes the first of the user's preferred languages that the app knows, comparing only the part
// before the hyphen: with "de-DE" and then "en-US" the result is "en". With no match it is "ru".
std::string systemLanguage() {
    for (const QString& tag : QLocale::system().uiLanguages()) {
        const std::string code = tag.section(QLatin1Char('-'), 0, 0).toLower().toStdString();
        const auto& known = appLanguages();
        if (std::find(known.begin(), known.end(), code) != known.end())
            return code;
    }
    return "ru";
}

bool installLanguage(const std::string& language) {
    const auto& known = appLanguages();
    // An unknown code is turned down before the current translator is touched.
    if (std::find(known.begin(), known.end(), language) == known.end())
        return false;
    if (auto& old = installed()) {
        QCoreApplication::removeTranslator(old.get());
        old.reset();
    }
    if (language == "ru") {
        setTranslator(nullptr, "ru");
        return true;
    }
    auto t = std::make_unique<QTranslator>();
    if (!t->load(QStringLiteral(":/fieldbook/i18n/fieldbook_%1.qm")
                     .arg(QString::fromStdString(language))))
        return false;
    // Qt does not take ownership of the translator, so installed() keeps it alive while it is in
    // use.
    QCoreApplication::installTranslator(t.get());
    installed() = std::move(t);
    setTranslator(&qtTranslate, language);
    return true;
}

} // namespace fb
