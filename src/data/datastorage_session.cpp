// The login, its cookie, what is kept between runs, the reset and the one-button message.

#include "common/tr.hpp"
#include "data/datastorage.hpp"

#include "platform/log.hpp"
#include "platform/system.hpp"

#include <limits>
#include <string>
#include <vector>

namespace fb {

namespace {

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

} // namespace

void DataStorage::RequestCookie(std::int32_t id, const std::string& pass) {
    // Repeated taps while the first login travels would log in (and load everything) again.
    if (loginInFlight.get()) {
        log::info("Login already in flight");
        return;
    }
    CookieRequest req;
    req.pk = id;
    req.password = pass;
    loginInFlight.forceSet(true);
    msgProgress.forceSet(std::string(trc("DataStorage", "Вход…")));
    send(
        "POST", {"login"}, json::write(req, Form::Full),
        [this, id](const HttpResponse& resp) {
            loginInFlight.forceSet(false);
            const auto answer = json::parse<BasicResponse>(resp.body, PlainSettings());
            if (!answer.success) {
                log::error("Response from server failed");
                msgProgress.forceSet(std::string(trc("DataStorage", "Вход не выполнен")));
                return;
            }
            const auto token = ParseCookie(resp);
            if (!token) {
                msgProgress.forceSet(std::string(trc("DataStorage", "Вход не выполнен")));
                return;
            }
            AddCookie(*token);
            // Another player's deal is none of this one's: it is neither shown nor refreshed.
            if (playerID.get() != id)
                lastDeal.set(0);
            playerID.forceSet(id);
            secrets_.set(KeyUserAuthCookie, *token);
            settings_.setInt(KeyPlayerID, id);
            settings_.flush();
            if (loginExpired.get())
                loginExpired.set(false);
            msgProgress.forceSet(std::string(trc("DataStorage", "Вход выполнен")));
            CertsIsReady.forceSet(true);
        },
        [this](const HttpResponse& resp) {
            loginInFlight.forceSet(false);
            msgProgress.forceSet(std::string(trc("DataStorage", "Вход не выполнен")));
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

// The server no longer knows the held login: only the cookie goes, so the player logs in
// again with the same number and the rest (settings, held records) stays.
void DataStorage::dropExpiredLogin() {
    msgText.forceSet(std::string(trc("DataStorage", LoginExpiredText)));
    if (!IsUserAuthReady())
        return; // answers still in flight on the login already dropped
    cl_->resetCookies();
    secrets_.remove(KeyUserAuthCookie);
    log::error("The server ended the session: log in again");
    loginExpired.forceSet(true);
}

void DataStorage::Reset() {
    settings_.deleteAll();
    settings_.flush();
    secrets_.remove(KeyUserAuthCookie);
    cl_->resetCookies();
    ShowMessage("Reseted");
    systemServices().quit();
}

void DataStorage::ReportDone(const std::string& what) {
    msgProgress.forceSet(what);
}

void DataStorage::ShowMessage(const std::string& message) {
    msgAction.forceSet(
        std::make_shared<fb::ShowMessage>(message, "OK", [this] { msgAction.forceSet(nullptr); }));
}

} // namespace fb
