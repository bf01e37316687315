#pragma once

// Whether the object that queued a callback still exists when the callback runs. An object
// keeps a Liveness member; a callback captures its Token and checks it first. The token
// expires when the owner is destroyed (or calls end(), for an owner that stops before its
// destructor runs, such as a scene object being torn down).

#include <memory>

namespace fb {

class Liveness {
public:
    class Token {
    public:
        Token() = default;
        bool alive() const {
            const auto p = flag_.lock();
            return p && *p;
        }
        explicit operator bool() const { return alive(); }

    private:
        friend class Liveness;
        explicit Token(std::weak_ptr<bool> f) : flag_(std::move(f)) {}
        std::weak_ptr<bool> flag_;
    };

    Liveness() = default;
    // A copy is a new owner: callbacks of the original do not follow it.
    Liveness(const Liveness&) : Liveness() {}
    Liveness& operator=(const Liveness&) { return *this; }

    Token token() const { return Token(flag_); }
    void end() { *flag_ = false; }

private:
    std::shared_ptr<bool> flag_ = std::make_shared<bool>(true);
};

} // namespace fb
