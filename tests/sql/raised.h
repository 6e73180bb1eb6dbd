#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>

namespace quillmar::test {

// The failure of type E that `run` raises; a test failure when it raises
// another or nothing.
template <typename E, typename F>
E Raised(F&& run) {
    try {
        run();
    } catch (const E& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "raised another failure: " << e.what();
        throw;
    }
    ADD_FAILURE() << "raised nothing";
    throw std::runtime_error("raised nothing");
}

} // namespace quillmar::test
