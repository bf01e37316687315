// The server's refusals in the request's language: which language a header asks for, texts
// built from parts, and what a phone or a browser gets back.

#include "harness.hpp"
#include "server/texts.hpp"

#include <gtest/gtest.h>

namespace fb::server::test {
namespace {

TEST(ServerTexts, AcceptLanguagePicksTheFirstLanguageTheServerSpeaks) {
    const struct {
        const char* header;
        Lang lang;
    } cases[] = {
        {"", Lang::Ru},
        {"en", Lang::En},
        {"EN-gb", Lang::En},
        {"en-US,en;q=0.9,ru;q=0.8", Lang::En},
        {"ru, en;q=0.5", Lang::Ru},
        {"ru;q=0.4, en;q=0.6", Lang::En},
        {"de-DE, en;q=0.7", Lang::En},  // German is not spoken: the next one is
        {"de, fr;q=0.8", Lang::Ru},     // none spoken: the default
        {"en;q=0, ru;q=0", Lang::Ru},   // refused both
        {"en;q=oops, ru;q=0.1", Lang::Ru},
        {" , ;;, en", Lang::En},
    };
    for (const auto& c : cases)
        EXPECT_EQ(langOf(c.header), c.lang) << "\"" << c.header << "\"";
}

TEST(ServerTexts, PartsTakeTheirPlacesAndOnlyTheServersOwnTextsAreTranslated) {
    const Text why = Text("недостаточно %1").arg("«Кредиты»");
    const Text refusal = Text("Невозможно выполнить: %1").arg(why);
    EXPECT_EQ(refusal.ru(), "Невозможно выполнить: недостаточно «Кредиты»");
    EXPECT_EQ(refusal.in(Lang::En), "Cannot do it: not enough «Кредиты»");
    // Two parts in the order the translation wants them; a part's own "%2" stays as written.
    const Text hack = Text("За этот взлом можно забрать не больше %1 (выбрано %2)").arg(2).arg(5);
    EXPECT_EQ(hack.in(Lang::En), "This hack lets you take at most 2 (chosen: 5)");
    EXPECT_EQ(Text("Переход %1 не найден").arg("«%2»").in(Lang::En), "Action «%2» not found");
    // A text the table does not know stays Russian; a world name is never looked up.
    EXPECT_EQ(Text("Неизвестный текст").in(Lang::En), "Неизвестный текст");
    EXPECT_EQ(Text("%1").arg("Не найдено").in(Lang::En), "Не найдено");
}

TEST_F(DemoServer, RefusalsFollowTheRequestsLanguageRussianByDefault) {
    const struct {
        const char* header;
        const char* login;
        const char* missing;
    } cases[] = {
        {"", "Неверный номер игрока или PIN", "Персонаж 9999 не найден"},
        {"fr", "Неверный номер игрока или PIN", "Персонаж 9999 не найден"},
        {"en-US,en;q=0.9", "Wrong player number or PIN", "Character 9999 not found"},
    };
    for (const auto& c : cases) {
        Api api(*server);
        api.setLanguage(c.header);
        const Answer wrong = api.login(2, "9999");
        EXPECT_EQ(wrong.status, 400);
        EXPECT_EQ(wrong.body, c.login) << c.header;

        Api player = as(2);
        player.setLanguage(c.header);
        const Answer missing = player.get("/api/character/9999/");
        EXPECT_EQ(missing.status, 404);
        EXPECT_EQ(missing.body, c.missing) << c.header;
    }
}

} // namespace
} // namespace fb::server::test
