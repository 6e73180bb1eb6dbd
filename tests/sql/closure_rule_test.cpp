// The helpers that take a callable made inside a co_await expression refuse,
// when compiled, one that GCC 12 would free twice: a closure holding a
// string, a list or a shared pointer by value. Pointers, references and
// numbers pass. These are compile-time checks: the program does not build
// when a helper takes what it should refuse.

#include "sql/io_threads.h"
#include "sql/sql_session.h"

#include <QString>

#include <functional>
#include <memory>
#include <stop_token>

namespace {

using namespace quillmar;
using namespace quillmar::sql;

QCoro::Task<int> Work(std::stop_token) { co_return 1; }

template <typename W>
constexpr bool kRunOnTakes = requires(W w) { RunOn<int>(static_cast<QObject*>(nullptr), w, std::stop_token()); };

template <typename R>
constexpr bool kListTakes = requires(ISqlSession& session, R read) {
    ListAsync<int>(session, SqlCommand(QString()), read, std::stop_token());
};

template <typename F>
constexpr bool kForEachTakes = requires(ISqlSession& session, F onRow) {
    ForEachRowAsync(session, SqlCommand(QString()), onRow, std::stop_token());
};

const QString text;
const auto shared = std::make_shared<int>(1);
int number = 0;

const auto holdsText = [text = text](std::stop_token) { return Work({}); };
const auto holdsShared = [shared = shared](std::stop_token) { return Work({}); };
const auto holdsReference = [&t = text](std::stop_token) { (void)t; return Work({}); };
const auto holdsNumber = [n = number](std::stop_token) { (void)n; return Work({}); };

static_assert(!kRunOnTakes<decltype(holdsText)>);
static_assert(!kRunOnTakes<decltype(holdsShared)>);
static_assert(kRunOnTakes<decltype(holdsReference)>);
static_assert(kRunOnTakes<decltype(holdsNumber)>);
static_assert(kRunOnTakes<decltype(&Work)>);
// A function made in a statement of its own is no closure temporary.
static_assert(kRunOnTakes<std::function<QCoro::Task<int>(std::stop_token)>>);

const auto readText = [text = text](const Row&) { return 1; };
const auto readPointer = [p = shared.get()](const Row&) { return *p; };
static_assert(!kListTakes<decltype(readText)>);
static_assert(kListTakes<decltype(readPointer)>);

const auto eachShared = [shared = shared](const Row&) {};
const auto eachReference = [&n = number](const Row&) { ++n; };
static_assert(!kForEachTakes<decltype(eachShared)>);
static_assert(kForEachTakes<decltype(eachReference)>);

} // namespace
