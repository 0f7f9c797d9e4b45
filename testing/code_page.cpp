/*
 * Reads the expected code page from the environment; text that is no number gives 0.
 */
#include "testing/code_page.h"

#include <cstdlib>

namespace nbx_testing {

unsigned ExpectedCodePage() {
    const char* expected = std::getenv("NBX_EXPECT_CODEPAGE");
    return expected ? static_cast<unsigned>(std::atoi(expected)) : 1252;
}

}  // namespace nbx_testing
