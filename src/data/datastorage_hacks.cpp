// Hacking another character: its defence, what it holds, and the copy.

#include "data/datastorage.hpp"

#include "platform/log.hpp"

#include <memory>
#include <vector>

namespace fb {

namespace {

// Sends the three hack requests for a target character and passes each parsed answer to the
// caller's callback. Nothing is kept in the store, so a caller that needs a result later must hold
// it itself. This helper turns a parsed list into shared records, keeping their order; it moves
// them out of its own by-value list.
template <class T> std::vector<std::shared_ptr<T>> shared(std::vector<T> list) {
    std::vector<std::shared_ptr<T>> out;
    out.reserve(list.size());
    for (auto& r : list)
        out.push_back(std::make_shared<T>(std::move(r)));
    return out;
}

} // namespace

// The record passed to onDone lives only for that call; copy whatever is needed afterwards.
void DataStorage::HackLoadLevel(std::int32_t tgt, std::function<void(const HackDesc&)> onDone) {
    send("GET", {"hack", std::to_string(tgt)}, std::nullopt,
         [this, onDone = std::move(onDone)](const HttpResponse& resp) {
             log::info(resp.body);
             const auto h = json::parse<HackDesc>(resp.body, jsonSerializerSettings);
             if (onDone)
                 onDone(h);
         });
}

// The vector ends with the callback, but its records are shared pointers, so a copied pointer
// stays valid.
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

// All operations travel in one request as a JSON list. A refusal in the body still reaches onDone,
// which has to look at the answer.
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
