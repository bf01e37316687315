// Texts in the player's language: parts fill their %N, and an installed translator is asked with
// the context and the text as written.

#include "common/tr.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using fb::Tr;

TEST(Tr, PartsFillTheLowestMarkerFirstWhereverTheTranslationPutThem) {
    EXPECT_EQ(Tr("Персонаж %1 загружен").arg("Вектор"), "Персонаж Вектор загружен");
    // The first argument goes to %1, the lowest number, although %2 stands first: "%2 of 3", then
    // "Pictures of 3".
    EXPECT_EQ(Tr("%2 of %1").arg(3).arg("Pictures"), "Pictures of 3");
    EXPECT_EQ(Tr("%1 и снова %1").arg('x'), "x и снова x");
    // %10 is read as one marker, not as %1 followed by a zero, and stays until the third argument.
    EXPECT_EQ(Tr("%1%2%10").arg("a").arg("b").arg("c"), "abc");
    // No digit follows the percent sign, so the argument is dropped.
    EXPECT_EQ(Tr("100% готово").arg(5), "100% готово");
    EXPECT_EQ(Tr("Осталось %1").arg(-7L), "Осталось -7");
}

std::string upper(const char* context, const char* source) {
    return std::string(context) + ":" + (std::strcmp(source, "Меню") == 0 ? "Menu" : source);
}

TEST(Tr, TheInstalledTranslatorAnswersUntilItIsTakenAway) {
    EXPECT_EQ(fb::uiLanguage(), "ru");
    EXPECT_EQ(fb::trc("Shell", "Меню"), "Меню");
    fb::setTranslator(&upper, "en");
    EXPECT_EQ(fb::uiLanguage(), "en");
    EXPECT_EQ(fb::trc("Shell", "Меню"), "Shell:Menu");
    EXPECT_EQ(fb::trc("Shell", "Взлом %1").arg(2), "Shell:Взлом 2");
    // A null translator restores the texts as written and the language "ru"; the "en" passed with
    // it is disregarded.
    fb::setTranslator(nullptr, "en");
    EXPECT_EQ(fb::uiLanguage(), "ru");
    EXPECT_EQ(fb::trc("Shell", "Меню"), "Меню");
    static_assert(std::string_view(fb::trNoop("Shell", "Меню")) == "Меню");
}

} // namespace
