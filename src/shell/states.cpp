#include "shell/states.hpp"

#include "data/datastorage.hpp"
#include "platform/log.hpp"
#include "shell/switcher.hpp"

namespace fb {

StateBase::StateBase()
    : pSwitcher(&Switcher::GetInstance()), pDataStorage(&DataStorage::GetInstance()) {}

void StateBase::End() {
    disps.dispose();
}

void StateInit::Enter() {
    pSwitcher->SetState<StateGetPlayerID>();
}

void StateGetPlayerID::Enter() {
    pDataStorage->LoadPlayerFromPerfs();
    // Kept by the switcher for the whole run, not by this state: every later successful login
    // starts the loading again -- also the one after the server ended a saved login, which
    // brings the character screen back for the PIN.
    Switcher* sw = pSwitcher;
    sw->KeepForRun(pDataStorage->loginExpired.subscribeTrue(
        [sw](bool) { sw->FocusOn("CharMenu"); }));
    const bool saved = pDataStorage->IsUserAuthReady();
    if (!saved)
        sw->FocusOn("CharMenu");
    sw->KeepForRun(pDataStorage->CertsIsReady.subscribeTrue(
        [sw](bool) { sw->SetState<StateLoadPlayerData>(); }));
    if (saved)
        sw->SetState<StateLoadPlayerData>();
}

void StateLoadPlayerData::Enter() {
    pDataStorage->LoadFeatureTypes();
    pDataStorage->LoadPlayerData();
    DataStorage* ds = pDataStorage;
    Switcher* sw = pSwitcher;
    disps += pDataStorage->player.subscribePresent([ds, sw](const PlayerPtr&) {
        ds->LoadCharacterData();
        ds->RequestDeals();
        sw->SetState<StateDataLoaded>();
    });
}

void StateDataLoaded::Enter() {
    DataStorage* ds = pDataStorage;
    disps += pDataStorage->character.subscribePresent([ds](const CharacterPtr& c) {
        if (c->isFeature("Inited")) {
            log::info("Charcter Inited");
            ds->LoadTransitions();
        } else {
            log::info("Init character");
            ds->ApplyTransition("Init");
        }
    });
}

} // namespace fb
