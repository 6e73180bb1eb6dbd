#pragma once

#include <optional>
#include <stop_token>

namespace quillmar::sql {

// A stop token that fires when either of two does: a request's own stop and
// the close of the session it runs on. The callbacks run on whatever thread
// asked for the stop, as a stop token's do.
class StopEither {
public:
    StopEither(const std::stop_token& first, const std::stop_token& second) {
        if (first.stop_requested() || second.stop_requested()) source_.request_stop();
        if (first.stop_possible()) first_.emplace(first, Pass{&source_});
        if (second.stop_possible()) second_.emplace(second, Pass{&source_});
    }
    StopEither(const StopEither&) = delete;
    StopEither& operator=(const StopEither&) = delete;

    std::stop_token Token() const { return source_.get_token(); }

private:
    struct Pass {
        std::stop_source* source;
        void operator()() const noexcept { source->request_stop(); }
    };
    std::stop_source source_;
    // Unregistered before the source goes (members end in reverse order).
    std::optional<std::stop_callback<Pass>> first_;
    std::optional<std::stop_callback<Pass>> second_;
};

} // namespace quillmar::sql
