/*
 * Turns a fixed set of feature type keys into Russian titles through a table built on the first
 * call, and hands back other names unchanged.
 */
#include "data/type_titles.hpp"

#include <map>

namespace fb {

std::string FeatureTypeTitle(const std::string& typeName) {
    static const std::map<std::string, std::string> kTitles{
        {"Inited", "Персонаж создан"},
        {"Race", "Раса"},
        {"Class", "Класс"},
        {"CrossClass", "Непрофильный класс"},
        {"Skill", "Навык"},
        {"Experience", "Опыт"},
        {"ProtoExp", "Опыт цикла"},
        {"php", "Физические HP"},
        {"mhp", "Ментальные HP"},
        {"Credits", "Кредиты"},
        {"Hacker", "Уровень взлома"},
        {"HackDefence", "Защита от взлома"},
        {"Contact", "Контакт"},
        {"File", "Файл"},
        {"Report", "Отчёт"},
        {"Key", "Ключ"},
        {"Quest", "Задание"},
        {"QuestDone", "Выполненное задание"},
    };
    // The match is exact, including case: "Race" gives its title, while "race" comes back as
    // "race".
    const auto it = kTitles.find(typeName);
    return it == kTitles.end() ? typeName : it->second;
}

} // namespace fb
