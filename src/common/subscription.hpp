#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace fb {

// A handle on one subscription. Disposing it (or destroying the handle) ends the subscription:
// the callback is never called again, even when a notification round is in progress.
// Handles are move-only; an empty handle disposes nothing.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> disposer) : disposer_(std::move(disposer)) {}
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    Subscription(Subscription&& other) noexcept : disposer_(std::exchange(other.disposer_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            dispose();
            disposer_ = std::exchange(other.disposer_, {});
        }
        return *this;
    }
    ~Subscription() { dispose(); }

    void dispose() {
        if (auto d = std::exchange(disposer_, {}))
            d();
    }
    bool active() const { return static_cast<bool>(disposer_); }

private:
    std::function<void()> disposer_;
};

// Subscriptions disposed together, usually by the screen or state that made them.
class SubscriptionSet {
public:
    SubscriptionSet() = default;
    SubscriptionSet(const SubscriptionSet&) = delete;
    SubscriptionSet& operator=(const SubscriptionSet&) = delete;
    SubscriptionSet(SubscriptionSet&&) = default;
    SubscriptionSet& operator=(SubscriptionSet&&) = default;
    ~SubscriptionSet() { dispose(); }

    void add(Subscription s) { subs_.push_back(std::move(s)); }
    SubscriptionSet& operator+=(Subscription s) {
        add(std::move(s));
        return *this;
    }
    // Disposes every subscription and empties the set. A subscription added to the set by one of
    // the callbacks being disposed is disposed as well.
    void dispose() {
        while (!subs_.empty()) {
            auto taken = std::move(subs_);
            subs_.clear();
            for (auto& s : taken)
                s.dispose();
        }
    }
    std::size_t size() const { return subs_.size(); }
    bool empty() const { return subs_.empty(); }

private:
    std::vector<Subscription> subs_;
};

} // namespace fb
