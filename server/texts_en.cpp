// The server's refusals in English, keyed by the Russian text they are raised with. A text
// missing here is answered in Russian; the translations test lists every Russian text of the
// server's sources that has no line here.

#include "server/texts.hpp"

#include <string_view>
#include <unordered_map>

namespace fb::server {

const char* englishFor(std::string_view ru) {
    static const std::unordered_map<std::string_view, const char*> table{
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
    const auto it = table.find(ru);
    return it == table.end() ? nullptr : it->second;
}

} // namespace fb::server
