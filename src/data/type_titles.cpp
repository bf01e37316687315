#include "data/type_titles.hpp"

#include "common/tr.hpp"

#include <map>

namespace fb {

std::string FeatureTypeTitle(const std::string& typeName) {
    static const std::map<std::string, const char*> kTitles{
        {"Inited", trNoop("FeatureType", "Персонаж создан")},
        {"Race", trNoop("FeatureType", "Раса")},
        {"Class", trNoop("FeatureType", "Класс")},
        {"CrossClass", trNoop("FeatureType", "Непрофильный класс")},
        {"Skill", trNoop("FeatureType", "Навык")},
        {"Experience", trNoop("FeatureType", "Опыт")},
        {"ProtoExp", trNoop("FeatureType", "Опыт цикла")},
        {"php", trNoop("FeatureType", "Физические HP")},
        {"mhp", trNoop("FeatureType", "Ментальные HP")},
        {"Credits", trNoop("FeatureType", "Кредиты")},
        {"Hacker", trNoop("FeatureType", "Уровень взлома")},
        {"HackDefence", trNoop("FeatureType", "Защита от взлома")},
        {"Contact", trNoop("FeatureType", "Контакт")},
        {"File", trNoop("FeatureType", "Файл")},
        {"Report", trNoop("FeatureType", "Отчёт")},
        {"Key", trNoop("FeatureType", "Ключ")},
        {"Quest", trNoop("FeatureType", "Задание")},
        {"QuestDone", trNoop("FeatureType", "Выполненное задание")},
    };
    const auto it = kTitles.find(typeName);
    return it == kTitles.end() ? typeName : std::string(trc("FeatureType", it->second));
}

} // namespace fb
