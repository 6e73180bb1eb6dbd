// The coroutine faults of GCC 12 that the code works around, each shown in a
// few lines (docs/architecture.md lists the rules). The counts say whether the
// compiler still has the fault: when a newer compiler passes the other branch,
// the rule can go.
#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include <coroutine>
#include <functional>

namespace {

#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
constexpr bool kGcc12 = true;
#else
constexpr bool kGcc12 = false;
#endif

// Counts how many of its objects were made and destroyed.
struct Counted {
    static inline int made = 0;
    static inline int destroyed = 0;
    int value = 1;
    Counted() { ++made; }
    explicit Counted(int v) : value(v) { ++made; }
    Counted(const Counted& other) : value(other.value) { ++made; }
    Counted(Counted&& other) noexcept : value(other.value) { ++made; }
    ~Counted() { ++destroyed; }
    static void Reset() { made = destroyed = 0; }
};

// Suspends until the test resumes the parked coroutine, so every awaited call
// below really crosses a suspension.
std::coroutine_handle<> parked;
struct Park {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { parked = handle; }
    void await_resume() const noexcept {}
};

template <typename T>
T Drive(QCoro::Task<T> task) {
    T result{};
    bool done = false;
    auto outer = [](QCoro::Task<T> inner, T* out, bool* finished) -> QCoro::Task<void> {
        *out = co_await std::move(inner);
        *finished = true;
    }(std::move(task), &result, &done);
    while (parked) std::exchange(parked, {}).resume();
    EXPECT_TRUE(done);
    return result;
}

struct Aggregate {
    Counted counted;
    int extra;
};

struct NotAggregate {
    NotAggregate(Counted c, int e) : counted(std::move(c)), extra(e) {}
    Counted counted;
    int extra;
};

QCoro::Task<int> TakeAggregate(Aggregate a) {
    co_await Park{};
    co_return a.counted.value + a.extra;
}
QCoro::Task<int> TakeNotAggregate(NotAggregate a) {
    co_await Park{};
    co_return a.counted.value + a.extra;
}
QCoro::Task<int> TakeFunction(std::function<int()> f) {
    co_await Park{};
    co_return f();
}

QCoro::Task<int> AggregateInside() { co_return co_await TakeAggregate(Aggregate{Counted(2), 3}); }
QCoro::Task<int> AggregateBefore() {
    Aggregate a{Counted(2), 3};
    co_return co_await TakeAggregate(std::move(a));
}
QCoro::Task<int> NotAggregateInside() { co_return co_await TakeNotAggregate(NotAggregate(Counted(2), 3)); }
QCoro::Task<int> ClosureInside() {
    Counted captured(4);
    co_return co_await TakeFunction([captured] { return captured.value; });
}
QCoro::Task<int> ClosureBefore() {
    Counted captured(4);
    std::function<int()> f = [captured] { return captured.value; };
    co_return co_await TakeFunction(std::move(f));
}

// Rule: no aggregate temporary (a closure is one) inside a co_await
// expression; GCC 12 destroys it twice. Make it in a statement of its own.
TEST(CoroutineRules, AggregateTemporaryInsideCoAwaitIsDestroyedTwiceByGcc12) {
    struct Case {
        const char* name;
        QCoro::Task<int> (*run)();
        int result;
        bool faulty;
    };
    for (const Case& c : {Case{"aggregate inside", AggregateInside, 5, kGcc12},
                          Case{"aggregate before", AggregateBefore, 5, false},
                          Case{"non-aggregate inside", NotAggregateInside, 5, false},
                          Case{"closure inside", ClosureInside, 4, kGcc12},
                          Case{"closure before", ClosureBefore, 4, false}}) {
        Counted::Reset();
        EXPECT_EQ(Drive(c.run()), c.result) << c.name;
        EXPECT_EQ(Counted::destroyed - Counted::made, c.faulty ? 1 : 0) << c.name;
    }
}

int remaining = 0;
QCoro::Task<bool> More() {
    co_await Park{};
    co_return remaining-- > 0;
}

int rounds = 0;
QCoro::Task<int> AwaitInWhileCondition() {
    while (co_await More()) ++rounds;
    co_return 0;
}
QCoro::Task<int> AwaitInIfCondition() {
    if (co_await More()) ++rounds;
    co_return 0;
}
QCoro::Task<int> AwaitIntoLocal() {
    for (;;) {
        const bool more = co_await More();
        if (!more) break;
        ++rounds;
    }
    co_return 0;
}

void RunLoop(QCoro::Task<int> (*run)()) {
    remaining = 3;
    rounds = 0;
    Drive(run());
}

// Rule: no co_await as the condition of an if, while, for or do; take the
// value into a local first. GCC 12 resumes a destroyed frame there (the
// program dies when the awaited call ends after a suspension).
TEST(CoroutineRulesDeathTest, CoAwaitAsAConditionCrashesWithGcc12) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    RunLoop(AwaitIntoLocal);
    EXPECT_EQ(rounds, 3);
    for (auto* run : {AwaitInWhileCondition, AwaitInIfCondition}) {
        if (kGcc12) {
            EXPECT_DEATH(RunLoop(run), "");
        } else {
            RunLoop(run);
            EXPECT_GE(rounds, 1);
        }
    }
}

// Rule: no braced list inside a co_await expression; GCC 12 refuses to
// compile it. The file is compiled by a test of its own (see CMakeLists.txt).

} // namespace
