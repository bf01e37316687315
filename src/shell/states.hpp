#pragma once

// The startup state machine: restore the saved login or wait for one, then load the feature
// types and the player, then the character and the deals, and from then on keep the
// character's transitions in step with every character that arrives.

#include "common/subscription.hpp"

namespace fb {

class Switcher;
class DataStorage;

class StateBase {
public:
    // Fetches both singletons.
    StateBase();
    virtual ~StateBase() = default;
    StateBase(const StateBase&) = delete;
    StateBase& operator=(const StateBase&) = delete;

    virtual void Enter() {}
    // Disposes every subscription in disps and empties the set.
    virtual void End();

    Switcher* pSwitcher;
    DataStorage* pDataStorage;
    SubscriptionSet disps;
};

class StateInit : public StateBase {
public:
    void Enter() override;
};

class StateGetPlayerID : public StateBase {
public:
    void Enter() override;
};

class StateLoadPlayerData : public StateBase {
public:
    void Enter() override;
};

class StateDataLoaded : public StateBase {
public:
    void Enter() override;
};

} // namespace fb
