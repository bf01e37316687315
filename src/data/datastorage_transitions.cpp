// Transitions: the list, the details of one, and applying one.

#include "data/datastorage.hpp"

#include "platform/log.hpp"

#include <string>

namespace fb {

// Keeps transitions by key and loads them in two stages: the list first, then the details of one
// when somebody subscribes to it. Details count as present when the first component has a type, or
// when the key is in detailsLoaded_. Newer list records and TransitionDropCompanents remove that
// mark, so the next subscription can ask again.
bool DataStorage::componentsLoaded(const TransitionDesc& t) {
    return t.components && !t.components->empty() && t.components->front().type.has_value();
}

void DataStorage::LoadTransitions(std::function<void()> onDone) {
    send("GET", {"character", "transitions"}, std::nullopt,
         [this, onDone = std::move(onDone)](const HttpResponse& resp) {
             log::info(resp.body);
             auto list = json::parseList<TransitionDesc>(resp.body, PlainSettings());
             for (auto& rec : list) {
                 rec.OnLoading = false;
                 // Copied out before rec is moved from on the next line.
                 const std::string key = rec.key.value_or("");
                 auto t = std::make_shared<TransitionDesc>(std::move(rec));
                 if (const auto* held = transitions.find(key)) {
                     // Only a strictly newer record replaces the held one. On an equal
                     // last_modified the held record stays, along with any details it has loaded.
                     if ((*held)->last_modified < t->last_modified) {
                         detailsLoaded_.erase(key);
                         transitions.set(key, t);
                     }
                 } else {
                     transitions.set(key, t);
                 }
             }
             if (onDone)
                 onDone();
         });
}

// The name must already be in the list, otherwise this throws before subscribing.
Subscription DataStorage::TransitionListSubscribe(const std::string& name,
                                                  TransitionUpdateAction act) {
    const auto* heldPtr = transitions.find(name);
    if (!heldPtr)
        throw NotFoundError("Transition " + name + " not found");
    auto sub =
        transitions.subscribeReplaced([name, act](const std::string& key, const TransitionPtr& t) {
            if (key == name)
                act(t);
        });
    // This copy keeps the record alive even if act leads to its replacement in the map.
    const TransitionPtr held = *heldPtr;
    // The mark covers a transition whose details arrived without typed components; the components
    // alone would make it load again on each subscription.
    if (componentsLoaded(*held) || detailsLoaded_.count(name)) {
        act(held);
        return sub;
    }
    if (held->OnLoading) {
        log::info(name + " already requested");
        return sub;
    }
    log::info("Load transition " + name);
    // The flag sits in the shared held record, so later subscribers see it and wait for this
    // answer.
    held->OnLoading = true;
    send("GET", {"character", "transitions", name}, std::nullopt,
         [this, name](const HttpResponse& resp) {
             log::info(resp.body);
             auto t = std::make_shared<TransitionDesc>(
                 json::parse<TransitionDesc>(resp.body, jsonSerializerSettings));
             t->OnLoading = false;
             detailsLoaded_.insert(name);
             transitions.set(name, t);
         });
    return sub;
}

void DataStorage::ApplyTransition(const std::string& name, CharacterDone onDone) {
    ApplyTransition(name, std::move(onDone), {});
}

// Applying is followed by a reload of the character, and onDone gets that reloaded record.
// onFailed serves both steps, so it may run after the transition was already applied.
void DataStorage::ApplyTransition(const std::string& name, CharacterDone onDone, Done onFailed) {
    log::info("Apply tranistion " + name);
    TransitionDesc req;
    req.key = name;
    send(
        "POST", {"character", "transitions", name, "apply"}, json::write(req, Form::Compact),
        [this, onDone = std::move(onDone), onFailed](const HttpResponse& resp) {
            log::info(resp.body);
            loadCharacter(onDone, onFailed);
        },
        failedThen(onFailed));
}

// Empties the components inside the held records, keeping the list itself. The marks must go too,
// or a subscriber would be handed the emptied record as complete.
void DataStorage::TransitionDropCompanents() {
    for (const auto& key : transitions.keys()) {
        if (auto* t = transitions.find(key); t && *t && (*t)->components)
            (*t)->components->clear();
    }
    detailsLoaded_.clear();
}

} // namespace fb
