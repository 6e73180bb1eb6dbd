#pragma once

#ifndef Q_MOC_RUN
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

// Coroutines that belong to an object (a view model, a command): stopped when
// the object goes and never resumed afterwards, so their bodies use `this`
// freely after every co_await without a guard.
namespace quillmar::desktop {

// The life of an object that starts coroutines of its own. End() (called at
// the latest by the destructor) stops the token and marks the life over; a
// coroutine of the owner that was suspended is then never resumed: its frame
// is destroyed where it would have gone on, and whoever awaited it sees
// OperationCanceledError.
class Lifetime {
public:
    struct State {
        bool alive = true;
        std::stop_source stop;
    };

    Lifetime() : state_(std::make_shared<State>()) {}
    ~Lifetime() { End(); }
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    void End() {
        if (!state_->alive) return;
        state_->alive = false;
        state_->stop.request_stop();
    }
    bool Ended() const { return !state_->alive; }
    // Stopped when the life ends.
    std::stop_token Token() const { return state_->stop.get_token(); }
    const std::shared_ptr<State>& Shared() const { return state_; }
    // `action` that does nothing once the life has ended: a callback at a
    // synchronous boundary (a posted action, a timer). Call it on the
    // owner's thread.
    template <typename F>
    auto Guard(F action) const {
        return [state = state_, action = std::move(action)](auto&&... arguments) {
            if (state->alive) action(std::forward<decltype(arguments)>(arguments)...);
        };
    }

private:
    std::shared_ptr<State> state_;
};

// An object whose member coroutines returning OwnedTask are tied to its life.
template <typename T>
concept LifetimeOwner = requires(const T& owner) {
    { owner.WorkLifetime() } -> std::same_as<const Lifetime&>;
};

template <typename T = void>
class OwnedTask;

namespace detail {

class OwnedPromiseBase;

// What an OwnedTask object shares with its coroutine's promise.
class OwnedTaskBase {
protected:
    friend class OwnedPromiseBase;
    friend void ResumeOrAbandon(std::coroutine_handle<> handle, OwnedPromiseBase* promise);

    std::coroutine_handle<> frame_;
    OwnedPromiseBase* promise_ = nullptr;
    // The owner went while the coroutine was suspended; its frame is gone.
    bool abandoned_ = false;
    // The result (or failure) was taken by an awaiter.
    bool consumed_ = false;
};

// Resumes a suspended coroutine whose owner still lives; otherwise destroys
// its frame and resumes whoever awaited it (who then sees a cancellation).
void ResumeOrAbandon(std::coroutine_handle<> handle, OwnedPromiseBase* promise);
// A failure of a task nobody awaits: a cancellation is dropped, anything
// else goes to the screen-error handler.
void ReportUnobserved(std::exception_ptr failure);
[[noreturn]] void ThrowAbandoned();

// A one-shot coroutine handed to an awaited operation in place of the owner's
// coroutine: when the operation resumes it, it checks the owner's life first.
struct Bounce {
    struct promise_type {
        Bounce get_return_object() noexcept { return Bounce{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_always initial_suspend() const noexcept { return {}; }
        std::suspend_never final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        void unhandled_exception() const noexcept { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};
Bounce MakeBounce(std::coroutine_handle<> target, OwnedPromiseBase* promise);

template <typename A>
decltype(auto) AwaiterOf(A&& awaitable) {
    if constexpr (requires { std::forward<A>(awaitable).operator co_await(); })
        return std::forward<A>(awaitable).operator co_await();
    else if constexpr (requires { operator co_await(std::forward<A>(awaitable)); })
        return operator co_await(std::forward<A>(awaitable));
    else
        // A temporary awaiter lives until the end of its co_await expression,
        // which spans the suspension: a reference to it is safe.
        return std::forward<A>(awaitable);
}

// Wraps every awaiter inside an owned coroutine.
template <typename Inner>
class Guarded {
    using Stored = std::conditional_t<std::is_reference_v<Inner>, std::remove_reference_t<Inner>&, Inner>;

public:
    Guarded(Inner&& inner, OwnedPromiseBase* promise, bool tied)
        : inner_(std::forward<Inner>(inner)), promise_(promise), tied_(tied) {}

    bool await_ready() { return inner_.await_ready(); }

    template <typename P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> self) {
        const std::coroutine_handle<> own = self;
        const std::coroutine_handle<> target = tied_ ? MakeBounce(own, promise_).handle : own;
        using Result = decltype(inner_.await_suspend(target));
        // Nothing of `this` is touched once the awaiter has the handle: it may
        // have resumed the coroutine already.
        if constexpr (std::is_void_v<Result>) {
            inner_.await_suspend(target);
            return std::noop_coroutine();
        } else if constexpr (std::is_same_v<Result, bool>) {
            if (inner_.await_suspend(target)) return std::noop_coroutine();
            if (target != own) target.destroy();
            return own;
        } else {
            return inner_.await_suspend(target);
        }
    }

    decltype(auto) await_resume() { return inner_.await_resume(); }

private:
    Stored inner_;
    OwnedPromiseBase* promise_;
    bool tied_;
};

class OwnedPromiseBase {
public:
    OwnedPromiseBase() = default;
    // A member coroutine of a lifetime owner (or a function whose first
    // parameter is one) is tied to the owner's life.
    template <typename Self, typename... Args>
        requires LifetimeOwner<std::remove_cvref_t<Self>>
    explicit OwnedPromiseBase(Self& self, Args&...) : life_(self.WorkLifetime().Shared()) {}

    std::suspend_never initial_suspend() const noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template <typename P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> self) noexcept {
            OwnedPromiseBase& promise = self.promise();
            const std::coroutine_handle<> next = promise.continuation_ ? promise.continuation_ : std::noop_coroutine();
            if (promise.holder_ == nullptr) {
                // Nobody holds the task: the coroutine frees itself.
                const std::exception_ptr failure = promise.exception_;
                self.destroy();
                if (failure) ReportUnobserved(failure);
            }
            return next;
        }
        void await_resume() const noexcept {}
    };
    FinalAwaiter final_suspend() const noexcept { return {}; }
    void unhandled_exception() noexcept { exception_ = std::current_exception(); }

    template <typename A>
    auto await_transform(A&& awaitable) {
        using Inner = decltype(AwaiterOf(std::forward<A>(awaitable)));
        return Guarded<Inner>(AwaiterOf(std::forward<A>(awaitable)), this, life_ != nullptr);
    }

    bool Alive() const { return !life_ || life_->alive; }

private:
    template <typename T>
    friend class quillmar::desktop::OwnedTask;
    friend void ResumeOrAbandon(std::coroutine_handle<> handle, OwnedPromiseBase* promise);

protected:
    std::shared_ptr<Lifetime::State> life_;
    std::coroutine_handle<> continuation_;
    std::exception_ptr exception_;
    // The task object holding this coroutine; none once it was dropped.
    OwnedTaskBase* holder_ = nullptr;
};

template <typename T>
class OwnedPromise : public OwnedPromiseBase {
public:
    using OwnedPromiseBase::OwnedPromiseBase;
    OwnedTask<T> get_return_object() noexcept;
    template <typename U>
    void return_value(U&& value) {
        value_.emplace(std::forward<U>(value));
    }
    std::optional<T> value_;
};

template <>
class OwnedPromise<void> : public OwnedPromiseBase {
public:
    using OwnedPromiseBase::OwnedPromiseBase;
    OwnedTask<void> get_return_object() noexcept;
    void return_void() const noexcept {}
};

} // namespace detail

// A coroutine that starts at once (like QCoro::Task) and, when it is a member
// of a LifetimeOwner, is tied to its owner's life: once the owner has gone it
// is never resumed. It can be awaited from any coroutine (an abandoned one
// raises OperationCanceledError there), or dropped: it then runs on by itself
// and a failure other than a cancellation goes to the screen-error handler.
template <typename T>
class OwnedTask : private detail::OwnedTaskBase {
public:
    using promise_type = detail::OwnedPromise<T>;

    explicit OwnedTask(std::coroutine_handle<promise_type> handle) noexcept {
        frame_ = handle;
        promise_ = &handle.promise();
        Promise().holder_ = this;
    }
    OwnedTask(OwnedTask&& other) noexcept { Take(other); }
    OwnedTask& operator=(OwnedTask&& other) noexcept {
        if (this != &other) {
            Release();
            Take(other);
        }
        return *this;
    }
    OwnedTask(const OwnedTask&) = delete;
    OwnedTask& operator=(const OwnedTask&) = delete;
    ~OwnedTask() { Release(); }

    bool IsDone() const { return !frame_ || frame_.done(); }

    class Awaiter {
    public:
        explicit Awaiter(OwnedTask* task) : task_(task) {}
        bool await_ready() const noexcept { return task_->IsDone(); }
        void await_suspend(std::coroutine_handle<> awaiting) noexcept { task_->Promise().continuation_ = awaiting; }
        T await_resume() { return task_->TakeResult(); }

    private:
        OwnedTask* task_;
    };
    Awaiter operator co_await() && noexcept { return Awaiter(this); }
    Awaiter operator co_await() & noexcept { return Awaiter(this); }

private:
    promise_type& Promise() const { return *static_cast<promise_type*>(promise_); }

    T TakeResult() {
        consumed_ = true;
        if (abandoned_ || !frame_) detail::ThrowAbandoned();
        promise_type& promise = Promise();
        if (promise.exception_) std::rethrow_exception(promise.exception_);
        if constexpr (!std::is_void_v<T>) return std::move(*promise.value_);
    }

    void Take(OwnedTask& other) noexcept {
        frame_ = std::exchange(other.frame_, nullptr);
        promise_ = std::exchange(other.promise_, nullptr);
        abandoned_ = other.abandoned_;
        consumed_ = other.consumed_;
        if (promise_ != nullptr) Promise().holder_ = this;
    }

    void Release() noexcept {
        if (!frame_) return;
        promise_type& promise = Promise();
        if (frame_.done()) {
            const std::exception_ptr failure = consumed_ ? nullptr : promise.exception_;
            frame_.destroy();
            if (failure) detail::ReportUnobserved(failure);
        } else {
            promise.holder_ = nullptr;
        }
        frame_ = nullptr;
        promise_ = nullptr;
    }
};

namespace detail {
template <typename T>
OwnedTask<T> OwnedPromise<T>::get_return_object() noexcept {
    return OwnedTask<T>(std::coroutine_handle<OwnedPromise<T>>::from_promise(*this));
}
inline OwnedTask<void> OwnedPromise<void>::get_return_object() noexcept {
    return OwnedTask<void>(std::coroutine_handle<OwnedPromise<void>>::from_promise(*this));
}
} // namespace detail

} // namespace quillmar::desktop
#endif // Q_MOC_RUN
