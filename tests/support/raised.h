#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>

namespace quillmar::test {

// The failure of type E that `run` raises. Nothing raised, or a failure of
// another type, fails the test.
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
    throw std::logic_error("raised nothing");
}

} // namespace quillmar::test
