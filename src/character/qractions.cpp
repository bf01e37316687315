// What scanning a code offers in the game world: contacts, artifact and patient reports, locks,
// electronic copies and the game master's own actions. The server decides what a character may
// do; these only choose the transition and show the outcome.

#include "character/charmenu.hpp"

#include "common/transition_key.hpp"

#include "common/handler_errors.hpp"
#include "common/numbers.hpp"
#include "data/errors.hpp"
#include "inventory/inventorymenu.hpp"
#include "platform/log.hpp"
#include "platform/system.hpp"
#include "shell/switcher.hpp"

#include <algorithm>

namespace fb {

namespace {

bool startsWith(const std::string& s, const std::string& prefix) {
    // Searching backwards from position 0 can match only at the very start, so the rest of the
    // string is never searched.
    return s.rfind(prefix, 0) == 0;
}

// The level of a scan key: its fourth part without the first character ("L2" → 2).
std::optional<std::int32_t> scanLevel(const std::vector<std::string>& parts) {
    // The emptiness test comes first because substr(1) on an empty string throws.
    if (parts.size() != 4 || parts[3].empty())
        return std::nullopt;
    return ParseWhole32(parts[3].substr(1));
}

} // namespace

Charmenu::~Charmenu() {
    // Callbacks handed to the data storage capture this along with a token of alive_. Ending it
    // here makes late replies return before they touch the destroyed screen.
    alive_.end();
}

void Charmenu::QRActions(CodeActions& codes, std::function<Charmenu*()> screen) {
    // Wraps a member function taking a number. The screen is fetched on each run, so registration
    // works before it exists, and a null screen makes the action do nothing.
    auto run = [screen](void (Charmenu::*op)(int)) {
        return [screen, op](int n) {
            if (Charmenu* c = screen())
                (c->*op)(n);
        };
    };
    // Same wrapping for the list builders. Without a screen the type is still registered, so
    // lookup yields an empty list rather than none.
    auto build = [screen](QRActionList (Charmenu::*op)(int)) {
        return [screen, op](int n) {
            Charmenu* c = screen();
            return c ? (c->*op)(n) : QRActionList{};
        };
    };
    codes.RegisterQRAction('p', "Добавить контакт", run(&Charmenu::AddContact));
    // One's own code is nobody to befriend, trade with or hack: it offers none of the p actions.
    codes.RegisterRefusal('p', [screen](int n) -> std::optional<std::string> {
        Charmenu* c = screen();
        if (c && c->IsOwnPlayer(n))
            return std::string("это ваш собственный код");
        return std::nullopt;
    });
    codes.RegisterQRAction('a', "Изучить", [screen](int n) {
        if (Charmenu* c = screen())
            c->Scan(n, "Artifact");
    });
    codes.RegisterQRAction('m', "Изучить", [screen](int n) {
        if (Charmenu* c = screen())
            c->Scan(n, "Medic");
    });
    codes.RegisterDynAction('l', build(&Charmenu::GetLockActions));
    codes.RegisterQRAction('v', "Сделать электронным", run(&Charmenu::Virtualize));
    codes.RegisterDynAction('t', build(&Charmenu::CustomTransitions));
}

// ---- contacts -----------------------------------------------------------------------------

bool Charmenu::IsOwnPlayer(int number) const {
    // Number 0 is never treated as one's own, whatever playerID holds.
    return pDataStorage && number != 0 && pDataStorage->playerID.get() == number;
}

void Charmenu::AddContact(int number) {
    // Without a character, or for one's own number, the request is dropped silently. Anything else
    // joins the queue and starts at once only if no add is running.
    if (!pDataStorage->character.get() || IsOwnPlayer(number))
        return;
    contactQueue_.push_back(number);
    if (!contactBusy_)
        nextContactAdd();
}

void Charmenu::nextContactAdd() {
    if (contactBusy_ || contactQueue_.empty())
        return;
    // Set before the load begins and cleared only by finished. Every path below must therefore end
    // in finished exactly once, or the queue stops; the exception is a dead screen, where nothing
    // is left to continue.
    contactBusy_ = true;
    const int number = contactQueue_.front();
    contactQueue_.pop_front();
    Liveness::Token alive = alive_.token();
    // Success or failure, the next add may start once this one has written (or given up).
    auto finished = [this, alive] {
        if (!alive)
            return;
        contactBusy_ = false;
        nextContactAdd();
    };
    // Three steps: load the player behind the number, create a blank contact by transition, then
    // write the character's id into it. finished is also passed as the last argument of both
    // calls, so a failure there moves the queue on.
    pDataStorage->LoadOtherPlayerInfo(
        number,
        [this, alive, finished](const PlayerPtr& p) {
            if (!alive)
                return;
            // The character is read again here, since it may have changed or gone while the player
            // was loading.
            const CharacterPtr held = pDataStorage->character.get();
            if (!p || !held) {
                finished();
                return;
            }
            // Feature values are text, so the id is turned into a string once, for both the
            // duplicate check and the later write.
            const std::string c = std::to_string(p->character);
            // Another number of one's own character is still oneself.
            if (p->character == held->pk) {
                finished();
                return;
            }
            if (held->isFeature("Contact", c)) {
                pDataStorage->ReportDone("Контакт уже есть");
                finished();
                return;
            }
            pDataStorage->ApplyTransition(
                "Create-Contact",
                [this, alive, c, finished](const CharacterPtr& reloaded) {
                    if (!alive)
                        return;
                    // The blank contact is recognised in the reloaded character as a Contact
                    // feature with the value EMPTY. Its resource is what SetFeature needs to
                    // address it.
                    std::vector<std::int32_t> empty;
                    if (reloaded && reloaded->features) {
                        for (const auto& f : *reloaded->features) {
                            if (f && f->name == std::optional<std::string>("Contact") &&
                                f->value == std::optional<std::string>("EMPTY"))
                                empty.push_back(f->resource);
                        }
                    }
                    // With nothing to fill there will be no SetFeature reply to count, so the add
                    // has to finish here.
                    if (empty.empty()) {
                        finished();
                        return;
                    }
                    // Shared by all the replies. With two blanks it starts at 2, the first reply
                    // brings it to 1 and the second to 0, which finishes the add. Failed saves
                    // count down too, so one error cannot block the queue.
                    auto left = std::make_shared<std::size_t>(empty.size());
                    for (const std::int32_t resource : empty) {
                        SetFeatureDesc d;
                        d.resource = resource;
                        d.value = c;
                        pDataStorage->SetFeature(d, [this, alive, left, finished](bool saved) {
                            if (saved && alive)
                                pDataStorage->ReportDone("Контакт добавлен");
                            if (--*left == 0)
                                finished();
                        });
                    }
                },
                finished);
        },
        finished);
}

// ---- artifact and patient reports -----------------------------------------------------------

std::optional<NestedDesc> Charmenu::FindMaxInfo(const CharacterDesc& character, int number,
                                                const std::string& type) {
    // Walks all Report features and keeps the highest level for this type and number. Starting
    // from -1 lets a level 0 report win. The strict comparison keeps the first of equals: levels
    // 1, 3, 3 give the first 3.
    std::optional<NestedDesc> best;
    std::int32_t bestLevel = -1;
    if (!character.features)
        return best;
    for (const auto& f : *character.features) {
        if (!f || f->name != std::optional<std::string>("Report"))
            continue;
        std::optional<NestedDesc> h;
        try {
            h = f->nested();
        } catch (const ParseError&) {
            // A report whose header cannot be read is just not a report of this code.
            continue;
        }
        if (!h)
            continue;
        if (h->Type == type && h->ReportId == number && h->ReportLevel > bestLevel) {
            bestLevel = h->ReportLevel;
            best = std::move(h);
            // The feature is kept with its header because ShowArtifact reads the report text from
            // parent and shows nothing without it.
            best->parent = f;
        }
    }
    return best;
}

void Charmenu::ShowArtifact(const std::optional<NestedDesc>& header) {
    if (!header || !header->parent)
        return;
    const std::string& text = header->parent->text();
    // Report texts come from the server and pass between players: only web pages open.
    if (IsWebUrl(text))
        systemServices().openUrl(text);
    else
        pDataStorage->ShowMessage(text);
}

// Gathers the matching scan transitions, subscribes to the details of each and leaves the choice
// to scanDecide once all have answered. Replies may arrive inside the subscribe call or later, and
// both paths go through scanReply.
void Charmenu::Scan(int number, const std::string& type) {
    const CharacterPtr ch = pDataStorage->character.get();
    if (!ch)
        return;
    auto run = std::make_shared<ScanRun>();
    run->number = number;
    run->type = type;
    // The character as it was when the scan began; scanDecide looks for held reports in this one.
    run->character = ch;
    scan_ = run; // replies of an earlier scan are ignored from now on
    ScanInFlight.clear();
    ScanReady.clear();

    const std::string prefix = "Scan-" + type;
    std::vector<std::string> keys;
    for (const auto& key : pDataStorage->transitions.keys()) {
        if (!startsWith(key, prefix))
            continue;
        const auto parts = SplitTransitionKey(key);
        // The prefix test alone would also let through a longer type that merely begins with this
        // one, so the second part must match exactly.
        if (parts.size() != 4 || parts[1] != type)
            continue;
        const auto n = ParseWhole32(parts[2]);
        // Numbers are compared by value, not as text. Keys without a readable level are left out
        // here, which is what lets scanDecide dereference scanLevel unchecked.
        if (!n || *n != number || !scanLevel(parts))
            continue;
        keys.push_back(key);
    }
    if (keys.empty()) {
        pDataStorage->ShowMessage("Не могу найти данные по артифакту " + std::to_string(number) +
                                  " ");
        return;
    }
    // Every key is awaited before the first reply may count, also when replies come at once.
    run->inFlight.insert(keys.begin(), keys.end());
    ScanInFlight = run->inFlight;
    // The run owns its subscriptions, so their callbacks hold it only weakly. Once a newer scan
    // replaces it in scan_, a late reply finds either no run or one that scanReply turns away.
    std::weak_ptr<ScanRun> weak = run;
    for (const auto& key : keys) {
        Subscription sub;
        try {
            sub = pDataStorage->TransitionListSubscribe(key,
                                                        [this, weak, key](const TransitionPtr& d) {
                                                            if (auto r = weak.lock())
                                                                scanReply(r, key, d);
                                                        });
        } catch (const NotFoundError&) {
            // A key that is no longer known cannot reply. It stops being awaited and does not
            // count as ready.
            run->inFlight.erase(key);
            continue;
        }
        // A reply that came inside the call has ended this key's wait already.
        if (run->inFlight.count(key))
            run->subs[key] = std::move(sub);
    }
    // From here on the last reply decides. If every key was answered or dropped during the loop,
    // no reply is left to do it, so the check below decides instead.
    run->collecting = false;
    if (scan_ == run)
        ScanInFlight = run->inFlight;
    if (run->inFlight.empty())
        scanDecide(run);
}

void Charmenu::scanReply(const std::shared_ptr<ScanRun>& run, const std::string& key,
                         const TransitionPtr& details) {
    // Turns away replies of a superseded scan, replies after the decision, and a second delivery
    // for a key already counted.
    if (run != scan_ || run->decided || !run->inFlight.count(key))
        return;
    run->inFlight.erase(key);
    // The first delivery ends this key's subscription (inside the subscribe call there is no
    // handle yet; Scan drops it then).
    if (auto it = run->subs.find(key); it != run->subs.end()) {
        Subscription done = std::move(it->second);
        run->subs.erase(it);
        // Disposed when this handler has returned, not while the store is calling it.
        (void)done;
    }
    // Missing details still end the wait for this key, but only a transition whose conditions all
    // pass becomes a candidate.
    if (details && details->AllPassed())
        run->ready.push_back(key);
    ScanInFlight = run->inFlight;
    ScanReady = run->ready;
    if (!run->collecting && run->inFlight.empty())
        scanDecide(run);
}

void Charmenu::scanDecide(const std::shared_ptr<ScanRun>& run) {
    if (run->decided)
        return;
    run->decided = true;
    run->subs.clear();
    auto& ready = run->ready;
    // The deepest level first; levels compare as numbers, so L10 is above L9.
    std::stable_sort(ready.begin(), ready.end(), [](const std::string& a, const std::string& b) {
        return *scanLevel(SplitTransitionKey(a)) > *scanLevel(SplitTransitionKey(b));
    });
    ScanReady = ready;
    // The best report already held is compared with the deepest level that can be reached now.
    const auto best = FindMaxInfo(*run->character, run->number, run->type);
    if (ready.empty()) {
        // Nothing more can be learnt now: what the player holds is the answer.
        if (best)
            ShowArtifact(best);
        else
            pDataStorage->ShowMessage("Не могу найти данные по артифакту " +
                                      std::to_string(run->number) + " ");
        return;
    }
    const std::string chosen = ready.front();
    const std::int32_t target = *scanLevel(SplitTransitionKey(chosen));
    // Applying the transition is worthwhile only if it goes deeper. With L1 and L3 ready the
    // target is 3: a held level 2 leads to applying L3, while a held level 3 is simply shown.
    if (best && best->ReportLevel >= target) {
        ShowArtifact(best);
        return;
    }
    // Number and type are copied so the reply does not depend on the run, which a newer scan may
    // have replaced by then.
    Liveness::Token alive = alive_.token();
    const int number = run->number;
    const std::string type = run->type;
    pDataStorage->ApplyTransition(chosen, [this, alive, number, type](const CharacterPtr& c) {
        if (!alive || !c)
            return;
        // Searched again in the character delivered by the transition, so a newly gained report is
        // found as the highest one.
        ShowArtifact(FindMaxInfo(*c, number, type));
    });
}

// ---- locks ----------------------------------------------------------------------------------

QRActionList Charmenu::GetLockActions(int number) {
    QRActionList list;
    const CharacterPtr ch = pDataStorage->character.get();
    // hacking() may create the screen, so it is called only for a character with the Hack1 skill.
    // For others the pointer stays null and no hack is offered.
    SceneObject* hack = ch && ch->isFeature("Skill", "Hack1") && hacking ? hacking() : nullptr;
    const bool canHack = hack && hack->active() && startLockHack;
    for (const auto& key : pDataStorage->transitions.keys()) {
        if (!startsWith(key, "Lock"))
            continue;
        const auto parts = SplitTransitionKey(key);
        // A lock key has three parts with the number last, as in Lock-Open-7.
        if (parts.size() != 3)
            continue;
        const auto n = ParseWhole32(parts[2]);
        if (!n || *n != number)
            continue;
        auto a = std::make_shared<QRAction>();
        const std::string kind = parts[1];
        if (kind == "Open" || kind == "Close") {
            a->Name = kind == "Open" ? "Открыть" : "Закрыть";
            // The key as the server listed it, so "Lock-Open-07" is checked and applied as such.
            const std::string done = kind == "Open" ? "Замок открыт" : "Замок закрыт";
            // The number passed at the tap is ignored because the key already names the lock. The
            // completion captures the storage instead of this, so the message does not need the
            // screen to be alive.
            a->Action = [this, key, done](int) {
                DataStorage* ds = pDataStorage;
                ds->ApplyTransition(key, [ds, done](const CharacterPtr&) { ds->ReportDone(done); });
            };
        } else if (kind == "Hack" && canHack) {
            a->Name = "Взломать";
            a->Action = [this](int id) {
                // Both hooks are looked at again, since the tap comes later than the building of
                // the list.
                if (startLockHack)
                    startLockHack(id);
                if (SceneObject* h = hacking ? hacking() : nullptr)
                    pSwitcher->FocusOn(*h);
            };
        } else {
            // Skips unknown kinds, and Hack when the character cannot hack at the moment.
            continue;
        }
        // Check is stored inside the action itself, so a strong pointer here would be a cycle that
        // keeps the action alive for good. The subscription goes into the action's subs and ends
        // with its button.
        std::weak_ptr<QRAction> weak = a;
        a->Check = [this, weak, number, kind](const Button& b) {
            if (auto self = weak.lock())
                self->subs += CheckLock(number, kind, b);
        };
        list.push_back(std::move(a));
    }
    return list;
}

Subscription Charmenu::CheckLock(int number, const std::string& type, const Button& button) {
    // Look the transition up by the key the server listed ("Lock-Open-07" stays as it is).
    std::string key = "Lock-" + type + "-" + std::to_string(number);
    // The plain spelling is tried first. Otherwise the listed keys are compared by value: for
    // number 7, Lock-Open-7 is not found but Lock-Open-07 parses to 7 and is taken.
    if (!pDataStorage->transitions.find(key)) {
        for (const auto& k : pDataStorage->transitions.keys()) {
            const auto parts = SplitTransitionKey(k);
            if (parts.size() == 3 && parts[0] == "Lock" && parts[1] == type &&
                ParseWhole32(parts[2]) == std::optional<std::int32_t>(number)) {
                key = k;
                break;
            }
        }
    }
    // A copy of the handle, which the callback can own after the reference has gone. The lambda is
    // mutable because setInteractable is called on that captured copy.
    Button b = button;
    // Unknown conditions allow nothing: the button waits for the details.
    b.setInteractable(false);
    try {
        return pDataStorage->TransitionListSubscribe(key, [b](const TransitionPtr& d) mutable {
            // The button may have been destroyed since, and missing details leave its present
            // state unchanged.
            if (b.valid() && d)
                b.setInteractable(d->AllPassed());
        });
    } catch (const NotFoundError&) {
        b.setInteractable(false);
        // An empty subscription: no feed will come, so the button stays disabled.
        return {};
    }
}

// ---- things and custom actions --------------------------------------------------------------

void Charmenu::Virtualize(int number) {
    // As with the locks, only the storage is captured, so the report does not depend on this
    // screen.
    DataStorage* ds = pDataStorage;
    ds->ApplyTransition("Virt-" + std::to_string(number),
                        [ds](const CharacterPtr&) { ds->ReportDone("Предмет стал электронным"); });
}

QRActionList Charmenu::CustomTransitions(int number) {
    QRActionList list;
    for (const auto& key : pDataStorage->transitions.keys()) {
        if (!startsWith(key, "Trans"))
            continue;
        const auto parts = SplitTransitionKey(key);
        if (parts.size() != 3)
            continue;
        // Here the number is the second part of the key, whereas lock keys carry it last.
        const auto n = ParseWhole32(parts[1]);
        if (!n || *n != number)
            continue;
        const TransitionPtr* t = pDataStorage->transitions.find(key);
        auto a = std::make_shared<QRAction>();
        // The details may be absent or without a title, and the action then gets an empty name.
        a->Name = (t && *t) ? (*t)->title.value_or("") : std::string();
        // Only the key is captured, so the conditions are judged by the details delivered at the
        // tap, not by those seen while the list was built.
        a->Action = [this, key](int) { customTap(key); };
        list.push_back(std::move(a));
    }
    return list;
}

void Charmenu::customTap(const std::string& key) {
    // Each tap evaluates the transition exactly once: the first delivery decides and ends the
    // subscription, whether it comes inside the subscribe call or later.
    const int tap = ++customTaps_;
    auto decided = std::make_shared<bool>(false);
    Liveness::Token alive = alive_.token();
    Subscription sub;
    try {
        sub = pDataStorage->TransitionListSubscribe(
            key, [this, alive, decided, tap](const TransitionPtr& d) {
                // A null delivery decides nothing and the check goes on waiting.
                if (*decided || !alive || !d)
                    return;
                *decided = true;
                customChecks_.erase(tap);
                CustomTrasitionCheck(*d);
            });
    } catch (const NotFoundError&) {
        return;
    }
    // If the reply came inside the call, decided is already true and the subscription is dropped
    // on return. Storing it then would leave an entry that no later delivery removes.
    if (!*decided)
        customChecks_[tap] = std::move(sub);
}

void Charmenu::CustomTrasitionCheck(const TransitionDesc& transition) {
    std::string text = "Невозможно выполнить операцию. Не хватает:\n";
    bool failed = false;
    // Goes through all the components instead of stopping at the first failure, so the message
    // lists everything that is lacking. A transition without components counts as passed.
    if (transition.components) {
        for (const auto& c : *transition.components) {
            if (!c.condition_passed) {
                text += c.title.value_or("") + "\n";
                failed = true;
            }
        }
    }
    if (failed) {
        pDataStorage->ShowMessage(text);
        return;
    }
    // Copied out because the reply may come after the transition reference has ended.
    const std::string description = transition.description.value_or("");
    Liveness::Token alive = alive_.token();
    pDataStorage->ApplyTransition(transition.key.value_or(""),
                                  [this, alive, description](const CharacterPtr&) {
                                      if (!!alive)
                                          pDataStorage->ShowMessage(description);
                                  });
}

void Charmenu::KillChar(int number) {
    // The code carries a player number while KillCharacter takes a character id, so the player is
    // loaded first. If none is found, nothing happens.
    pDataStorage->LoadOtherPlayerInfo(number, [this](const PlayerPtr& p) {
        if (p)
            pDataStorage->KillCharacter(p->character);
    });
}

} // namespace fb
