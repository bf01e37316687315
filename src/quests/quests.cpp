#include "quests/quests.hpp"

#include "data/errors.hpp"
#include "platform/log.hpp"
#include "shell/switcher.hpp"

namespace fb {

namespace {

constexpr const char* kQuestType = "Quest";
constexpr const char* kClosedText = "НИЧИГО ЧТО СТРАННО";

// The quest's number from its header; 0 when there is none or it does not parse.
std::int32_t reportIdOf(const FetureDesc& ft) {
    try {
        if (const auto nested = ft.nested())
            return nested->ReportId;
    } catch (const ParseError& e) {
        log::warning("Quest header unreadable: " + std::string(e.what()));
    }
    return 0;
}

} // namespace

std::string QuestLabel(const std::string& v) {
    const auto brace = v.find('}');
    if (brace != std::string::npos && brace + 1 == v.size())
        return {};
    return FileTitle(v);
}

void QuestItem::Label() {
    SetLabelText(QuestLabel(ft ? ft->value.value_or("") : std::string()));
}

void QuestMenu::FeaturesUpated() {
    _AddFeature(kQuestType, [](const FeaturePtr& fd) { return std::make_shared<QuestItem>(fd); });
}

ItemPtr QuestMenu::CreateItemByType(const FeaturePtr& fd) {
    if (!fd)
        return nullptr;
    if (!pDataStorage)
        pDataStorage = &DataStorage::GetInstance();
    const auto type = pDataStorage->featureTypes.TryByName(kQuestType);
    if (type && fd->type == type->pk)
        return std::make_shared<QuestItem>(fd);
    return nullptr;
}

Quests::Quests(Scene& scene, const std::string& qmlSource)
    : SceneObject(scene, "Quests", qmlSource) {}

Quests::~Quests() {
    alive_.end();
    refusal_.dispose();
    doneClick_.dispose();
    disposables.dispose();
    subs_.dispose();
}

void Quests::Start() {
    pDataStorage = &DataStorage::GetInstance();
    Template = find<Button>("Template");
    ShowField = find<InputField>("ShowField");
    Close = find<Button>("Close");
    Done = find<Button>("Done");

    menu = std::make_unique<QuestMenu>();
    menu->Init(Template);
    Template.hide();
    subs_ += pDataStorage->character.subscribe([this](const CharacterPtr& ch) { CharUpdated(ch); });
    ShowField.setReadOnly(true);
    ShowField.hide();
    subs_ += Close.onClick([this] { CloseFunc(); });
    // Scrolling a long quest must not swipe the view to another screen.
    if (const Item scroll = tryFind("ShowScroll")) {
        subs_ += ScrollView(scroll).verticalScrollbar().onValueChanged([](double) {
            if (Switcher::HasInstance())
                Switcher::GetInstance().LockWhileDragging(3);
        });
    }

}

void Quests::CharUpdated(const CharacterPtr& ch) {
    if (!ch)
        return;
    // A reload answers any completion in flight.
    endApplying();
    menu->ItemsUpdated(ch->features.value_or(std::vector<FeaturePtr>{}));
    menu->PickMode([this](const ItemPtr& item) { PickQuest(item); });
}

void Quests::PickQuest(const ItemPtr& item) {
    if (!item || !item->ft)
        return;
    // The quest shown before ends here: its details and its Done binding go with it.
    disposables.dispose();
    doneClick_.dispose();
    const std::uint64_t pick = ++shown_;
    const FeaturePtr ft = item->ft;

    const std::int32_t id = reportIdOf(*ft);
    const std::string key = "Quest-" + std::to_string(id);
    // Done waits for the details of this quest; a press before them would complete nothing.
    Done.setInteractable(false);
    if (id > 0 && pDataStorage->transitions.contains(key)) {
        // The details may come at once, inside the subscribe call, or later.
        subscribeDetails(key, ft, pick);
    } else {
        ShowField.setText(ft->text());
        if (id > 0) {
            log::warning("Transition " + key + " not found");
            // The list may still be on its way: the details follow once it brings the key.
            disposables += pDataStorage->transitions.subscribeAdded(
                [this, key, ft, pick](const std::string& added, const TransitionPtr&) {
                    if (added == key && pick == shown_)
                        subscribeDetails(key, ft, pick);
                });
        }
    }
    ShowField.show();
}

void Quests::subscribeDetails(const std::string& key, const FeaturePtr& ft, std::uint64_t pick) {
    try {
        disposables +=
            pDataStorage->TransitionListSubscribe(key, [this, pick, ft](const TransitionPtr& t) {
                if (pick == shown_)
                    ShowQuest(ft, t);
            });
    } catch (const NotFoundError& e) {
        log::warning(std::string(e.what()));
    }
}

void Quests::ShowQuest(const FeaturePtr& ft, const TransitionPtr& trans) {
    if (!ft || !trans)
        return;
    std::string text = ft->text();
    text += "\n  Идентификатор: " + std::to_string(reportIdOf(*ft));
    if (trans->title && !trans->title->empty())
        text += "\n Имя: " + *trans->title;
    if (trans->description && !trans->description->empty())
        text += "\n Описание: \n" + *trans->description;

    bool allPassed = true;
    if (trans->components) {
        for (const auto& c : *trans->components) {
            if (c.type && *c.type == "PRE_CONDITION") {
                text += "\n " + c.title.value_or("") + " " +
                        (c.condition_passed ? "ВЫПОЛНЕНО" : "НЕ ВЫПОЛНЕНО");
            }
            if (!c.condition_passed)
                allPassed = false;
        }
    }
    Done.setInteractable(allPassed);
    // Details come again on every reload of the list: the press stays bound once.
    doneClick_.dispose();
    if (allPassed) {
        const std::string key = trans->key.value_or("Quest-" + std::to_string(reportIdOf(*ft)));
        doneClick_ = Done.onClick([this, key] { pressDone(key); });
    }
    ShowField.setText(text);
}

void Quests::pressDone(const std::string& key) {
    if (applying_)
        return;
    applying_ = true;
    const std::uint64_t pick = shown_;
    // A refusal publishes the server's text and never calls back: it ends the wait as well.
    refusal_.dispose();
    auto initial = std::make_shared<bool>(true);
    refusal_ = pDataStorage->msgText.subscribe([this, initial](const OptText& msg) {
        if (!*initial && msg)
            endApplying();
    });
    *initial = false;

    Liveness::Token alive = alive_.token();
    pDataStorage->ApplyTransition(key, [this, alive, pick](const CharacterPtr&) {
        if (!alive)
            return;
        endApplying();
        pDataStorage->ReportDone("Задание выполнено");
        pDataStorage->TransitionDropCompanents();
        // The player may have moved on to another quest meanwhile; that one stays open.
        if (pick == shown_)
            CloseFunc();
    });
}

void Quests::endApplying() {
    applying_ = false;
    refusal_.dispose();
}

void Quests::CloseFunc() {
    ShowField.hide();
    ShowField.setText(kClosedText);
    ++shown_;
    doneClick_.dispose();
    disposables.dispose();
}

void Quests::ScanQuestItem(int i) {
    DataStorage* ds = pDataStorage;
    ds->ApplyTransition("GetQuestItem-" + std::to_string(i),
                        [ds](const CharacterPtr&) { ds->ReportDone("Предмет задания получен"); });
}

} // namespace fb
