#pragma once

// Observable values, maps, lists and signals.
//
// Delivery rules (the same for every type here):
//  1. Subscribing to an ObservableValue delivers its current value at once, before subscribe()
//     returns; after that the subscriber hears every notification made later.
//  2. Notifications are delivered one round at a time, to the subscribers in subscription order.
//     A notification raised from inside a callback (a set, add or replace on the same object)
//     takes effect on the data at once, but its round is delivered after the current round has
//     finished. So every subscriber hears the notifications in the order they were made and
//     never hears one twice.
//  3. A subscription added during a round does not hear that round, nor any round queued before
//     it subscribed (for a value it has just been handed the current value instead).
//  4. A disposed subscription hears nothing more, even later in a round that is in progress. A
//     callback may dispose its own subscription; the callback object stays alive until it
//     returns.
//  5. A callback that throws is reported through runGuarded's sink; the other subscribers are
//     still notified.
//
// Everything here is single-threaded: use each object from one thread only.

#include "common/handler_errors.hpp"
#include "common/subscription.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fb {

namespace detail {

template <class Event> class SubjectCore : public std::enable_shared_from_this<SubjectCore<Event>> {
public:
    using Fn = std::function<void(const Event&)>;
    struct Slot {
        Fn fn;
        std::uint64_t since = 0;
        bool alive = true;
    };

    std::uint64_t seq() const { return seq_; }

    std::shared_ptr<Slot> add(Fn fn) {
        auto slot = std::make_shared<Slot>();
        slot->fn = std::move(fn);
        slot->since = seq_;
        slots_.push_back(slot);
        return slot;
    }

    Subscription handle(const std::shared_ptr<Slot>& slot) {
        std::weak_ptr<SubjectCore> weakCore = this->shared_from_this();
        std::weak_ptr<Slot> weakSlot = slot;
        return Subscription([weakCore, weakSlot] {
            auto s = weakSlot.lock();
            if (!s)
                return;
            s->alive = false;
            if (auto core = weakCore.lock())
                core->remove(s.get());
        });
    }

    void publish(Event e) {
        const std::uint64_t s = ++seq_;
        pending_.emplace_back(std::move(e), s);
        if (delivering_)
            return;
        delivering_ = true;
        while (!pending_.empty()) {
            auto [event, eventSeq] = std::move(pending_.front());
            pending_.pop_front();
            const auto snapshot = slots_;
            for (const auto& slot : snapshot) {
                if (!slot->alive || slot->since >= eventSeq)
                    continue;
                try {
                    slot->fn(event);
                } catch (...) {
                    reportHandlerError("notification", std::current_exception());
                }
            }
        }
        delivering_ = false;
    }

    std::size_t subscriberCount() const { return slots_.size(); }

private:
    void remove(Slot* s) {
        for (auto it = slots_.begin(); it != slots_.end(); ++it) {
            if (it->get() == s) {
                slots_.erase(it);
                return;
            }
        }
    }

    std::vector<std::shared_ptr<Slot>> slots_;
    std::deque<std::pair<Event, std::uint64_t>> pending_;
    std::uint64_t seq_ = 0;
    bool delivering_ = false;
};

template <class T, class = void> struct IsEqualityComparable : std::false_type {};
template <class T>
struct IsEqualityComparable<
    T, std::void_t<decltype(std::declval<const T&>() == std::declval<const T&>())>>
    : std::true_type {};

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsSharedPtr : std::false_type {};
template <class T> struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

} // namespace detail

// A value is "present" when it is a non-empty optional or a non-null pointer.
template <class T> bool isPresent(const T& v) {
    if constexpr (detail::IsOptional<T>::value || detail::IsSharedPtr<T>::value ||
                  std::is_pointer_v<T>)
        return static_cast<bool>(v);
    else
        return true;
}

template <class T> class ObservableValue {
public:
    using Callback = std::function<void(const T&)>;

    ObservableValue() : value_{} {}
    explicit ObservableValue(T initial) : value_(std::move(initial)) {}
    ObservableValue(const ObservableValue&) = delete;
    ObservableValue& operator=(const ObservableValue&) = delete;

    const T& get() const { return value_; }
    const T& operator()() const { return value_; }

    // Sets the value; notifies unless the value is unchanged and force is false. Values without
    // an equality operator always notify.
    void set(T v, bool force = false) {
        if constexpr (detail::IsEqualityComparable<T>::value) {
            if (!force && value_ == v)
                return;
        }
        value_ = std::move(v);
        core_->publish(value_);
    }
    // Sets and notifies even when the value (or the very object) is unchanged.
    void forceSet(T v) { set(std::move(v), true); }

    [[nodiscard]] Subscription subscribe(Callback fn) {
        auto slot = core_->add(std::move(fn));
        auto handle = core_->handle(slot);
        const T current = value_;
        try {
            slot->fn(current);
        } catch (...) {
            reportHandlerError("notification", std::current_exception());
        }
        return handle;
    }
    [[nodiscard]] Subscription subscribeWhere(std::function<bool(const T&)> pred, Callback fn) {
        return subscribe([pred = std::move(pred), fn = std::move(fn)](const T& v) {
            if (pred(v))
                fn(v);
        });
    }
    // Only present values (non-null pointers, engaged optionals).
    [[nodiscard]] Subscription subscribePresent(Callback fn) {
        return subscribeWhere([](const T& v) { return isPresent(v); }, std::move(fn));
    }
    // Only true values.
    [[nodiscard]] Subscription subscribeTrue(Callback fn) {
        return subscribeWhere([](const T& v) { return static_cast<bool>(v); }, std::move(fn));
    }
    // Only values other than zero.
    [[nodiscard]] Subscription subscribeNonZero(Callback fn) {
        return subscribeWhere([](const T& v) { return v != T{}; }, std::move(fn));
    }

    std::size_t subscriberCount() const { return core_->subscriberCount(); }

private:
    T value_;
    std::shared_ptr<detail::SubjectCore<T>> core_ = std::make_shared<detail::SubjectCore<T>>();
};

// An event without a value.
class Signal {
public:
    struct Fired {};
    [[nodiscard]] Subscription subscribe(std::function<void()> fn) {
        return core_->handle(core_->add([fn = std::move(fn)](const Fired&) { fn(); }));
    }
    void fire() { core_->publish(Fired{}); }
    std::size_t subscriberCount() const { return core_->subscriberCount(); }

private:
    std::shared_ptr<detail::SubjectCore<Fired>> core_ =
        std::make_shared<detail::SubjectCore<Fired>>();
};

enum class ChangeKind { Add, Replace, Remove };

// A keyed map whose keys keep the order of their first insertion.
template <class K, class V> class ObservableMap {
public:
    struct Change {
        ChangeKind kind;
        K key;
        V value;
    };
    using Callback = std::function<void(const K&, const V&)>;

    ObservableMap() = default;
    ObservableMap(const ObservableMap&) = delete;
    ObservableMap& operator=(const ObservableMap&) = delete;

    // Writes key: a new key is an add, an existing one a replacement (even with the same value).
    void set(const K& key, V value) {
        auto it = values_.find(key);
        if (it == values_.end()) {
            values_.emplace(key, value);
            order_.push_back(key);
            core_->publish(Change{ChangeKind::Add, key, std::move(value)});
        } else {
            it->second = value;
            core_->publish(Change{ChangeKind::Replace, key, value});
            if (auto k = keyed_.find(key); k != keyed_.end()) {
                const auto core = k->second;
                core->publish(Change{ChangeKind::Replace, key, std::move(value)});
            }
        }
    }
    bool remove(const K& key) {
        auto it = values_.find(key);
        if (it == values_.end())
            return false;
        V old = std::move(it->second);
        values_.erase(it);
        for (auto o = order_.begin(); o != order_.end(); ++o) {
            if (*o == key) {
                order_.erase(o);
                break;
            }
        }
        core_->publish(Change{ChangeKind::Remove, key, std::move(old)});
        return true;
    }

    bool contains(const K& key) const { return values_.count(key) != 0; }
    // The held value, or nullptr.
    const V* find(const K& key) const {
        auto it = values_.find(key);
        return it == values_.end() ? nullptr : &it->second;
    }
    V* find(const K& key) {
        auto it = values_.find(key);
        return it == values_.end() ? nullptr : &it->second;
    }
    std::optional<V> tryGet(const K& key) const {
        if (auto p = find(key))
            return *p;
        return std::nullopt;
    }
    // Keys in first-insertion order (a copy, so callers may change the map while walking it).
    std::vector<K> keys() const { return order_; }
    std::size_t size() const { return values_.size(); }
    bool empty() const { return values_.empty(); }

    [[nodiscard]] Subscription subscribe(std::function<void(const Change&)> fn) {
        return core_->handle(core_->add(std::move(fn)));
    }
    [[nodiscard]] Subscription subscribeAdded(Callback fn) {
        return on(ChangeKind::Add, std::move(fn));
    }
    [[nodiscard]] Subscription subscribeReplaced(Callback fn) {
        return on(ChangeKind::Replace, std::move(fn));
    }
    [[nodiscard]] Subscription subscribeRemoved(Callback fn) {
        return on(ChangeKind::Remove, std::move(fn));
    }
    // The replacements of one key only. A write reaches just that key's subscribers, so many
    // subscribers of different keys cost nothing per write.
    [[nodiscard]] Subscription subscribeReplaced(const K& key, Callback fn) {
        auto& core = keyed_[key];
        if (!core)
            core = std::make_shared<detail::SubjectCore<Change>>();
        return core->handle(
            core->add([fn = std::move(fn)](const Change& c) { fn(c.key, c.value); }));
    }
    std::size_t subscriberCount() const {
        std::size_t n = core_->subscriberCount();
        for (const auto& [key, core] : keyed_)
            n += core->subscriberCount();
        return n;
    }

private:
    Subscription on(ChangeKind kind, Callback fn) {
        return subscribe([kind, fn = std::move(fn)](const Change& c) {
            if (c.kind == kind)
                fn(c.key, c.value);
        });
    }

    std::unordered_map<K, V> values_;
    std::vector<K> order_;
    std::shared_ptr<detail::SubjectCore<Change>> core_ =
        std::make_shared<detail::SubjectCore<Change>>();
    std::unordered_map<K, std::shared_ptr<detail::SubjectCore<Change>>> keyed_;
};

// A list that notifies appends and replacements of an index.
template <class T> class ObservableList {
public:
    struct Change {
        ChangeKind kind;
        std::size_t index;
        T value;
    };
    using Callback = std::function<void(std::size_t, const T&)>;

    ObservableList() = default;
    ObservableList(const ObservableList&) = delete;
    ObservableList& operator=(const ObservableList&) = delete;

    void add(T v) {
        items_.push_back(v);
        core_->publish(Change{ChangeKind::Add, items_.size() - 1, std::move(v)});
    }
    // Replaces the item at index i; out of range throws std::out_of_range.
    void replace(std::size_t i, T v) {
        items_.at(i) = v;
        core_->publish(Change{ChangeKind::Replace, i, std::move(v)});
    }
    const T& at(std::size_t i) const { return items_.at(i); }
    const T& operator[](std::size_t i) const { return items_.at(i); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    // A copy, so callers may change the list while walking it.
    std::vector<T> items() const { return items_; }

    [[nodiscard]] Subscription subscribe(std::function<void(const Change&)> fn) {
        return core_->handle(core_->add(std::move(fn)));
    }
    [[nodiscard]] Subscription subscribeAdded(Callback fn) {
        return on(ChangeKind::Add, std::move(fn));
    }
    [[nodiscard]] Subscription subscribeReplaced(Callback fn) {
        return on(ChangeKind::Replace, std::move(fn));
    }
    std::size_t subscriberCount() const { return core_->subscriberCount(); }

private:
    Subscription on(ChangeKind kind, Callback fn) {
        return subscribe([kind, fn = std::move(fn)](const Change& c) {
            if (c.kind == kind)
                fn(c.index, c.value);
        });
    }

    std::vector<T> items_;
    std::shared_ptr<detail::SubjectCore<Change>> core_ =
        std::make_shared<detail::SubjectCore<Change>>();
};

} // namespace fb
