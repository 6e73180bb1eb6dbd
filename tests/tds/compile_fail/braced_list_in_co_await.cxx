// GCC 12 refuses a braced list made inside a co_await expression ("array used
// as initializer"). The coroutine rules test compiles this file and expects
// GCC 12 to refuse it and other compilers to take it; build the list in a
// statement of its own and await afterwards.
#include <coroutine>
#include <exception>
#include <vector>

struct Task {
    struct promise_type {
        Task get_return_object() { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    bool await_ready() const noexcept { return true; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept {}
};

struct Item {
    int value;
};

Task Take(std::vector<Item>) { co_return; }

Task Caller() { co_await Take(std::vector<Item>{Item{1}, Item{2}}); }
