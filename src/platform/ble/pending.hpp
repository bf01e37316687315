#pragma once

// What one Bluetooth link waits for: reads and writes with response sent to the device and not
// answered yet. Qt's service tells which characteristic was read or written, but not which
// request failed; this keeps the matching in one plain place. Nothing here runs a callback: a
// match hands it back, and the caller posts it, so no callback runs inside a call of ours.

#include "platform/ble/ble.hpp"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fb::ble {

struct PendingRead {
    std::string characteristic;
    ReadFunc done;
    ReadFailedFunc failed;
};

struct PendingWrite {
    std::string service;
    std::string characteristic;
    std::function<void()> done;
};

class PendingRequests {
public:
    void addRead(PendingRead r) { reads_.push_back(std::move(r)); }
    void addWrite(PendingWrite w) { writes_.push_back(std::move(w)); }

    // The oldest read of that characteristic; none when none waits.
    std::optional<PendingRead> takeRead(const std::string& characteristic);
    // A read failed: reads are answered in order, so the oldest.
    std::optional<PendingRead> takeOldestRead();
    // The done of the oldest write to that characteristic of that service; empty when none.
    std::function<void()> takeWritten(const std::string& service,
                                      const std::string& characteristic);
    // A write of that service failed (the service does not say which): the oldest is dropped,
    // its done never runs.
    void writeFailed(const std::string& service);
    // The link ended: every waiting read fails with `error`, and no write's done runs. The
    // failures come back as calls for the caller to post.
    std::vector<std::function<void()>> end(const std::string& error);

    std::size_t reads() const { return reads_.size(); }
    std::size_t writes() const { return writes_.size(); }

private:
    std::deque<PendingRead> reads_;
    std::deque<PendingWrite> writes_;
};

} // namespace fb::ble
