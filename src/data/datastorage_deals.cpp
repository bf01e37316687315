// Deals: the store holds each deal once, in `deals`, and alone decides which copy of a deal is
// newer. `lastDeal` names the deal on show by its key. A held record is never written into: a
// changed deal is a new record put in place of the held one.

#include "data/datastorage.hpp"

#include "platform/log.hpp"

#include <string>

namespace fb {

DealPtr DataStorage::HeldDeal(std::int32_t pk) const {
    const int i = GetDealIdx(pk);
    return i < 0 ? nullptr : deals[static_cast<std::size_t>(i)];
}

bool DataStorage::HeldIsNewer(const DealDesc& seen) const {
    const DealPtr held = HeldDeal(seen.pk);
    return held && seen.last_modified < held->last_modified;
}

int DataStorage::GetDealIdx(std::int32_t pk) const {
    for (std::size_t i = 0; i < deals.size(); ++i) {
        if (deals[i] && deals[i]->pk == pk)
            return static_cast<int>(i);
    }
    return -1;
}

bool DataStorage::takeIfNewer(std::size_t i, const DealPtr& d) {
    if (!(deals[i]->last_modified < d->last_modified))
        return false;
    deals.replace(i, d);
    return true;
}

void DataStorage::republishOnShow(std::int32_t pk) {
    if (pk != 0 && lastDeal.get() == pk)
        lastDeal.forceSet(pk);
}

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
             // A list answer may have brought this deal first: one entry per pk, and a copy
             // the list brought later than this answer stays.
             if (const int i = GetDealIdx(d->pk); i < 0)
                 deals.add(d);
             else if (const auto idx = static_cast<std::size_t>(i);
                      !(d->last_modified < deals[idx]->last_modified))
                 deals.replace(idx, d);
             const DealPtr held = HeldDeal(d->pk);
             lastDeal.forceSet(held->pk);
             log::info(resp.body);
             if (onDone)
                 onDone(held);
         });
}

namespace {

std::function<void(const HttpResponse&)> ignoringAnswer(DataStorage::Done onDone) {
    return [onDone = std::move(onDone)](const HttpResponse&) {
        if (onDone)
            onDone();
    };
}

} // namespace

void DataStorage::AddDealOperation(const DealOperationDesc& op, Done onDone, Done onFailed) {
    sendOperation("POST", {"character", "deal-operations"}, json::write(op, Form::Compact),
                  ignoringAnswer(std::move(onDone)), std::move(onFailed));
}

void DataStorage::AddDealOperation(const DealOperationDesc& op,
                                   std::function<void(const DealOperationDesc&)> onAdded,
                                   Done onFailed) {
    sendOperation(
        "POST", {"character", "deal-operations"}, json::write(op, Form::Compact),
        [this, onAdded = std::move(onAdded)](const HttpResponse& resp) {
            // The operation's key is what a later change of it needs; a server that answers
            // something else leaves it 0.
            DealOperationDesc made;
            try {
                made = json::parse<DealOperationDesc>(resp.body, jsonSerializerSettings);
            } catch (const ParseError&) {
                made = DealOperationDesc{};
            }
            if (onAdded)
                onAdded(made);
        },
        std::move(onFailed));
}

void DataStorage::UpdateDealOperation(const DealOperationDesc& op, Done onDone, Done onFailed) {
    sendOperation("PUT", {"character", "deal-operations", std::to_string(op.pk)},
                  json::write(op, Form::Compact), ignoringAnswer(std::move(onDone)),
                  std::move(onFailed));
}

void DataStorage::RemoveDealOperation(const DealOperationDesc& op, Done onDone, Done onFailed) {
    sendOperation("DELETE", {"character", "deal-operations", std::to_string(op.pk)},
                  json::write(op, Form::Full), ignoringAnswer(std::move(onDone)),
                  std::move(onFailed));
}

void DataStorage::sendOperation(const std::string& method, const std::vector<std::string>& path,
                                const std::string& body,
                                std::function<void(const HttpResponse&)> onDone, Done onFailed) {
    log::info(body);
    // The held deal learns of the change when it is read again.
    send(
        method, path, body,
        [onDone = std::move(onDone)](const HttpResponse& resp) {
            log::info(resp.body);
            onDone(resp);
        },
        failedThen(std::move(onFailed)));
}

void DataStorage::RequestDeals() {
    send("GET", {"character", "deals"}, std::nullopt, [this](const HttpResponse& resp) {
        log::info(resp.body);
        auto list = json::parseList<DealDesc>(resp.body, jsonSerializerSettings);
        for (auto& rec : list) {
            auto d = std::make_shared<DealDesc>(std::move(rec));
            if (const int i = GetDealIdx(d->pk); i < 0)
                deals.add(d);
            else
                takeIfNewer(static_cast<std::size_t>(i), d);
        }
    });
}

void DataStorage::priceAnswer(const HttpResponse& resp, std::int32_t sentFor) {
    const auto answer = json::parse<DealDesc>(resp.body, jsonSerializerSettings);
    // The answer belongs to the deal it was sent for, whichever deal is on show by now. Only
    // the price is taken: the acceptance flags and the status come with the next read.
    if (const int i = GetDealIdx(sentFor); i >= 0) {
        const auto idx = static_cast<std::size_t>(i);
        auto priced = std::make_shared<DealDesc>(*deals[idx]);
        priced->price = answer.price;
        deals.replace(idx, priced);
        republishOnShow(sentFor);
    }
    dealsUpdated.forceSet(true);
    log::info(resp.body);
}

void DataStorage::UpdateDealPrice(std::int32_t price, DealDone onDone, Done onFailed) {
    const std::int32_t pk = lastDeal.get();
    if (pk == 0)
        return;
    PriceUpdateRequest req;
    req.price = price;
    req.accept = false;
    send(
        "PUT", {"character", "deals", std::to_string(pk)}, json::write(req, Form::Full),
        [this, pk, onDone = std::move(onDone)](const HttpResponse& resp) {
            priceAnswer(resp, pk);
            if (onDone)
                onDone(HeldDeal(pk));
        },
        failedThen(std::move(onFailed)));
}

void DataStorage::DealAccept() {
    const std::int32_t pk = lastDeal.get();
    if (pk == 0)
        return;
    DealAcceptRequest req;
    req.accept = true;
    // The terms on show are what is accepted; without a held record the field is left out.
    if (const DealPtr shown = HeldDeal(pk))
        req.last_modified = shown->last_modified;
    send("PUT", {"character", "deals", std::to_string(pk)}, json::write(req, Form::Compact),
         [this, pk](const HttpResponse& resp) { priceAnswer(resp, pk); });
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
             if (!takeIfNewer(static_cast<std::size_t>(i), d)) {
                 log::info("Deal not updaed");
                 return;
             }
             republishOnShow(pk);
             dealsUpdated.forceSet(true);
             log::info(resp.body);
             if (onDone)
                 onDone(d);
         });
}

void DataStorage::RereadDeal(std::int32_t pk, DealPtr seen, std::function<void(bool)> onAnswer) {
    send("GET", {"character", "deals", std::to_string(pk)}, std::nullopt,
         [this, pk, seen = std::move(seen),
          onAnswer = std::move(onAnswer)](const HttpResponse& resp) {
             auto d = std::make_shared<DealDesc>(
                 json::parse<DealDesc>(resp.body, jsonSerializerSettings));
             log::info(resp.body);
             if (const int i = GetDealIdx(pk);
                 i >= 0 && takeIfNewer(static_cast<std::size_t>(i), d)) {
                 republishOnShow(pk);
                 dealsUpdated.forceSet(true);
             }
             if (onAnswer)
                 onAnswer(!seen || seen->last_modified < d->last_modified);
         });
}

} // namespace fb
