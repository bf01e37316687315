/*
 * Keeps fixed actions, one list builder and refusals per type character, and answers what a code
 * offers. Refusals are not consulted by lookup, so a caller has to ask refusal as well. Fixed
 * actions are shared objects: each lookup of a type returns pointers to the same ones.
 */
#include "character/code_actions.hpp"

namespace fb {

void QRAction::Run(int id) const {
    if (Action)
        Action(id);
}

void QRAction::Hide() {
    // Subscriptions end before the button is destroyed, so no feed still drives it.
    subs.dispose();
    if (button) {
        if (button->valid())
            button->destroy();
        button.reset();
    }
}

void CodeActions::RegisterQRAction(char c, std::string Name, std::function<void(int)> act) {
    auto a = std::make_shared<QRAction>();
    a->Name = std::move(Name);
    a->Action = std::move(act);
    Actions[c].push_back(std::move(a));
}

void CodeActions::RegisterDynAction(char c, DynActionList act) {
    DynActions[c] = std::move(act);
}

void CodeActions::RegisterRefusal(char c, CodeRefusal refusal) {
    Refusals[c].push_back(std::move(refusal));
}

std::optional<std::string> CodeActions::refusal(char t, int id) const {
    if (auto it = Refusals.find(t); it != Refusals.end()) {
        for (const auto& r : it->second) {
            if (!r)
                continue;
            if (auto why = r(id))
                return why;
        }
    }
    return std::nullopt;
}

std::optional<QRActionList> CodeActions::lookup(char t, int id) const {
    // An empty builder falls through to the fixed actions.
    if (auto dyn = DynActions.find(t); dyn != DynActions.end() && dyn->second)
        return dyn->second(id);
    if (auto fixed = Actions.find(t); fixed != Actions.end())
        return fixed->second;
    return std::nullopt;
}

void CodeActions::clear() {
    Actions.clear();
    DynActions.clear();
    Refusals.clear();
}

} // namespace fb
