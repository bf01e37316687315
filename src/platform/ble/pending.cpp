/*
 * Keeps a link's unanswered reads and writes in sending order and matches answers to them, oldest
 * first. A match leaves its queue as it is handed back, so it is answered once. An answer without
 * a match gives an empty result instead of an error.
 */
#include "platform/ble/pending.hpp"

#include <algorithm>

namespace fb::ble {

std::optional<PendingRead> PendingRequests::takeRead(const std::string& characteristic) {
    auto it = std::find_if(reads_.begin(), reads_.end(), [&](const PendingRead& r) {
        return r.characteristic == characteristic;
    });
    if (it == reads_.end())
        return std::nullopt;
    PendingRead r = std::move(*it);
    reads_.erase(it);
    return r;
}

std::optional<PendingRead> PendingRequests::takeOldestRead() {
    if (reads_.empty())
        return std::nullopt;
    PendingRead r = std::move(reads_.front());
    reads_.pop_front();
    return r;
}

std::function<void()> PendingRequests::takeWritten(const std::string& service,
                                                   const std::string& characteristic) {
    auto it = std::find_if(writes_.begin(), writes_.end(), [&](const PendingWrite& w) {
        return w.service == service && w.characteristic == characteristic;
    });
    if (it == writes_.end())
        return {};
    // Moved out before the erase, which invalidates the iterator. The result is also empty for a
    // write that was added without a done.
    std::function<void()> done = std::move(it->done);
    writes_.erase(it);
    return done;
}

void PendingRequests::writeFailed(const std::string& service) {
    auto it = std::find_if(writes_.begin(), writes_.end(),
                           [&](const PendingWrite& w) { return w.service == service; });
    if (it != writes_.end())
        writes_.erase(it);
}

std::vector<std::function<void()>> PendingRequests::end(const std::string& error) {
    std::vector<std::function<void()>> calls;
    // Each call owns its handler and copies of the texts, since it runs after the queues are
    // cleared. Reads without a failure handler add no call.
    for (auto& r : reads_) {
        if (r.failed)
            calls.push_back(
                [failed = std::move(r.failed), c = r.characteristic, error] { failed(c, error); });
    }
    reads_.clear();
    writes_.clear();
    return calls;
}

} // namespace fb::ble
