/*
 * Keeps deals and their operations in the store and carries each deal from open to accepted or
 * failed. The from() readers turn a JSON body into a plain struct; the Deals methods then load the
 * row, check the caller's side and that the deal is still open, write, and answer with JSON. A
 * changed price or operation goes through termsChanged(), which clears both acceptances and notes
 * the time in termsAt_, and checkSeen() measures later accepts against it. Once update() finds
 * both acceptances set, execute() runs exchange() inside a savepoint and records the outcome.
 */
#include "server/deals.hpp"

#include "server/feature_changes.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace fb::server {

namespace {

// Stored in deals.status and sent to clients as plain numbers, so renumbering would misread
// existing rows; DemoPartner also compares the status with a literal 0.
constexpr int kDealCreated = 0, kDealFailed = 1, kDealAccepted = 2;
constexpr int kOpCopy = 0, kOpTrade = 1;

json operationJson(const DealOperation& o) {
    json j = {{"pk", o.pk},         {"type", o.type},           {"deal", o.deal},
              {"buyer", o.buyer},   {"operation", o.operation}, {"feature", o.feature},
              {"amount", o.amount}, {"resource", o.resource}};
    // The other side holds no record of the item: its name says what it is.
    if (!o.name.empty())
        j["name"] = o.name;
    return j;
}

} // namespace

NewDeal NewDeal::from(const json& body) {
    requireObject(body);
    NewDeal d;
    d.initiator = reqInt(body, "initiator");
    d.acceptor = reqInt(body, "acceptor");
    // A missing price means 0. Negative values pass: the sign tells exchange() which side pays.
    d.price = optInt(body, "price").value_or(0);
    return d;
}

namespace {

// A stamp as the server writes it, "2026-05-01T12:00:00.000000Z" (the fraction may be shorter
// or absent), in microseconds; none for anything else.
std::optional<std::int64_t> stampMicros(const std::string& s) {
    std::tm tm{};
    int used = 0;
    // %n is not counted in the result, hence 6 for six numbers. It stores how many characters were
    // read, and requiring 19 turns away shortened fields: "2026-5-01T12:00:00" has six numbers but
    // stops at 18.
    if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &used) != 6 ||
        used != 19)
        return std::nullopt;
    std::size_t i = 19;
    std::int64_t micros = 0;
    int digits = 0;
    if (i < s.size() && s[i] == '.') {
        // Digits past the sixth are counted but dropped, so ".1234567" gives 123456 without
        // rounding.
        for (++i; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i, ++digits)
            if (digits < 6)
                micros = micros * 10 + (s[i] - '0');
        if (digits == 0)
            return std::nullopt;
    }
    // Scales a short fraction up to microseconds: ".5" leaves micros at 5 with one digit, and five
    // more rounds make it 500000. With no fraction it stays 0.
    for (int d = std::min(digits, 6); d < 6; ++d)
        micros *= 10;
    // The "Z" must be the last character, so trailing text or another zone suffix is refused.
    if (i + 1 != s.size() || s[i] != 'Z')
        return std::nullopt;
    // struct tm counts years from 1900 and months from 0. timegm reads the fields as UTC, so the
    // result does not depend on the server's time zone.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return std::int64_t{timegm(&tm)} * 1000000 + micros;
}

} // namespace

DealChange DealChange::from(const json& body) {
    requireObject(body);
    DealChange c{optInt(body, "price"), optBool(body, "accept"), std::nullopt};
    if (!c.price && !c.accept)
        throw ApiError(400, "Нужно указать «price» или «accept»");
    // A malformed stamp is an error rather than being treated as absent, since an absent one makes
    // checkSeen() let the accept through.
    if (const auto seen = optString(body, "last_modified")) {
        c.seen = stampMicros(*seen);
        if (!c.seen)
            throw ApiError(400, "Поле «last_modified» должно быть отметкой времени сделки");
    }
    return c;
}

NewOperation NewOperation::from(const json& body) {
    requireObject(body);
    NewOperation o;
    o.deal = reqInt(body, "deal");
    // Missing fields become 0, which later code reads as "not given": resource 0 leads offered()
    // to look at feature, and buyer 0 has to match the counterparty like any other value.
    o.buyer = optInt(body, "buyer").value_or(0);
    o.feature = optInt(body, "feature").value_or(0);
    o.amount = optInt(body, "amount").value_or(0);
    o.resource = optInt(body, "resource").value_or(0);
    // The value is checked but not kept: offered() decides between copy and trade from the item's
    // type, whatever the body asked for.
    if (auto op = optString(body, "operation"); op && *op != "Trade" && *op != "Copy")
        throw ApiError(400, "Поле «operation» должно быть \"Trade\" или \"Copy\"");
    return o;
}

// With the map empty, a stamped accept has to be at least as new as the deal's last_modified until
// its terms change again.
void Deals::forget() {
    termsAt_.clear();
}

OperationChange OperationChange::from(const json& body) {
    requireObject(body);
    return {optInt(body, "amount")};
}

// ---- reading ----

DealRow Deals::load(int pk) {
    Stmt s = store_.db.query("SELECT pk, initiator, acceptor, price, initiator_accepted, "
                             "acceptor_accepted, status, last_modified FROM deals WHERE pk = ?",
                             pk);
    if (!s.step())
        throw ApiError(404, Text("Сделка %1 не найдена").arg(pk));
    // Filled by position: the column order in the SELECT must match the order of DealRow's fields.
    return {s.i32(0), s.i32(1), s.i32(2), s.i32(3), s.b(4), s.b(5), s.i32(6), s.i64(7)};
}

// An unknown deal gives 404 from load() before the caller's side is looked at; an outsider to an
// existing one gets 403.
DealRow Deals::partyDeal(int caller, int pk) {
    DealRow d = load(pk);
    if (d.initiator != caller && d.acceptor != caller)
        throw ApiError(403, Text("Вы не участвуете в сделке %1").arg(pk));
    return d;
}

DealRow Deals::openPartyDeal(int caller, int pk) {
    DealRow d = partyDeal(caller, pk);
    if (d.status != kDealCreated)
        throw ApiError(400, Text("Сделка %1 уже завершена").arg(pk));
    return d;
}

// The one reading of deal_operations: every operation of a deal, or one by its key. An item's
// operation names the feature it offers; the feature's type names the item, wherever it is now.
namespace {
// The column name in where is spliced into the SQL text, so it must be a literal from this code;
// key is bound as a parameter. Rows come in pk order, which is also the order exchange() carries
// them out.
std::vector<DealOperation> selectOperations(Store& store, const char* where, int key) {
    Stmt s = store.db.query(
        std::string("SELECT o.pk, o.type, o.deal, o.buyer, o.operation, o.feature, o.amount, "
                    "o.resource, f.type FROM deal_operations o LEFT JOIN features f "
                    "ON o.resource != 0 AND f.pk = o.feature WHERE o.") +
            where + " = ? ORDER BY o.pk",
        key);
    std::vector<DealOperation> out;
    while (s.step()) {
        DealOperation o{s.i32(0), s.i32(1), s.i32(2), s.i32(3), s.text(4),
                        s.i32(5), s.i32(6), s.i32(7), {}};
        // For an amount, feature holds the key of a type, not of a feature row. Without the
        // resource test here and in the join, such a number could match an unrelated feature and
        // give the amount a wrong name.
        if (const WorldFeatureType* t = o.resource != 0 ? store.world.typeByPk(s.i32(8)) : nullptr)
            o.name = t->name;
        out.push_back(std::move(o));
    }
    return out;
}
} // namespace

std::vector<DealOperation> Deals::operationsOf(int deal) {
    return selectOperations(store_, "deal", deal);
}

DealOperation Deals::operation(int pk) {
    auto found = selectOperations(store_, "pk", pk);
    if (found.empty())
        throw ApiError(404, Text("Операция %1 не найдена").arg(pk));
    return found.front();
}

json Deals::toJson(const DealRow& d) {
    json ops = json::array();
    for (const auto& o : operationsOf(d.pk))
        ops.push_back(operationJson(o));
    return {{"pk", d.pk},
            {"initiator", d.initiator},
            {"acceptor", d.acceptor},
            {"price", d.price},
            {"operations", ops},
            {"initiator_accepted", d.initiatorAccepted},
            {"acceptor_accepted", d.acceptorAccepted},
            {"status", d.status},
            {"last_modified", iso(d.lastModified)}};
}

json Deals::list(int caller) {
    std::vector<int> pks;
    Stmt s = store_.db.query("SELECT pk FROM deals WHERE initiator = ? OR acceptor = ? ORDER BY pk",
                             caller, caller);
    // The keys are read to the end first; each deal then takes its own queries for the row and its
    // operations.
    while (s.step())
        pks.push_back(s.i32(0));
    json out = json::array();
    for (int pk : pks)
        out.push_back(toJson(load(pk)));
    return out;
}

json Deals::one(int caller, int pk) {
    return toJson(partyDeal(caller, pk));
}

// ---- terms ----

json Deals::create(int caller, const NewDeal& d) {
    if (d.initiator != caller)
        throw ApiError(403, "Сделку можно открыть только от своего персонажа");
    store_.requireCharacter(d.acceptor);
    if (d.acceptor == caller)
        throw ApiError(400, "Нельзя заключить сделку с самим собой");
    store_.db.run("INSERT INTO deals(initiator, acceptor, price, initiator_accepted, "
                  "acceptor_accepted, status, last_modified) VALUES(?,?,?,0,0,?,?)",
                  d.initiator, d.acceptor, d.price, kDealCreated, store_.tick());
    const int pk = static_cast<int>(store_.db.lastInsertId());
    store_.event(caller, "opened deal " + std::to_string(pk));
    return toJson(load(pk));
}

// Needed after every write that alters what is being agreed, or an acceptance given for the old
// terms would count for the new ones. The row and termsAt_ get the same tick, so a client that
// read this version passes checkSeen() exactly.
void Deals::termsChanged(int deal) {
    const std::int64_t at = store_.tick();
    store_.db.run("UPDATE deals SET initiator_accepted = 0, acceptor_accepted = 0, "
                  "last_modified = ? WHERE pk = ?",
                  at, deal);
    termsAt_[deal] = at;
}

void Deals::checkSeen(const DealRow& d, const DealChange& change) const {
    // Withdrawals, price changes without an accept and accepts without a stamp are not checked.
    if (!change.accept || !*change.accept || !change.seen || *change.seen >= d.lastModified)
        return;
    // Example: terms changed at 100 and the other side accepted at 150, so last_modified is 150. A
    // stamp of 120 passes because it is not before 100; a stamp of 90 is refused. With no entry in
    // the map, 120 would be refused too.
    const auto terms = termsAt_.find(d.pk);
    if (terms == termsAt_.end() || *change.seen < terms->second)
        throw ApiError(400, "Условия сделки изменились");
}

json Deals::update(int caller, int pk, const DealChange& change) {
    DealRow d = openPartyDeal(caller, pk);
    checkSeen(d, change);
    const std::string deal = "deal " + std::to_string(pk) + ": ";
    // Sending the current price again is no change and leaves both acceptances standing. The price
    // is handled before accept, so a body with both resets the two flags and then sets the
    // caller's own; the other side still has to accept the new price.
    if (change.price && *change.price != d.price) {
        store_.db.run("UPDATE deals SET price = ? WHERE pk = ?", *change.price, pk);
        termsChanged(pk);
        store_.event(caller, deal + "price",
                     {std::to_string(d.price), std::to_string(*change.price)});
    }
    if (change.accept) {
        // accept=false withdraws the caller's own acceptance.
        const bool initiator = caller == d.initiator;
        const bool was = initiator ? d.initiatorAccepted : d.acceptorAccepted;
        // Moves last_modified but leaves termsAt_ alone, because an acceptance does not alter the
        // terms.
        store_.db.run(std::string("UPDATE deals SET ") +
                          (initiator ? "initiator_accepted" : "acceptor_accepted") +
                          " = ?, last_modified = ? WHERE pk = ?",
                      *change.accept, store_.tick(), pk);
        if (was != *change.accept)
            store_.event(caller, deal + (*change.accept ? "accepts" : "takes back acceptance"));
    }
    // The row read at the start is stale by now; both flags must come from the store before
    // deciding to execute.
    d = load(pk);
    if (d.initiatorAccepted && d.acceptorAccepted)
        execute(d);
    return toJson(load(pk));
}

// Turns a request into the row to store, or refuses it. With resource 0, feature may be the key of
// an integer type, meaning an amount, or of one of the caller's own features, meaning an item; the
// type is tried first. Anything that is not an integer type falls through to the item lookup.
DealOperation Deals::offered(int caller, const NewOperation& op) {
    DealOperation out{0, kOpTrade, op.deal, op.buyer, "Trade", 0, op.amount, op.resource, {}};
    const WorldFeatureType* amountType =
        op.resource == 0 && op.feature != 0 ? store_.world.typeByPk(op.feature) : nullptr;
    if (amountType && amountType->integer) {
        if (!amountType->tradable)
            throw ApiError(400,
                           Text("Признаком %1 нельзя торговать").arg(quoted(amountType->name)));
        // Zero passes. Just the sign is checked at this point; the amount moves in exchange().
        if (op.amount < 0)
            throw ApiError(400, "Количество не может быть отрицательным");
        out.feature = op.feature;
        return out;
    }
    std::optional<Feature> f = op.resource != 0 ? features_.byResource(caller, op.resource)
                                                : features_.byPk(caller, op.feature);
    if (!f)
        throw ApiError(400, "У вас нет такого предмета");
    const auto& t = store_.type(f->type);
    if (!t.tradable)
        throw ApiError(400, Text("Признаком %1 нельзя торговать").arg(quoted(t.name)));
    // Reached when an integer feature is named by its resource or its own key; such types are
    // offered by type and amount.
    if (t.integer)
        throw ApiError(400, Text("%1 передаётся количеством, а не предметом").arg(quoted(t.name)));
    // Compares the resource of the feature found, not the one in the request, so an item named by
    // its feature key is also caught as a duplicate.
    if (store_.db.scalar("SELECT 1 FROM deal_operations WHERE deal = ? AND resource = ?", op.deal,
                         f->resource))
        throw ApiError(400, "Этот предмет уже есть в сделке");
    out.resource = f->resource;
    out.feature = f->pk;
    // An item goes whole, so an amount sent along with it is discarded.
    out.amount = 0;
    out.type = t.replicable ? kOpCopy : kOpTrade;
    out.operation = t.replicable ? "Copy" : "Trade";
    return out;
}

json Deals::addOperation(int caller, const NewOperation& op) {
    DealRow d = openPartyDeal(caller, op.deal);
    const int counterparty = caller == d.initiator ? d.acceptor : d.initiator;
    // Since the buyer must be the other side, the giver is the caller. Later code relies on this
    // to work out the giver from the buyer alone.
    if (op.buyer != counterparty)
        throw ApiError(400, "Получателем должна быть другая сторона сделки: предлагать можно "
                            "только своё");
    const DealOperation o = offered(caller, op);
    store_.db.run("INSERT INTO deal_operations(deal, type, buyer, operation, feature, amount, "
                  "resource) VALUES(?,?,?,?,?,?,?)",
                  o.deal, o.type, o.buyer, o.operation, o.feature, o.amount, o.resource);
    // Read straight after the INSERT, before later statements can add rows of their own and change
    // the last id.
    const int pk = static_cast<int>(store_.db.lastInsertId());
    termsChanged(op.deal);
    // Read back to get the new key and the item's name, which offered() leaves empty.
    const DealOperation made = operation(pk);
    logOperation(caller, "offers", made, {"", described(caller, made).value});
    return operationJson(made);
}

json Deals::updateOperation(int caller, int pk, const OperationChange& change) {
    const DealOperation o = operation(pk);
    openPartyDeal(caller, o.deal);
    // The caller is already known to be one of the two sides, so not being the buyer means being
    // the giver.
    if (o.buyer == caller)
        throw ApiError(403, "Изменять операцию может только тот, кто отдаёт");
    // An amount sent for an item, or one equal to the stored amount, is ignored: nothing is
    // written, the acceptances stay, and the operation is returned as it is.
    if (change.amount && o.resource == 0 && *change.amount != o.amount) {
        if (*change.amount < 0)
            throw ApiError(400, "Количество не может быть отрицательным");
        store_.db.run("UPDATE deal_operations SET amount = ? WHERE pk = ?", *change.amount, pk);
        termsChanged(o.deal);
        DealOperation changed = o;
        changed.amount = *change.amount;
        logOperation(caller, "changes", changed,
                     {described(caller, o).value, described(caller, changed).value});
    }
    return operationJson(operation(pk));
}

json Deals::removeOperation(int caller, int pk) {
    // Read before the DELETE, because the log entry and the answer both need it afterwards.
    const DealOperation o = operation(pk);
    openPartyDeal(caller, o.deal);
    if (o.buyer == caller)
        throw ApiError(403, "Убрать операцию может только тот, кто отдаёт");
    store_.db.run("DELETE FROM deal_operations WHERE pk = ?", pk);
    termsChanged(o.deal);
    logOperation(caller, "withdraws", o, {described(caller, o).value, ""});
    return operationJson(o);
}

Deals::Offer Deals::described(int giver, const DealOperation& o) {
    if (o.resource != 0) {
        const auto f = features_.byPk(giver, o.feature);
        const std::string name = "item " + std::to_string(o.resource);
        // If the giver no longer holds the feature, the bare name stands in for its text.
        return {name, f ? featureText(store_.world, *f) : name};
    }
    const WorldFeatureType* t = store_.world.typeByPk(o.feature);
    const std::string name =
        (t ? t->name : "feature " + std::to_string(o.feature)) + " " + std::to_string(o.amount);
    return {name, name};
}

// Gives rows such as "deal 4: offers Credits 7 (operation 12)". The caller must be the giver, as
// described() looks the item up among the caller's features.
void Deals::logOperation(int caller, const std::string& verb, const DealOperation& o,
                         const LoggedValues& values) {
    store_.event(caller,
                 "deal " + std::to_string(o.deal) + ": " + verb + " " + described(caller, o).name +
                     " (operation " + std::to_string(o.pk) + ")",
                 values);
}

// ---- the exchange ----

void Deals::exchange(const DealRow& d) {
    // Moves go one by one and a refusal throws midway, with earlier ones already written, so this
    // must run inside execute()'s savepoint. The stored type and operation are not consulted:
    // moveItem() is given just the feature and its new owner.
    for (const auto& op : operationsOf(d.pk)) {
        const int giver = op.buyer == d.initiator ? d.acceptor : d.initiator;
        if (op.resource != 0) {
            // The very feature that was offered, and still one that may change hands.
            auto f = features_.byResource(giver, op.resource);
            if (!f || f->pk != op.feature)
                throw MoveRefused{
                    Text("предмета с ресурсом %1 больше нет у владельца").arg(op.resource)};
            const WorldFeatureType* t = store_.world.typeByPk(f->type);
            if (!t || !t->tradable || t->integer)
                throw MoveRefused{Text("признаком %1 больше нельзя торговать")
                                      .arg(quoted(t ? t->name : std::to_string(f->type)))};
            features_.moveItem(*f, op.buyer);
        } else {
            // Checked again because the type was last looked at when the operation was added, and
            // the deal may have stayed open since.
            const WorldFeatureType* t = store_.world.typeByPk(op.feature);
            if (!t || !t->tradable || !t->integer)
                throw MoveRefused{Text("признаком %1 больше нельзя торговать").arg(op.feature)};
            features_.moveAmount(giver, op.buyer, op.feature, op.amount);
        }
    }
    const int credits = store_.world.creditsType;
    // A price of 50 moves 50 credits from initiator to acceptor, and -50 moves 50 the other way.
    // The price is widened to 64 bits before negation, as the lowest int has no positive
    // counterpart in 32 bits.
    if (d.price > 0)
        features_.moveAmount(d.initiator, d.acceptor, credits, d.price);
    else if (d.price < 0)
        features_.moveAmount(d.acceptor, d.initiator, credits, -static_cast<std::int64_t>(d.price));
}

void Deals::execute(DealRow& d) {
    // Everything moves or nothing does: a failed check rolls back to here and fails the deal.
    const auto before = featuresOf(features_, {d.initiator, d.acceptor});
    // Opened inside the larger operation so that a refused exchange can be undone while the deal's
    // failure is still recorded after it.
    Savepoint sp(store_.db, "deal_execution");
    std::string why;
    LoggedValues moved;
    // MoveRefused alone is turned into a failed deal; other exceptions pass on to the caller of
    // update().
    try {
        exchange(d);
        sp.release();
        moved =
            featureChanges(store_.world, before, featuresOf(features_, {d.initiator, d.acceptor}));
    } catch (const MoveRefused& r) {
        sp.rollback();
        why = r.why.ru();
    }
    const std::int64_t at = store_.tick();
    // An empty why stands for success, so a MoveRefused has to carry a non-empty text. The status
    // is written after the rollback, which would otherwise undo it.
    d.status = why.empty() ? kDealAccepted : kDealFailed;
    store_.db.run("UPDATE deals SET status = ?, last_modified = ? WHERE pk = ?", d.status, at,
                  d.pk);
    if (why.empty()) {
        store_.touchCharacter(d.initiator, at);
        store_.touchCharacter(d.acceptor, at);
    }
    // Logged under the initiator even when the acceptor's accept completed the deal. On failure
    // moved is empty and the reason is in the text.
    store_.event(d.initiator,
                 "deal " + std::to_string(d.pk) + (why.empty() ? " accepted" : " failed: " + why),
                 moved);
}

} // namespace fb::server
