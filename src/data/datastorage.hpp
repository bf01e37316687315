#pragma once

// The app's single data store and its only client of the game server. Screens read its
// observable values and call its operations; every answer goes through one request frame and
// one error check, and every server failure lands in msgText.

#include "common/liveness.hpp"
#include "common/observable.hpp"
#include "data/codec.hpp"
#include "data/feature_types.hpp"
#include "data/records.hpp"
#include "platform/http/http.hpp"
#include "platform/settings.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fb {

using MessageAction = std::function<void()>;

struct ShowMessageAction {
    std::string name;
    MessageAction action;
};

// A message with its buttons, in button order.
struct ShowMessage {
    std::string text;
    std::vector<ShowMessageAction> actions;

    explicit ShowMessage(std::string t) : text(std::move(t)) {}
    ShowMessage(std::string t, std::string name, MessageAction act) : text(std::move(t)) {
        AddAction(std::move(name), std::move(act));
    }
    ShowMessage& AddAction(std::string n, MessageAction act) {
        actions.push_back({std::move(n), std::move(act)});
        return *this;
    }
};

using PlayerPtr = std::shared_ptr<PlayerDesc>;
using CharacterPtr = std::shared_ptr<CharacterDesc>;
using TransitionPtr = std::shared_ptr<TransitionDesc>;
using DealPtr = std::shared_ptr<DealDesc>;
using MessagePtr = std::shared_ptr<fb::ShowMessage>;

// Where the app stands with the server: the outcome of the latest answer.
struct RequestStatus {
    bool any = false;     // false until the first answer (or failure) of this run
    bool ok = false;      // the latest request was answered without error
    bool reached = false; // the server answered it (also with a refusal)
    std::string what; // the latest request in a player's words ("Загрузка персонажа")
    std::int64_t atMs = 0; // when, in milliseconds of the steady clock
};

class DataStorage {
public:
    static constexpr const char* CookieName = "django_vellum_ssid";
    static constexpr const char* KeyUserAuthCookie = "UserAuthCookie";
    static constexpr const char* KeyPlayerID = "PlayerID";
    static constexpr const char* KeyFeaturesTypes = "FeaturesTypes";
    // Every POST, PUT and DELETE carries one; "Повторить" sends the same key again.
    static constexpr const char* RequestKeyHeader = "Idempotency-Key";

    struct Options {
        std::string apiHost = "localhost"; // host[:port] of the game server
        // Domain of the login cookie; empty: the parent domain of the API host.
        std::string cookieDomain;
        HttpClient::Options http;
        _Configuration configuration;
    };

    // Registers the store as the process-wide singleton. The stores are not owned and must
    // outlive the data store.
    DataStorage(Options options, SettingsStore& settings, SecretStore& secrets);
    ~DataStorage();
    DataStorage(const DataStorage&) = delete;
    DataStorage& operator=(const DataStorage&) = delete;

    // Fails with "pDataStore not initilaized yet" before a store exists.
    static DataStorage& GetInstance();
    static bool HasInstance();

    // The URL of the API path made of the segments, on the first server host.
    static std::string GetUri(const std::vector<std::string>& objs);
    static JsonSettings GetJsonSerializerSettings() { return CompactSettings(); }
    // The login cookie's domain for an API host ("host[:port]"): the parent domain, so the
    // cookie goes to the host and its siblings; the host itself for an address, a single-label
    // name or a name directly under a top-level domain.
    static std::string DefaultCookieDomain(const std::string& apiHost);

    // --- members -------------------------------------------------------------------------
    std::vector<std::string> servres;
    JsonSettings jsonSerializerSettings = CompactSettings();
    ObservableValue<OptText> msgProgress;
    ObservableValue<OptText> msgText;
    ObservableValue<MessagePtr> msgAction;
    ObservableValue<std::int32_t> playerID{0};
    ObservableValue<PlayerPtr> player;
    ObservableValue<CharacterPtr> character;
    ObservableMap<std::string, TransitionPtr> transitions;
    ObservableValue<bool> CertsIsReady{false};
    // True from the server's refusal of the held login (ended or expired) until the next
    // successful login; the login cookie is dropped, everything else is kept.
    ObservableValue<bool> loginExpired{false};
    // True while a login is on its way to the server; a login asked for meanwhile is not sent.
    ObservableValue<bool> loginInFlight{false};
    // Each deal once, by its pk, in the order first seen; a newer copy replaces the held one.
    ObservableList<DealPtr> deals;
    // The key of the deal on show; 0 when none is. Its record is HeldDeal(lastDeal.get()).
    ObservableValue<std::int32_t> lastDeal{0};
    ObservableValue<bool> dealsUpdated{false};
    _FeatureType featureTypes;
    ObservableMap<std::int32_t, std::string> charNameCache;
    _Configuration Configuration;
    // Published after every answer, good or bad.
    ObservableValue<RequestStatus> requestStatus;

    HttpClient& cl() { return *cl_; }
    CookieJar& Cookies() { return cl_->cookies(); }

    // --- session ---------------------------------------------------------------------------
    bool handleHttpErros(const HttpResponse& resp);
    static constexpr const char* LoginExpiredText = "Вход истёк, войдите снова";
    void RequestCookie(std::int32_t id, const std::string& pass);
    static std::optional<std::string> ParseCookie(const HttpResponse& resp);
    void AddCookie(const std::string& token);
    bool IsUserAuthReady() const;
    bool LoadPlayerFromPerfs();
    void Reset();
    void ShowMessage(const std::string& message);
    // A screen's word that what the player asked for is done, on the overlay's progress line.
    void ReportDone(const std::string& what);

    // The failed request the player may send again: only the latest failure is kept, only when
    // it got no answer or the server failed (not a refusal), and only until it is retried or
    // a request of the same kind succeeds. Nothing is retried unless the player asks.
    bool CanRetry() const { return static_cast<bool>(retry_); }
    std::string FailedRequest() const { return retryWhat_; }
    void RetryFailed();
    // The request in a player's words, for the status line and the error panel.
    static std::string RequestWords(const std::string& method,
                                    const std::vector<std::string>& path);
    // Milliseconds of the steady clock, the time base of requestStatus.
    static std::int64_t NowMs();
    // A fresh request key: 128 random bits as 32 lower-case hex digits.
    static std::string NewRequestKey();

    // --- player and character -----------------------------------------------------------------
    using PlayerDone = std::function<void(const PlayerPtr&)>;
    using CharacterDone = std::function<void(const CharacterPtr&)>;
    using BasicDone = std::function<void(const BasicResponse&)>;
    using ChangeAction = std::function<void(const std::string&)>;

    void LoadPlayerData();
    void LoadOtherPlayerInfo(std::int32_t id, PlayerDone onDone);
    // As above; onFailed runs when the player cannot be loaded.
    void LoadOtherPlayerInfo(std::int32_t id, PlayerDone onDone, std::function<void()> onFailed);
    void LoadCharacterData(CharacterDone onDone = {});
    [[nodiscard]] Subscription NameCharChacheSubscribe(std::int32_t id, ChangeAction act);
    void SetFeature(const SetFeatureDesc& desc);
    // As above; onDone(true) after the server's answer is applied, onDone(false) when the
    // request failed or there is no character to change.
    void SetFeature(const SetFeatureDesc& desc, std::function<void(bool)> onDone);
    void KillCharacter(std::int32_t id, BasicDone onDone = {});
    void LoadFeatureTypes();

    // --- transitions ---------------------------------------------------------------------
    using TransitionUpdateAction = std::function<void(const TransitionPtr&)>;

    void LoadTransitions(std::function<void()> onDone = {});
    // Throws NotFoundError when the name is not held.
    [[nodiscard]] Subscription TransitionListSubscribe(const std::string& name,
                                                       TransitionUpdateAction act);
    void ApplyTransition(const std::string& name, CharacterDone onDone = {});
    // As above; onFailed runs instead of onDone when the apply or the reload fails, so a
    // screen waiting on the purchase can let the player try again.
    void ApplyTransition(const std::string& name, CharacterDone onDone,
                         std::function<void()> onFailed);
    void TransitionDropCompanents();

    // --- deals ---------------------------------------------------------------------------
    // The store is the one owner of every deal: each is held once in `deals`, and only the
    // store decides which copy is newer -- a list answer, a refresh or a reread replaces the
    // held record only with a strictly newer one, a created deal unless the held one is newer.
    // A held record is never written into; a price or accept answer puts a copy with the
    // answer's price in its place. Screens name the deal on show by its key (lastDeal).
    using DealDone = std::function<void(const DealPtr&)>;
    using Done = std::function<void()>;

    void CreateDeal(std::int32_t acc, std::int32_t price, DealDone onDone = {});
    // onFailed, when given, runs instead of onDone when the request fails.
    void AddDealOperation(const DealOperationDesc& op, Done onDone = {}, Done onFailed = {});
    // As above; onAdded gets the operation as the server made it (its pk 0 when the answer
    // does not say), onFailed runs instead when the request fails.
    void AddDealOperation(const DealOperationDesc& op,
                          std::function<void(const DealOperationDesc&)> onAdded, Done onFailed);
    void UpdateDealOperation(const DealOperationDesc& op, Done onDone = {}, Done onFailed = {});
    void RemoveDealOperation(const DealOperationDesc& op, Done onDone = {}, Done onFailed = {});
    void RequestDeals();
    // onDone gets the deal as published with the answer's price.
    void UpdateDealPrice(std::int32_t price, DealDone onDone = {}, Done onFailed = {});
    // Accepts the deal on show and names its last_modified as held, the terms the player saw:
    // the server refuses the accept when they have changed since.
    void DealAccept();
    int GetDealIdx(std::int32_t pk) const;
    // The held record of the deal with that key; null when none is held.
    DealPtr HeldDeal(std::int32_t pk) const;
    DealPtr DealOnShow() const { return HeldDeal(lastDeal.get()); }
    // Whether the store holds a newer copy of that deal than `seen`.
    bool HeldIsNewer(const DealDesc& seen) const;
    void RefreshDeal(std::int32_t pk, DealDone onDone = {});
    // As RefreshDeal (a newer answer is taken and published the same way), but onAnswer runs
    // on every answer, told whether the server's copy is newer than `seen` (the copy the caller
    // showed): a caller can check what it shows against the server before acting on it.
    void RereadDeal(std::int32_t pk, DealPtr seen, std::function<void(bool changed)> onAnswer);

    // --- hacking -------------------------------------------------------------------------
    void HackLoadLevel(std::int32_t tgt, std::function<void(const HackDesc&)> onDone);
    void HackInspect(std::int32_t tgt,
                     std::function<void(const std::vector<std::shared_ptr<FetureDesc>>&)> onDone);
    void HackDoHack(std::int32_t tgt, const std::vector<DealOperationDesc>& ops,
                    BasicDone onDone = {});

private:
    using AnswerHandler = std::function<void(const HttpResponse&)>;
    // The request frame: queue, then on the answer run the error check and the handler. A
    // parse failure inside the handler is logged and stops it.
    void send(const std::string& method, const std::vector<std::string>& path,
              std::optional<std::string> body, AnswerHandler onAnswer,
              std::function<void(const HttpResponse&)> onFailed = {});
    // As send, with the request key already made (empty: none).
    void sendKeyed(const std::string& method, const std::vector<std::string>& path,
                   std::optional<std::string> body, std::string key, AnswerHandler onAnswer,
                   std::function<void(const HttpResponse&)> onFailed);
    // The frame's handling of an answer: the error check, the status, then the handler.
    void answered(const HttpResponse& resp, const std::string& kind, const std::string& what,
                  const AnswerHandler& onAnswer,
                  const std::function<void(const HttpResponse&)>& onFailed);
    static bool componentsLoaded(const TransitionDesc& t);
    static std::function<void(const HttpResponse&)> failedThen(std::function<void()> onFailed);
    void loadCharacter(CharacterDone onDone, std::function<void()> onFailed);
    static std::string statusName(int status);
    void dropExpiredLogin();
    void priceAnswer(const HttpResponse& resp, std::int32_t sentFor);
    // Replaces deals[i] with d when d is newer; false (and nothing published) otherwise.
    bool takeIfNewer(std::size_t i, const DealPtr& d);
    // Notifies lastDeal again when the deal with that key is on show.
    void republishOnShow(std::int32_t pk);
    void sendOperation(const std::string& method, const std::vector<std::string>& path,
                       const std::string& body, std::function<void(const HttpResponse&)> onDone,
                       Done onFailed = {});

    // The kind of request (method and fixed path parts) whose failure msgText shows, and that
    // text: the next success of the same kind takes it down again.
    std::string errorKind_;
    OptText errorShown_;

    Options options_;
    SettingsStore& settings_;
    SecretStore& secrets_;
    std::unique_ptr<HttpClient> cl_;
    // Transitions whose details have been fetched since the last drop, also when they came
    // back without components; they are not fetched again until TransitionDropCompanents().
    std::set<std::string> detailsLoaded_;
    Liveness alive_;
    std::function<void()> retry_;
    std::string retryWhat_;

    static DataStorage* instance_;
};

} // namespace fb
