// The server's refusals in English, keyed by the Russian text they are raised with. A text
// missing here is answered in Russian; the translations test lists every Russian text of the
// server's sources that has no line here.

#include "server/texts.hpp"

#include <iterator>
#include <string_view>
#include <utility>
#include <unordered_map>

namespace fb::server {

namespace {

// Russian text, then its English.
const std::pair<std::string_view, const char*> kEnglish[] = {
        // The world check.
        {"файл мира: %1: %2", "world file: %1: %2"},
        {"%1 (строка %2)", "%1 (line %2)"},
        {"предупреждение: %1", "warning: %1"},
        {"ключ «%1» состоит из %2 частей через «-», а этот из %3",
         "a \"%1\" key has %2 parts joined by \"-\", this one has %3"},
        {"%1 «%2» не число", "the %1 \"%2\" is not a number"},
        {"%1 %2 не помещается в шесть цифр печатного кода",
         "the %1 %2 does not fit the six digits of a printed code"},
        {"после «%1-» ключ ничего не называет", "the key names nothing after \"%1-\""},
        {"уровень навыка «%1» записан не канонически (только цифры, без знака и ведущих нулей), и "
         "экран навыков не купит его под этим ключом",
         "the skill level \"%1\" is not written canonically (digits only, no sign, no leading "
         "zeros), so the skills screen cannot buy it under this key"},
        {"действие с замком — Open, Close или Hack, а не «%1»",
         "a lock action is Open, Close or Hack, not \"%1\""},
        {"номер замка", "lock number"},
        {"номер кода", "code number"},
        {"номер предмета задания", "quest item number"},
        {"номер задания", "quest number"},
        {"сканируют Artifact или Medic, а не «%1»", "a scan is of an Artifact or a Medic, not \"%1\""},
        {"уровень сканирования «%1» — это буква и число, например L1",
         "the scan level \"%1\" is one letter and a number, like L1"},
        {"ни один экран приложения не применяет переходы с началом «%1»",
         "no screen of the app applies transitions headed \"%1\""},
        {"ожидался объект", "expected an object"},
        {"тип свойства «%1» определён дважды", "feature type \"%1\" defined twice"},
        {"ключ типа свойства %1 использован дважды", "feature type key %1 used twice"},
        {"неизвестный тип свойства «%1»", "unknown feature type \"%1\""},
        {"значение пишется текстом, в кавычках", "a value is written as text, in quotes"},
        {"тип свойства «%1» хранит целое число от -2147483648 до 2147483647; игра читает «%2» как 0",
         "feature type \"%1\" holds a whole number from -2147483648 to 2147483647; the game reads "
         "\"%2\" as 0"},
        {"тип свойства «%1» хранит целые числа, а не «%2»",
         "feature type \"%1\" holds whole numbers, not \"%2\""},
        {"номер игрока %1 использован дважды", "player number %1 used twice"},
        {"номер игрока %1 не помещается в шесть цифр печатного кода",
         "player number %1 does not fit the six digits of a printed code"},
        {"у игрока нет персонажа", "the player has no character"},
        {"нет ключа «%1»", "missing key \"%1\""},
        {"PIN должен состоять из четырёх цифр", "the PIN must be four digits"},
        {"ключ персонажа %1 использован дважды", "character key %1 used twice"},
        {"переход «%1» определён дважды", "transition \"%1\" defined twice"},
        {"«%1»: %2", "\"%1\": %2"},
        {"экран взлома читает защиту замка из заголовка; «%1» считается 0",
         "the hacking screen reads the lock's defence from the title; \"%1\" counts as 0"},
        {"«%1» сравнивает числа, а тип свойства «%2» хранит текст",
         "\"%1\" compares numbers; feature type \"%2\" holds text"},
        {"у замка %1 нет «Lock-%2-%1»", "lock %1 has no \"Lock-%2-%1\""},
        {"код — это одна из букв p, a, m, l, v, t, i и шесть цифр, а не «%1»",
         "a code is one of the letters p, a, m, l, v, t, i and six digits, not \"%1\""},
        {"код %1 указан дважды", "code %1 listed twice"},
        {"%1: не задано, поэтому персонаж без «%2» защищается с 0",
         "%1: not set, so a character without \"%2\" defends at 0"},
        {"%1: не задано, поэтому у взломщика 120 секунд от осмотра, чтобы забрать добычу",
         "%1: not set, so a hacker has 120 seconds from the inspection to take the loot"},
        {"%1: не задано, поэтому взломщику нужно свойство «Skill» со значением «Hack1»",
         "%1: not set, so a hacker needs the feature \"Skill\" with the value \"Hack1\""},
        {"%1: не задано, поэтому взломщику нужно «%2» не меньше 1",
         "%1: not set, so a hacker needs a \"%2\" of at least 1"},
        {"мир в порядке: игроков — %1, переходов — %2, печатных кодов — %3",
         "world OK: %1 players, %2 transitions, %3 printed codes"},
        // Requests and their bodies.
        {"Ожидался JSON-объект", "Expected a JSON object"},
        {"Поле «%1» должно быть целым числом", "Field “%1” must be a whole number"},
        {"Поле «%1» вне допустимого диапазона", "Field “%1” is out of range"},
        {"Не указано поле «%1»", "Field “%1” is missing"},
        {"Поле «%1» должно быть true или false", "Field “%1” must be true or false"},
        {"Поле «%1» должно быть строкой", "Field “%1” must be a string"},
        {"Некорректный JSON в запросе: число вне допустимого диапазона",
         "Bad JSON in the request: a number out of range"},
        {"Некорректный JSON в запросе: %1", "Bad JSON in the request: %1"},
        {"Не найдено", "Not found"},
        {"Не найдено: %1", "Not found: %1"},
        {"Внутренняя ошибка сервера", "Internal server error"},
        {"Ключ запроса слишком длинный", "Request key too long"},
        {"Ключ запроса содержит недопустимые символы", "Request key has invalid characters"},
        {"Этот ключ запроса уже использован для другого запроса: повтор запроса должен быть тем "
         "же запросом",
         "This request key was used for another request: a repeat must be the same request"},
        // Logins and sessions.
        {"Неверный номер игрока или PIN", "Wrong player number or PIN"},
        {"Слишком много неудачных попыток входа с этого адреса.",
         "Too many failed logins from this address."},
        {"Слишком много неверных попыток входа. Повторите через %1 с.",
         "Too many wrong logins. Try again in %1 s."},
        {"Слишком много неверных попыток входа. Повторите позже.",
         "Too many wrong logins. Try again later."},
        {"Вход заблокирован мастером игры", "Login blocked by the game master"},
        {"Требуется вход: нет cookie сессии", "Login needed: no session cookie"},
        {"Сессия недействительна, войдите заново", "Session expired, log in again"},
        // Players, characters and their features.
        {"Игрок %1 не найден", "Player %1 not found"},
        {"Персонаж %1 не найден", "Character %1 not found"},
        {"Тип признака %1 не найден", "Feature type %1 not found"},
        {"Можно менять только признаки своего персонажа",
         "You can only change your own character's features"},
        {"Признак с ресурсом %1 не найден", "No feature with resource %1"},
        {"Вашему персонажу не разрешено убивать", "Your character may not kill"},
        {"Нельзя убить своего персонажа", "You cannot kill your own character"},
        {"Признак %1 нельзя изменить", "%1 cannot be changed"},
        {"Контакт уже записан: его нельзя изменить", "The contact is set and cannot be changed"},
        {"В контакт записывают номер другого персонажа",
         "A contact holds another character's number"},
        {"недостаточно %1", "not enough %1"},
        {"слишком большое значение %1", "%1 too large"},
        {"у получателя уже есть %1", "the receiver already has %1"},
        {"у получателя уже есть такой %1", "the receiver already has this %1"},
        // Transitions.
        {"Переход %1 не найден", "Action %1 not found"},
        {"Ключ перехода в теле запроса не совпадает с адресом",
         "The action key in the body does not match the address"},
        {"Невозможно выполнить %1: не выполнены условия: %2", "Cannot do %1: not met: %2"},
        {"Невозможно выполнить: у персонажа нет %1", "Cannot do it: the character has no %1"},
        {"Невозможно выполнить: %1", "Cannot do it: %1"},
        // Deals.
        {"Нужно указать «price» или «accept»", "Give “price” or “accept”"},
        {"Поле «last_modified» должно быть отметкой времени сделки",
         "Field “last_modified” must be the deal's timestamp"},
        {"Поле «operation» должно быть \"Trade\" или \"Copy\"",
         "Field “operation” must be \"Trade\" or \"Copy\""},
        {"Сделка %1 не найдена", "Deal %1 not found"},
        {"Вы не участвуете в сделке %1", "You are not in deal %1"},
        {"Сделка %1 уже завершена", "Deal %1 is already closed"},
        {"Операция %1 не найдена", "Item %1 of the deal not found"},
        {"Сделку можно открыть только от своего персонажа",
         "You can only open a deal as your own character"},
        {"Нельзя заключить сделку с самим собой", "You cannot trade with yourself"},
        {"Условия сделки изменились", "The deal's terms have changed"},
        {"Признаком %1 нельзя торговать", "%1 cannot be traded"},
        {"Количество не может быть отрицательным", "The amount cannot be negative"},
        {"У вас нет такого предмета", "You do not have this item"},
        {"%1 передаётся количеством, а не предметом", "%1 is given as an amount, not an item"},
        {"Этот предмет уже есть в сделке", "This item is already in the deal"},
        {"Получателем должна быть другая сторона сделки: предлагать можно только своё",
         "The receiver must be the other side: you can only offer what is yours"},
        {"Изменять операцию может только тот, кто отдаёт", "Only the giver can change this"},
        {"Убрать операцию может только тот, кто отдаёт", "Only the giver can remove this"},
        {"предмета с ресурсом %1 больше нет у владельца", "the owner no longer has item %1"},
        {"признаком %1 больше нельзя торговать", "%1 can no longer be traded"},
        // Hacks.
        {"Нельзя взломать самого себя", "You cannot hack yourself"},
        {"Взламывать можно только тех, чей контакт у вас есть",
         "You can only hack those whose contact you have"},
        {"У вас нет навыка взлома", "You have no hacking skill"},
        {"У вас недостаточно навыка для взлома данного объекта",
         "Your skill is too low to hack this target"},
        {"Ожидался JSON-массив операций", "Expected a JSON array of items"},
        {"Получателем добычи может быть только взломщик", "Only the hacker can receive the loot"},
        {"Признак %1 нельзя забрать", "%1 cannot be taken"},
        {"Один предмет указан дважды", "The same item is named twice"},
        {"Сначала взломайте цель: добычу берут после взлома, один раз",
         "Hack the target first: loot is taken once, after a hack"},
        {"Время взлома истекло: взломайте цель снова", "The hack has timed out: hack again"},
        {"За этот взлом можно забрать не больше %1 (выбрано %2)",
         "This hack lets you take at most %1 (chosen: %2)"},
};

} // namespace

// Finds the English for a Russian text by exact match. The text must be the template as it is
// raised, before its arguments are put in: "Игрок %1 не найден" has a line here, while the same
// text with a 7 in place of "%1" has none and gives null. Placeholders come back unfilled, so the
// arguments are put into whichever language was chosen. Because they are numbered, the English may
// move them: "предмета с ресурсом %1 больше нет у владельца" has its "%1" in the middle, "the
// owner no longer has item %1" at the end.
const char* englishFor(std::string_view ru) {
    // Built on the first call and only read afterwards. C++ runs the initialisation of a local
    // static once even when threads race to it, so later lookups need no lock. Neither keys nor
    // values are copied: both point into the string literals of kEnglish, which last as long as
    // the program. Each Russian text must stand in kEnglish once. The map keeps a single entry for
    // a repeated key, and the standard does not say which, so a second line with another English
    // text would make the answer uncertain.
    static const std::unordered_map<std::string_view, const char*> table(std::begin(kEnglish),
                                                                          std::end(kEnglish));
    // Keys compare byte by byte, so letter case, the « » quotes and a closing full stop all count.
    // "ожидался объект" and "Ожидался JSON-объект" are separate lines for this reason, and so are
    // the two texts on wrong logins, which differ only in how they end. Whoever rewords a Russian
    // text where it is raised must reword its key here in the same way, or the lookup misses and
    // the English is lost without an error.
    const auto it = table.find(ru);
    // Null means that there is no line for this text, and a caller must test for it before using
    // the result. The Russian is not returned in its place, so a caller can tell a missing
    // translation from a found one. A found pointer leads to a string literal: it is not to be
    // freed and stays valid after the call.
    return it == table.end() ? nullptr : it->second;
}

} // namespace fb::server
