// The player, the character, other characters' names and the feature types.

#include "common/tr.hpp"
#include "data/datastorage.hpp"

#include "platform/log.hpp"

#include <string>

namespace fb {

// Sends requests about the player, characters and feature types, parses the JSON answers, and
// publishes the results through the store's observable fields or hands them to callbacks. The
// order matters: the player record names the character to load, and the loaded character supplies
// the key for a feature change. Names of other characters go through a cache that answers its
// subscribers at once and again when the name arrives.
void DataStorage::LoadPlayerData() {
    send("GET", {"player", std::to_string(playerID.get())}, std::nullopt,
         [this](const HttpResponse& resp) {
             log::info(resp.body);
             auto p = std::make_shared<PlayerDesc>(
                 json::parse<PlayerDesc>(resp.body, jsonSerializerSettings));
             log::info("Set player name to " + p->real_name.value_or(""));
             // loadCharacter takes the character's number from this record, so it can send its
             // request only after this has been set.
             player.forceSet(p);
             msgProgress.forceSet(std::string(trc("DataStorage", "Игрок загружен")));
         });
}

void DataStorage::LoadOtherPlayerInfo(std::int32_t id, PlayerDone onDone) {
    LoadOtherPlayerInfo(id, std::move(onDone), {});
}

// The record goes only to onDone; `player` is left alone, because it holds the player who is
// logged in.
void DataStorage::LoadOtherPlayerInfo(std::int32_t id, PlayerDone onDone,
                                      std::function<void()> onFailed) {
    send(
        "GET", {"player", std::to_string(id)}, std::nullopt,
        [this, onDone = std::move(onDone)](const HttpResponse& resp) {
            log::info(resp.body);
            auto p = std::make_shared<PlayerDesc>(
                json::parse<PlayerDesc>(resp.body, jsonSerializerSettings));
            if (onDone)
                onDone(p);
        },
        failedThen(std::move(onFailed)));
}

void DataStorage::LoadCharacterData(CharacterDone onDone) {
    loadCharacter(std::move(onDone), {});
}

// Needs a loaded player. Without one no request goes out and onFailed runs at once, before this
// call returns.
void DataStorage::loadCharacter(CharacterDone onDone, Done onFailed) {
    const auto p = player.get();
    if (!p) {
        if (onFailed)
            onFailed();
        return;
    }
    send(
        "GET", {"character", std::to_string(p->character)}, std::nullopt,
        [this, onDone = std::move(onDone)](const HttpResponse& resp) {
            log::info(resp.body);
            auto c = std::make_shared<CharacterDesc>(
                json::parse<CharacterDesc>(resp.body, jsonSerializerSettings));
            const std::string name = c->name.value_or("");
            log::info("Character name " + name);
            msgProgress.forceSet(std::string(trc("DataStorage", "Персонаж %1 загружен").arg(name)));
            // Set before onDone runs, so a callback that reads `character` finds the new record.
            character.forceSet(c);
            if (onDone)
                onDone(c);
        },
        failedThen(std::move(onFailed)));
}

// Calls act at once with the best text at hand, then again when the answer replaces it. The caller
// has to keep the returned subscription to go on receiving names.
Subscription DataStorage::NameCharChacheSubscribe(std::int32_t id, ChangeAction act) {
    auto sub = charNameCache.subscribeReplaced(
        id, [act](std::int32_t, const std::string& name) { act(name); });
    // Id 0 stands for no known character: it gets a fixed text and is neither cached nor
    // requested.
    if (id == 0) {
        act(trc("DataStorage", "Неизвестно"));
        return sub;
    }
    // The cached text may still be the loading placeholder; this subscriber then gets the real
    // name through the subscription made above.
    if (const auto* cached = charNameCache.find(id)) {
        act(*cached);
        return sub;
    }
    // The entry exists before the request is sent, so a second subscriber for the same id finds it
    // above and sends no request of its own.
    charNameCache.set(id, ".");
    charNameCache.set(id, trc("DataStorage", "Загрузка..."));
    send("GET", {"character", std::to_string(id)}, std::nullopt,
         [this, id](const HttpResponse& resp) {
             const auto c = json::parse<CharacterDesc>(resp.body, jsonSerializerSettings);
             charNameCache.set(id, c.name.value_or(""));
         });
    return sub;
}

void DataStorage::SetFeature(const SetFeatureDesc& desc) {
    SetFeature(desc, {});
}

// The change is made in the held character only after the server has answered, and with the value
// from the answer, not the one in desc. Without a held character onDone gets false at once.
void DataStorage::SetFeature(const SetFeatureDesc& desc, std::function<void(bool)> onDone) {
    const auto held = character.get();
    if (!held) {
        if (onDone)
            onDone(false);
        return;
    }
    const std::string body = json::write(desc, Form::Full);
    log::info(body);
    send(
        "POST", {"character", std::to_string(held->pk), "set_feature"}, body,
        [this, onDone](const HttpResponse& resp) {
            // Logged whatever the answer holds, also when it does not parse.
            struct LogAfter {
                const std::string& body;
                ~LogAfter() { log::info("Feature set " + body); }
            } logAfter{resp.body};
            const auto answer =
                json::parseNullable<SetFeatureDesc>(resp.body, jsonSerializerSettings);
            if (answer) {
                if (const auto c = character.get()) {
                    if (c->features) {
                        // Only entries already in the list are updated; a resource that is not
                        // there is not added.
                        for (const auto& f : *c->features) {
                            if (f && f->resource == answer->resource)
                                f->value = answer->value;
                        }
                    }
                    character.forceSet(c);
                }
            }
            // True means the request was answered: it is also passed when the answer held no
            // feature and nothing was changed.
            if (onDone)
                onDone(true);
        },
        [onDone](const HttpResponse&) {
            if (onDone)
                onDone(false);
        });
}

// onDone gets the parsed answer whether or not its success flag is set, so the caller has to check
// the flag.
void DataStorage::KillCharacter(std::int32_t id, BasicDone onDone) {
    send("POST", {"character", std::to_string(id), "kill"}, std::string("{}"),
         [this, onDone = std::move(onDone)](const HttpResponse& resp) {
             const auto answer = json::parse<BasicResponse>(resp.body, jsonSerializerSettings);
             if (onDone)
                 onDone(answer);
         });
}

void DataStorage::LoadFeatureTypes() {
    send("GET", {"character", "feature-types"}, std::nullopt, [this](const HttpResponse& resp) {
        log::info(resp.body);
        // Parsed before it is stored: if the parse throws, the copy kept in the settings for
        // LoadPlayerFromPerfs is not overwritten.
        featureTypes.LoadByJson(resp.body, jsonSerializerSettings);
        settings_.setString(KeyFeaturesTypes, resp.body);
    });
}

} // namespace fb
