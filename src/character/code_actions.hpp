#pragma once

// What a scanned code offers, by its type character. The app's subsystems fill one registry
// while the app is assembled, whether or not their screens (or the scanner) exist yet; an
// action that needs its screen asks for it when it runs.

#include "common/subscription.hpp"
#include "platform/engine.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fb {

// One action offered for a scanned code.
struct QRAction {
    std::string Name;
    std::function<void(int)> Action;
    // Called once right after the button is shown, to enable or disable it.
    std::function<void(const Button&)> Check;
    std::optional<Button> button;
    // Subscriptions that keep the button up to date (a Check's feed); they end with the
    // button, when the list is closed or the action hidden.
    SubscriptionSet subs;

    void Run(int id) const;
    // Removes the button showing this action, if any, and ends its subscriptions.
    void Hide();
};

using QRActionPtr = std::shared_ptr<QRAction>;
using QRActionList = std::vector<QRActionPtr>;
// Builds the actions of a code from its number and the current game data.
using DynActionList = std::function<QRActionList(int)>;
// Says why a code of this number offers nothing (one's own code, say), or nothing when it may
// offer its actions.
using CodeRefusal = std::function<std::optional<std::string>(int)>;

class CodeActions {
public:
    // Adds a fixed action to type c, after the ones registered before.
    void RegisterQRAction(char c, std::string Name, std::function<void(int)> act);
    // Sets the builder of type c; a type with a builder never shows its fixed actions.
    void RegisterDynAction(char c, DynActionList act);
    // Adds a refusal to type c: a code it refuses offers none of the type's actions.
    void RegisterRefusal(char c, CodeRefusal refusal);
    // The actions of a code of type t, or none when nothing is registered for t.
    std::optional<QRActionList> lookup(char t, int id) const;
    // Why a code of type t and this number offers nothing, or none when it may offer actions.
    std::optional<std::string> refusal(char t, int id) const;
    // Forgets every action (the assembly that registered them is going away).
    void clear();

    std::map<char, QRActionList> Actions;
    std::map<char, DynActionList> DynActions;
    std::map<char, std::vector<CodeRefusal>> Refusals;
};

} // namespace fb
