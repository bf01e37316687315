/*
 * Builds and sends the game server requests of the app's one store and turns each answer into
 * messages and status. A request goes through send, which makes a key for changes, then sendKeyed,
 * whose answer callback records or drops the repeatable request and passes the answer to answered.
 * That runs handleHttpErros, publishes requestStatus and calls either the success or the failure
 * handler. The error text, its kind and the kept retry are shared state, so a later answer can
 * take down or replace what an earlier one left. A store must be constructed before GetInstance or
 * GetUri is used.
 */
#include "data/datastorage.hpp"
#include "common/tr.hpp"

#include "common/numbers.hpp"
#include "common/url.hpp"
#include "platform/frames.hpp"
#include "platform/log.hpp"
#include "platform/system.hpp"

#include <cctype>
#include <chrono>
#include <map>
#include <random>
#include <stdexcept>
#include <utility>

namespace fb {

// A plain pointer that owns nothing; the constructor sets it and the destructor clears it.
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

} // namespace

// A status outside the table comes back as its digits, so 404 gives "NotFound" and 429 gives
// "429".
std::string DataStorage::statusName(int status) {
    auto it = statusNames().find(status);
    return it != statusNames().end() ? it->second : std::to_string(status);
}

// Configuration is declared before options_ in the class, so it is copied out of options before
// options is moved from. Reordering those members would make it read a moved-from object.
DataStorage::DataStorage(Options options, SettingsStore& settings, SecretStore& secrets)
    : Configuration(options.configuration), options_(std::move(options)), settings_(settings),
      secrets_(secrets) {
    // GetUri reads servres.at(0), so this entry must stay first.
    servres.push_back(options_.apiHost);
    if (options_.cookieDomain.empty())
        options_.cookieDomain = DefaultCookieDomain(options_.apiHost);
    cl_ = std::make_unique<HttpClient>(options_.http);
    // Registered last: if creating the client throws, the destructor does not run, and an earlier
    // assignment would leave instance_ pointing at a dead object.
    instance_ = this;
}

DataStorage::~DataStorage() {
    // Ends the tokens first, so an answer callback that still runs later returns before it touches
    // the members.
    alive_.end();
    // A store created after this one has taken over instance_, and its registration must survive
    // this destructor.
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
        url += PercentEncodePath(seg);
        // An empty segment leaves the URL ending in the previous slash, so no double slash
        // appears.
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
        // "[::1]:8000" has its closing bracket at 4, so three characters from 1 give "::1".
        // Without a closing bracket, the rest of the text is taken.
        return host.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    if (const auto colon = host.find(':'); colon != std::string::npos)
        host = host.substr(0, colon);
    // tolower is undefined for negative char values, hence the cast to unsigned char first.
    for (char& c : host)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool address =
        !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos;
    const auto firstDot = host.find('.');
    // Below two labels the parent would be a top-level domain, which no cookie may name.
    if (address || firstDot == std::string::npos ||
        host.find('.', firstDot + 1) == std::string::npos)
        return host;
    // The leading dot is kept: "api.example.com:8000" becomes ".example.com", while "example.com"
    // has returned above unchanged.
    return host.substr(firstDot);
}

// --- request frame ---------------------------------------------------------------------------

void DataStorage::send(const std::string& method, const std::vector<std::string>& path,
                       std::optional<std::string> body, AnswerHandler onAnswer,
                       std::function<void(const HttpResponse&)> onFailed) {
    // A change carries its own key, made once here: the server answers a repeat of it (the
    // player's "Повторить" after a lost answer) from what it did, instead of doing it again.
    std::string key = method == "GET" ? std::string() : NewRequestKey();
    // Key making stays out of sendKeyed because a retry enters there directly and must reuse the
    // first key.
    sendKeyed(method, path, std::move(body), std::move(key), std::move(onAnswer),
              std::move(onFailed));
}

// Sends one request with the given key and keeps copies of all its parts in the callback, so that
// the callback can build an identical repeat. The body is copied into req, not moved, for the same
// reason.
void DataStorage::sendKeyed(const std::string& method, const std::vector<std::string>& path,
                            std::optional<std::string> body, std::string key,
                            AnswerHandler onAnswer,
                            std::function<void(const HttpResponse&)> onFailed) {
    HttpRequest req;
    req.method = method;
    req.url = GetUri(path);
    if (body)
        req.body = *body;
    req.contentType = "application/json";
    if (!key.empty())
        req.headers.emplace_back(RequestKeyHeader, key);
    // The server answers its refusals in the language the player reads.
    req.headers.emplace_back("Accept-Language", uiLanguage());
    const Liveness::Token alive = alive_.token();
    // Requests of one kind share the method, the first path part and, for longer paths, the
    // last one (a login, a character load, a transition's apply), not the numbers or keys.
    std::string kind = method + " " + (path.empty() ? std::string() : path.front());
    // {"character", "transitions", "x", "apply"} sent by POST gives "POST character apply";
    // {"character", "12"} by GET gives just "GET character".
    if (path.size() > 2)
        kind += " " + path.back();
    const std::string what = RequestWords(method, path);
    cl_->send(std::move(req),
              [this, alive, kind, what, method, path, body, key, onAnswer = std::move(onAnswer),
               onFailed = std::move(onFailed)](const HttpResponse& resp) {
                  if (!alive)
                      return;
                  wakeFrames();
                  if (resp.error || resp.status < 200 || resp.status > 299) {
                      // Kept for the player's "Повторить": the same request once more, with the
                      // same key, nothing else. Only where trying again can help: no answer, or the
                      // server failed; a refusal would only be repeated.
                      if (resp.error || resp.status >= 500) {
                          // Set before answered() runs, so code called from there already finds
                          // CanRetry() and FailedRequest() up to date. A newer failure overwrites
                          // the older one.
                          retryWhat_ = what;
                          retry_ = [this, method, path, body, key, onAnswer, onFailed] {
                              sendKeyed(method, path, body, key, onAnswer, onFailed);
                          };
                      } else {
                          // A refusal also discards a retry kept from an earlier, different
                          // request, since only the latest failure counts.
                          retry_ = nullptr;
                          retryWhat_.clear();
                      }
                  }
                  answered(resp, kind, what, onAnswer, onFailed);
              });
}

void DataStorage::answered(const HttpResponse& resp, const std::string& kind,
                           const std::string& what, const AnswerHandler& onAnswer,
                           const std::function<void(const HttpResponse&)>& onFailed) {
    if (!handleHttpErros(resp)) {
        errorKind_ = kind;
        // Must be read after handleHttpErros has set the message; the copy later tells whether the
        // text on show is still this one.
        errorShown_ = msgText.get();
        // The third value is reached: a 500 gives true, a request without any answer gives false.
        requestStatus.forceSet(RequestStatus{true, false, !resp.error, what, NowMs()});
        if (onFailed)
            onFailed(resp);
        return;
    }
    // Only a success of the failed kind clears the message; a successful login does not hide a
    // failed character load.
    if (!errorKind_.empty() && kind == errorKind_) {
        // The failure it reported is mended; a newer text stays.
        if (msgText.get() == errorShown_)
            msgText.forceSet(std::nullopt);
        errorKind_.clear();
        errorShown_.reset();
    }
    // Matched by the player's words, not by kind. Applying transition B takes down the error text
    // of a failed apply of A, but the offer to repeat A stays, because the words contain the name.
    if (retry_ && retryWhat_ == what) {
        retry_ = nullptr;
        retryWhat_.clear();
    }
    // Published before the handler, so a handler that reads the status sees this answer's outcome.
    requestStatus.forceSet(RequestStatus{true, true, true, what, NowMs()});
    // Only ParseError is caught here; any other exception from the handler passes through to the
    // caller.
    try {
        onAnswer(resp);
    } catch (const ParseError& e) {
        log::error(std::string("Can`t parse server answer: ") + e.what());
        // An answer that cannot be read is a failure for whoever waits on it.
        if (onFailed)
            onFailed(resp);
    }
}

std::string DataStorage::NewRequestKey() {
    // Main thread only, like the rest of the store.
    static std::random_device random;
    static const char* digits = "0123456789abcdef";
    std::string key;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t word = random();
        // Takes the eight hex digits of a word from the highest down, keeping leading zeros, so
        // four words always make 32 digits.
        for (int shift = 28; shift >= 0; shift -= 4)
            key += digits[(word >> shift) & 15u];
    }
    return key;
}

void DataStorage::RetryFailed() {
    // Moved out before the call: the repeat may fail and assign retry_ again, which must not
    // destroy the function while it runs. It also makes a second call do nothing.
    auto retry = std::exchange(retry_, nullptr);
    retryWhat_.clear();
    if (!retry)
        return;
    msgText.forceSet(std::nullopt);
    retry();
}

std::int64_t DataStorage::NowMs() {
    // The steady clock does not jump when the system time is changed; its values are only good for
    // differences, not as a date.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Checks run from the first path part inwards, and the last return catches what is left under
// "character", such as {"character", "12"}.
std::string DataStorage::RequestWords(const std::string& method,
                                      const std::vector<std::string>& path) {
    // Gives an empty string past the end, so short paths can be compared without a size check.
    const auto at = [&](std::size_t i) { return i < path.size() ? path[i] : std::string(); };
    const std::string& head = at(0);
    if (head == "login")
        return trc("DataStorage", "Вход");
    if (head == "player")
        return trc("DataStorage", "Загрузка игрока");
    if (head == "hack")
        return path.size() > 2 && at(2) == "hack" ? trc("DataStorage", "Копирование данных взлома")
                                                  : trc("DataStorage", "Взлом");
    if (head != "character")
        return trc("DataStorage", "Запрос к серверу");
    const std::string& what = at(1);
    if (what == "feature-types")
        return trc("DataStorage", "Загрузка типов свойств");
    if (what == "transitions") {
        if (path.size() >= 4 && at(3) == "apply")
            return trc("DataStorage", "Действие «%1»").arg(at(2));
        return path.size() >= 3 ? trc("DataStorage", "Условия «%1»").arg(at(2))
                                : trc("DataStorage", "Загрузка действий");
    }
    if (what == "deals" || what == "deal-operations")
        return method == "GET" ? trc("DataStorage", "Загрузка сделок")
                               : trc("DataStorage", "Изменение сделки");
    if (path.size() >= 3 && at(2) == "set_feature")
        return trc("DataStorage", "Сохранение");
    if (path.size() >= 3 && at(2) == "kill")
        return trc("DataStorage", "Смерть персонажа");
    return trc("DataStorage", "Загрузка персонажа");
}

namespace {

// Retry-After in seconds, as the player is told when to try again; empty when there is none.
std::string tryAgainIn(const HttpResponse& resp) {
    if (const auto after = resp.header("Retry-After")) {
        // A value that is not a whole number, or is negative, adds no hint. "30" gives the
        // sentence with a leading space, ready to append to the message.
        if (const auto seconds = ParseWhole32(TrimAsciiSpace(*after)); seconds && *seconds >= 0)
            return " " + trc("DataStorage", "Повторите через %1 с.").arg(*seconds);
    }
    return {};
}

// What a request that got no answer tells the player, by the kind of failure; the client's
// own words go to the log.
std::string transportMessage(const std::string& kind) {
    if (kind == "ConnectionRefused")
        return trc("DataStorage", "сервер не принимает соединение");
    if (kind == "HostNotFound")
        return trc("DataStorage", "сервер не найден");
    if (kind == "Timeout")
        return trc("DataStorage", "сервер не ответил вовремя");
    if (kind == "Tls")
        return trc("DataStorage", "не удалось установить защищённое соединение с сервером");
    if (kind == "RemoteHostClosed")
        return trc("DataStorage", "соединение оборвалось, ответ не получен");
    if (kind == "Redirect")
        return trc("DataStorage", "сервер перенаправил запрос туда, куда его не отправить");
    if (kind == "Protocol")
        return trc("DataStorage", "неверный адрес сервера");
    // Any kind not named above ends up here, so the player still gets a message.
    return trc("DataStorage", "сбой сети");
}

} // namespace

std::function<void(const HttpResponse&)> DataStorage::failedThen(Done onFailed) {
    // Returns an empty function rather than a wrapper, so the "if (onFailed)" tests in answered
    // still work; calling a wrapped empty function would throw.
    if (!onFailed)
        return {};
    return [onFailed = std::move(onFailed)](const HttpResponse&) { onFailed(); };
}

// Returns true only for 2xx and then leaves msgText alone. Every other status is a failure,
// including 3xx such as 304.
bool DataStorage::handleHttpErros(const HttpResponse& resp) {
    if (resp.error) {
        log::error(resp.error->description);
        // The request itself, so a player who reports it says which one failed.
        msgText.forceSet(trc("DataStorage", "Ошибка оброботки запроса %1 %2")
                             .arg(transportMessage(resp.error->kind))
                             .arg("(" + resp.error->origin + ")"));
        return false;
    }
    if (resp.status >= 200 && resp.status <= 299)
        return true;
    // loginExpired is tested too, so further 401 answers after the login was dropped take the same
    // path. A 401 with neither condition true gets the general HTTP message below.
    if (resp.status == 401 && (IsUserAuthReady() || loginExpired.get()))
        dropExpiredLogin();
    else if (resp.status == 400)
        msgText.forceSet(resp.body);
    else if (resp.status == 429)
        // A held-back address: the server says why, and Retry-After when to try again.
        msgText.forceSet((resp.body.empty()
                              ? trc("DataStorage", "Ошибка HTTP %1").arg(statusName(resp.status))
                              : resp.body) +
                         tryAgainIn(resp));
    else
        msgText.forceSet(trc("DataStorage", "Ошибка HTTP %1").arg(statusName(resp.status)));
    log::error("Error while make http request code=" + statusName(resp.status));
    log::error(resp.body);
    return false;
}

} // namespace fb
