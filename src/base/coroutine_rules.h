#pragma once

#include <type_traits>

namespace quillmar {

// A callable that a helper may be handed from inside a co_await expression
// (co_await ListAsync<T>(session, command, [&](const Row& row) {...}, stop)):
// GCC 12 destroys a closure made there twice, which only a closure whose
// every capture is trivially destructible (pointers, references, numbers,
// plain structs of them) survives. The helpers that take callables so (the
// row readers and RunOn) ask for this, so that a capture by value of a
// string, a list or a shared pointer is refused when it is compiled rather
// than freed twice when it runs. What such a callable needs beyond that is
// made in a statement of its own before the co_await and captured by
// reference or pointer.
template <typename F>
concept ClosureSafeInCoAwait = std::is_trivially_destructible_v<std::remove_cvref_t<F>>;

} // namespace quillmar
