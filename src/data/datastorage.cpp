#include "data/datastorage.hpp"

#include "platform/frames.hpp"
#include "platform/log.hpp"
#include "platform/system.hpp"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <stdexcept>
#include <utility>

namespace fb {

DataStorage* DataStorage::instance_ = nullptr;

namespace {

const std::map<int, const char*>& statusNames() {
    static const std::map<int, const char*> names = {
        {304, "NotModified"},
        {305, "UseProxy"},
        {400, "BadRequest"},
        {401, "Unauthorized"},
        {402, "PaymentRequired"},
        {403, "Forbidden"},
        {404, "NotFound"},
        {405, "MethodNotAllowed"},
        {406, "NotAcceptable"},
        {407, "ProxyAuthenticationRequired"},
        {408, "RequestTimeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "LengthRequired"},
        {412, "PreconditionFailed"},
        {413, "RequestEntityTooLarge"},
        {414, "RequestUriTooLong"},
        {415, "UnsupportedMediaType"},
        {416, "RequestedRangeNotSatisfiable"},
        {417, "ExpectationFailed"},
        {426, "UpgradeRequired"},
        {500, "InternalServerError"},
        {501, "NotImplemented"},
        {502, "BadGateway"},
        {503, "ServiceUnavailable"},
        {504, "GatewayTimeout"},
        {505, "HttpVersionNotSupported"},
    };
    return names;
}

std::string statusName(int status) {
    auto it = statusNames().find(status);
    return it != statusNames().end() ? it->second : std::to_string(status);
}

// Characters that may stand in a path segment as they are (RFC 3986 pchar without "%").
bool isPathChar(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '/':
        return true;
    default:
        return false;
    }
}

std::string percentEncodePath(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (isPathChar(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (true) {
        auto pos = s.find(sep, start);
        parts.push_back(
            s.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos)
            break;
        start = pos + 1;
    }
    return parts;
}

template <class T> std::vector<std::shared_ptr<T>> shared(std::vector<T> list) {
    std::vector<std::shared_ptr<T>> out;
    out.reserve(list.size());
    for (auto& r : list)
        out.push_back(std::make_shared<T>(std::move(r)));
    return out;
}

} // namespace

DataStorage::DataStorage(Options options, SettingsStore& settings, SecretStore& secrets)
    : Configuration(options.configuration), options_(std::move(options)), settings_(settings),
      secrets_(secrets) {
    servres.push_back(options_.apiHost);
    if (options_.cookieDomain.empty())
        options_.cookieDomain = DefaultCookieDomain(options_.apiHost);
    cl_ = std::make_unique<HttpClient>(options_.http);
    instance_ = this;
}

DataStorage::~DataStorage() {
    *alive_ = false;
    if (instance_ == this)
        instance_ = nullptr;
}

DataStorage& DataStorage::GetInstance() {
    if (!instance_)
        throw std::logic_error("pDataStore not initilaized yet");
    return *instance_;
}

bool DataStorage::HasInstance() {
    return instance_ != nullptr;
}

std::string DataStorage::GetUri(const std::vector<std::string>& objs) {
    std::string url = "https://" + GetInstance().servres.at(0) + "/api/";
    for (const auto& seg : objs) {
        url += percentEncodePath(seg);
        if (url.back() != '/')
            url += '/';
    }
    return url;
}

std::string DataStorage::DefaultCookieDomain(const std::string& apiHost) {
    std::string host = apiHost;
    if (!host.empty() && host.front() == '[') {
        // [v6-address]:port
        const auto close = host.find(']');
        return host.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    if (const auto colon = host.find(':'); colon != std::string::npos)
        host = host.substr(0, colon);
    for (char& c : host)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool address =
        !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos;
    const auto firstDot = host.find('.');
    // Below two labels the parent would be a top-level domain, which no cookie may name.
    if (address || firstDot == std::string::npos ||
        host.find('.', firstDot + 1) == std::string::npos)
        return host;
    return host.substr(firstDot);
}

// --- request frame ---------------------------------------------------------------------------

void DataStorage::send(const std::string& method, const std::vector<std::string>& path,
                       std::optional<std::string> body, AnswerHandler onAnswer,
                       std::function<void(const HttpResponse&)> onFailed) {
    HttpRequest req;
    req.method = method;
    req.url = GetUri(path);
    if (body)
        req.body = *body;
    req.contentType = "application/json";
    std::weak_ptr<bool> alive = alive_;
    // Requests of one kind share the method, the first path part and, for longer paths, the
    // last one (a login, a character load, a transition's apply), not the numbers or keys.
    std::string kind = method + " " + (path.empty() ? std::string() : path.front());
    if (path.size() > 2)
        kind += " " + path.back();
    const std::string what = RequestWords(method, path);
    cl_->send(std::move(req), [this, alive, kind, what, method, path, body,
                               onAnswer = std::move(onAnswer),
                               onFailed = std::move(onFailed)](const HttpResponse& resp) {
        if (alive.expired())
            return;
        wakeFrames();
        if (resp.error || resp.status < 200 || resp.status > 299) {
            // Kept for the player's "Повторить": the same request once more, nothing else.
            // Only where trying again can help: no answer, or the server failed; a refusal
            // would only be repeated.
            if (resp.error || resp.status >= 500) {
                retryWhat_ = what;
                retry_ = [this, method, path, body, onAnswer, onFailed] {
                    send(method, path, body, onAnswer, onFailed);
                };
            } else {
                retry_ = nullptr;
                retryWhat_.clear();
            }
        }
        if (!handleHttpErros(resp)) {
            errorKind_ = kind;
            errorShown_ = msgText.get();
            requestStatus.forceSet(RequestStatus{true, false, !resp.error, what, NowMs()});
            if (onFailed)
                onFailed(resp);
            return;
        }
        if (!errorKind_.empty() && kind == errorKind_) {
            // The failure it reported is mended; a newer text stays.
            if (msgText.get() == errorShown_)
                msgText.forceSet(std::nullopt);
            errorKind_.clear();
            errorShown_.reset();
        }
        if (retry_ && retryWhat_ == what) {
            retry_ = nullptr;
            retryWhat_.clear();
        }
        requestStatus.forceSet(RequestStatus{true, true, true, what, NowMs()});
        try {
            onAnswer(resp);
        } catch (const ParseError& e) {
            log::error(std::string("Can`t parse server answer: ") + e.what());
            // An answer that cannot be read is a failure for whoever waits on it.
            if (onFailed)
                onFailed(resp);
        }
    });
}

void DataStorage::RetryFailed() {
    auto retry = std::exchange(retry_, nullptr);
    retryWhat_.clear();
    if (!retry)
        return;
    msgText.forceSet(std::nullopt);
    retry();
}

std::int64_t DataStorage::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string DataStorage::RequestWords(const std::string& method,
                                      const std::vector<std::string>& path) {
    const auto at = [&](std::size_t i) { return i < path.size() ? path[i] : std::string(); };
    const std::string& head = at(0);
    if (head == "login")
        return "Вход";
    if (head == "player")
        return "Загрузка игрока";
    if (head == "hack")
        return path.size() > 2 && at(2) == "hack" ? "Копирование данных взлома" : "Взлом";
    if (head != "character")
        return "Запрос к серверу";
    const std::string& what = at(1);
    if (what == "feature-types")
        return "Загрузка типов свойств";
    if (what == "transitions") {
        if (path.size() >= 4 && at(3) == "apply")
            return "Действие «" + at(2) + "»";
        return path.size() >= 3 ? "Условия «" + at(2) + "»" : "Загрузка действий";
    }
    if (what == "deals" || what == "deal-operations")
        return method == "GET" ? "Загрузка сделок" : "Изменение сделки";
    if (path.size() >= 3 && at(2) == "set_feature")
        return "Сохранение";
    if (path.size() >= 3 && at(2) == "kill")
        return "Смерть персонажа";
    return "Загрузка персонажа";
}

std::function<void(const HttpResponse&)> DataStorage::failedThen(Done onFailed) {
    if (!onFailed)
        return {};
    return [onFailed = std::move(onFailed)](const HttpResponse&) { onFailed(); };
}

bool DataStorage::handleHttpErros(const HttpResponse& resp) {
    if (resp.error) {
        log::error(resp.error->description);
        msgText.forceSet("Ошибка оброботки запроса " + resp.error->message + " " +
                         resp.error->description);
        return false;
    }
    if (resp.status >= 200 && resp.status <= 299)
        return true;
    if (resp.status == 400)
        msgText.forceSet(resp.body);
    else
        msgText.forceSet("Ошибка HTTP " + statusName(resp.status));
    log::error("Error while make http request code=" + statusName(resp.status));
    log::error(resp.body);
    return false;
}

// --- session ---------------------------------------------------------------------------------

void DataStorage::RequestCookie(std::int32_t id, const std::string& pass) {
    CookieRequest req;
    req.pk = id;
    req.password = pass;
    send(
        "POST", {"login"}, json::write(req, Form::Full),
        [this, id](const HttpResponse& resp) {
            const auto answer = json::parse<BasicResponse>(resp.body, PlainSettings());
            if (!answer.success) {
                log::error("Response from server failed");
                return;
            }
            const auto token = ParseCookie(resp);
            if (!token)
                return;
            AddCookie(*token);
            playerID.forceSet(id);
            secrets_.set(KeyUserAuthCookie, *token);
            settings_.setInt(KeyPlayerID, id);
            settings_.flush();
            CertsIsReady.forceSet(true);
        },
        [](const HttpResponse& resp) {
            log::error("Error in request " +
                       (resp.error ? resp.error->kind : statusName(resp.status)));
        });
}

std::optional<std::string> DataStorage::ParseCookie(const HttpResponse& resp) {
    const auto header = resp.header("Set-Cookie");
    if (!header)
        return std::nullopt;
    const std::string name = CookieName;
    for (const auto& piece : split(*header, ';')) {
        if (piece.find(name) == std::string::npos)
            continue;
        for (const auto& sub : split(piece, ',')) {
            if (sub.find(name) == std::string::npos)
                continue;
            const auto parts = split(sub, '=');
            if (parts.size() < 2)
                return std::nullopt;
            return parts[1];
        }
    }
    return std::nullopt;
}

void DataStorage::AddCookie(const std::string& token) {
    Cookie c;
    c.name = CookieName;
    c.value = token;
    c.domain = options_.cookieDomain;
    c.path = "/";
    cl_->cookies().add(c);
}

bool DataStorage::IsUserAuthReady() const {
    return cl_->cookies().hasAny();
}

bool DataStorage::LoadPlayerFromPerfs() {
    if (auto types = settings_.getString(KeyFeaturesTypes)) {
        try {
            featureTypes.LoadByJson(*types, jsonSerializerSettings);
        } catch (const std::exception& e) {
            // A damaged copy must not block the start: drop it, the next load stores a good one.
            log::error(std::string("Stored feature types are damaged, discarded: ") + e.what());
            settings_.remove(KeyFeaturesTypes);
            settings_.flush();
        }
    }
    const auto id = settings_.getInt(KeyPlayerID);
    if (!id || *id < std::numeric_limits<std::int32_t>::min() ||
        *id > std::numeric_limits<std::int32_t>::max())
        return false;
    playerID.forceSet(static_cast<std::int32_t>(*id));
    const auto cookie = secrets_.get(KeyUserAuthCookie);
    if (!cookie)
        return false;
    AddCookie(*cookie);
    return true;
}

void DataStorage::Reset() {
    settings_.deleteAll();
    settings_.flush();
    secrets_.remove(KeyUserAuthCookie);
    cl_->resetCookies();
    ShowMessage("Reseted");
    systemServices().quit();
}

void DataStorage::ShowMessage(const std::string& message) {
    msgAction.forceSet(
        std::make_shared<fb::ShowMessage>(message, "OK", [this] { msgAction.forceSet(nullptr); }));
}

// --- player and character -------------------------------------------------------------------

void DataStorage::LoadPlayerData() {
    send("GET", {"player", std::to_string(playerID.get())}, std::nullopt,
         [this](const HttpResponse& resp) {
             log::info(resp.body);
             auto p = std::make_shared<PlayerDesc>(
                 json::parse<PlayerDesc>(resp.body, jsonSerializerSettings));
             log::info("Set player name to " + p->real_name.value_or(""));
             player.forceSet(p);
             msgProgress.forceSet(std::string("Игрок загружен"));
         });
}

void DataStorage::LoadOtherPlayerInfo(std::int32_t id, PlayerDone onDone) {
    LoadOtherPlayerInfo(id, std::move(onDone), {});
}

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
            msgProgress.forceSet("Персонаж " + name + " загружен");
            character.forceSet(c);
            if (onDone)
                onDone(c);
        },
        failedThen(std::move(onFailed)));
}

Subscription DataStorage::NameCharChacheSubscribe(std::int32_t id, ChangeAction act) {
    auto sub =
        charNameCache.subscribeReplaced([id, act](std::int32_t key, const std::string& name) {
            if (key == id)
                act(name);
        });
    if (id == 0) {
        act("Неизвестно");
        return sub;
    }
    if (const auto* cached = charNameCache.find(id)) {
        act(*cached);
        return sub;
    }
    charNameCache.set(id, ".");
    charNameCache.set(id, "Загрузка...");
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
                        for (const auto& f : *c->features) {
                            if (f && f->resource == answer->resource)
                                f->value = answer->value;
                        }
                    }
                    character.forceSet(c);
                }
            }
            if (onDone)
                onDone(true);
        },
        [onDone](const HttpResponse&) {
            if (onDone)
                onDone(false);
        });
}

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
        featureTypes.LoadByJson(resp.body, jsonSerializerSettings);
        settings_.setString(KeyFeaturesTypes, resp.body);
    });
}

// --- transitions -----------------------------------------------------------------------------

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
                 const std::string key = rec.key.value_or("");
                 auto t = std::make_shared<TransitionDesc>(std::move(rec));
                 if (const auto* held = transitions.find(key)) {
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
    const TransitionPtr held = *heldPtr;
    if (componentsLoaded(*held) || detailsLoaded_.count(name)) {
        act(held);
        return sub;
    }
    if (held->OnLoading) {
        log::info(name + " already requested");
        return sub;
    }
    log::info("Load transition " + name);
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

void DataStorage::TransitionDropCompanents() {
    for (const auto& key : transitions.keys()) {
        if (auto* t = transitions.find(key); t && *t && (*t)->components)
            (*t)->components->clear();
    }
    detailsLoaded_.clear();
}

// --- deals -----------------------------------------------------------------------------------

void DataStorage::CreateDeal(std::int32_t acc, std::int32_t price, DealDone onDone) {
    DealRequest req;
    const auto c = character.get();
    req.initiator = c ? c->pk : 0;
    req.acceptor = acc;
    req.price = price;
    const std::string body = json::write(req, Form::Full);
    log::info(body);
    send("POST", {"character", "deals"}, body,
         [this, onDone = std::move(onDone)](const HttpResponse& resp) {
             auto d = std::make_shared<DealDesc>(
                 json::parse<DealDesc>(resp.body, jsonSerializerSettings));
             // A list answer may have brought this deal first: one entry per pk.
             if (const int i = GetDealIdx(d->pk); i < 0)
                 deals.add(d);
             else
                 deals.replace(static_cast<std::size_t>(i), d);
             lastDeal.forceSet(d);
             log::info(resp.body);
             if (onDone)
                 onDone(d);
         });
}

void DataStorage::AddDealOperation(const DealOperationDesc& op, Done onDone) {
    const std::string body = json::write(op, Form::Compact);
    log::info(body);
    send("POST", {"character", "deal-operations"}, body,
         [onDone = std::move(onDone)](const HttpResponse& resp) {
             log::info(resp.body);
             if (onDone)
                 onDone();
         });
}

void DataStorage::UpdateDealOperation(const DealOperationDesc& op, Done onDone) {
    const std::string body = json::write(op, Form::Compact);
    log::info(body);
    send("PUT", {"character", "deal-operations", std::to_string(op.pk)}, body,
         [onDone = std::move(onDone)](const HttpResponse& resp) {
             log::info(resp.body);
             if (onDone)
                 onDone();
         });
}

void DataStorage::RemoveDealOperation(const DealOperationDesc& op, Done onDone) {
    const std::string body = json::write(op, Form::Full);
    log::info(body);
    send("DELETE", {"character", "deal-operations", std::to_string(op.pk)}, body,
         [onDone = std::move(onDone)](const HttpResponse& resp) {
             log::info(resp.body);
             if (onDone)
                 onDone();
         });
}

int DataStorage::GetDealIdx(std::int32_t pk) const {
    for (std::size_t i = 0; i < deals.size(); ++i) {
        if (deals[i] && deals[i]->pk == pk)
            return static_cast<int>(i);
    }
    return -1;
}

void DataStorage::RequestDeals() {
    send("GET", {"character", "deals"}, std::nullopt, [this](const HttpResponse& resp) {
        log::info(resp.body);
        auto list = json::parseList<DealDesc>(resp.body, jsonSerializerSettings);
        for (auto& rec : list) {
            auto d = std::make_shared<DealDesc>(std::move(rec));
            const int i = GetDealIdx(d->pk);
            if (i < 0)
                deals.add(d);
            else if (deals[static_cast<std::size_t>(i)]->last_modified < d->last_modified)
                deals.replace(static_cast<std::size_t>(i), d);
        }
    });
}

void DataStorage::priceAnswer(const HttpResponse& resp, const DealPtr& sentFor) {
    const auto answer = json::parse<DealDesc>(resp.body, jsonSerializerSettings);
    // The answer belongs to the deal it was sent for, whichever deal is shown by now; a refresh
    // meanwhile may have put a fresher record of it in the list and in lastDeal.
    sentFor->price = answer.price;
    if (const int i = GetDealIdx(sentFor->pk); i >= 0)
        deals[static_cast<std::size_t>(i)]->price = answer.price;
    if (const auto shown = lastDeal.get(); shown && shown->pk == sentFor->pk) {
        shown->price = answer.price;
        lastDeal.forceSet(shown);
    }
    dealsUpdated.forceSet(true);
    log::info(resp.body);
}

void DataStorage::UpdateDealPrice(std::int32_t price, DealDone /*onDone*/) {
    const auto d = lastDeal.get();
    if (!d)
        return;
    PriceUpdateRequest req;
    req.price = price;
    req.accept = false;
    send("PUT", {"character", "deals", std::to_string(d->pk)}, json::write(req, Form::Full),
         [this, d](const HttpResponse& resp) { priceAnswer(resp, d); });
}

void DataStorage::DealAccept() {
    const auto d = lastDeal.get();
    if (!d)
        return;
    DealAcceptRequest req;
    req.accept = true;
    send("PUT", {"character", "deals", std::to_string(d->pk)}, json::write(req, Form::Full),
         [this, d](const HttpResponse& resp) { priceAnswer(resp, d); });
}

void DataStorage::RefreshDeal(std::int32_t pk, DealDone onDone) {
    send("GET", {"character", "deals", std::to_string(pk)}, std::nullopt,
         [this, pk, onDone = std::move(onDone)](const HttpResponse& resp) {
             auto d = std::make_shared<DealDesc>(
                 json::parse<DealDesc>(resp.body, jsonSerializerSettings));
             const int i = GetDealIdx(pk);
             if (i < 0) {
                 log::error("Can`t refresh deal: Deal " + std::to_string(pk) + " not notfound");
                 return;
             }
             const auto idx = static_cast<std::size_t>(i);
             if (!(deals[idx]->last_modified < d->last_modified)) {
                 log::info("Deal not updaed");
                 return;
             }
             deals.replace(idx, d);
             if (const auto last = lastDeal.get(); last && last->pk == pk)
                 lastDeal.forceSet(d);
             dealsUpdated.forceSet(true);
             log::info(resp.body);
             if (onDone)
                 onDone(d);
         });
}

void DataStorage::RereadDeal(std::int32_t pk, DealDone onAnswer) {
    send("GET", {"character", "deals", std::to_string(pk)}, std::nullopt,
         [this, pk, onAnswer = std::move(onAnswer)](const HttpResponse& resp) {
             auto d = std::make_shared<DealDesc>(
                 json::parse<DealDesc>(resp.body, jsonSerializerSettings));
             log::info(resp.body);
             if (const int i = GetDealIdx(pk); i >= 0) {
                 const auto idx = static_cast<std::size_t>(i);
                 if (deals[idx]->last_modified < d->last_modified) {
                     deals.replace(idx, d);
                     if (const auto last = lastDeal.get(); last && last->pk == pk)
                         lastDeal.forceSet(d);
                     dealsUpdated.forceSet(true);
                 }
             }
             if (onAnswer)
                 onAnswer(d);
         });
}

// --- hacking ---------------------------------------------------------------------------------

void DataStorage::HackLoadLevel(std::int32_t tgt, std::function<void(const HackDesc&)> onDone) {
    send("GET", {"hack", std::to_string(tgt)}, std::nullopt,
         [this, onDone = std::move(onDone)](const HttpResponse& resp) {
             log::info(resp.body);
             const auto h = json::parse<HackDesc>(resp.body, jsonSerializerSettings);
             if (onDone)
                 onDone(h);
         });
}

void DataStorage::HackInspect(
    std::int32_t tgt, std::function<void(const std::vector<std::shared_ptr<FetureDesc>>&)> onDone) {
    send("GET", {"hack", std::to_string(tgt), "inspect"}, std::nullopt,
         [this, onDone = std::move(onDone)](const HttpResponse& resp) {
             log::info(resp.body);
             const auto list =
                 shared(json::parseList<FetureDesc>(resp.body, jsonSerializerSettings));
             if (onDone)
                 onDone(list);
         });
}

void DataStorage::HackDoHack(std::int32_t tgt, const std::vector<DealOperationDesc>& ops,
                             BasicDone onDone) {
    send("POST", {"hack", std::to_string(tgt), "hack"}, json::writeList(ops, Form::Compact),
         [this, onDone = std::move(onDone)](const HttpResponse& resp) {
             const auto answer = json::parse<BasicResponse>(resp.body, jsonSerializerSettings);
             if (onDone)
                 onDone(answer);
         });
}

} // namespace fb
