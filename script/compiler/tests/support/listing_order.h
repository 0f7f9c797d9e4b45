// Test support: whether the shapes (instructions, native names) appear in a
// listing in the given order, each after the end of the one before.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Pellion::Testing {

inline ::testing::AssertionResult InOrder(const std::string& listing,
                                          const std::vector<std::string>& shapes) {
    size_t at = 0;
    for (const std::string& shape : shapes) {
        at = listing.find(shape, at);
        if (at == std::string::npos)
            return ::testing::AssertionFailure() << shape << " missing (in order) in\n" << listing;
        at += shape.size();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace Pellion::Testing
