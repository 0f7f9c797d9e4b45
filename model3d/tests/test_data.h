// Model and pose files kept beside the tests (model3d/tests/data): inputs
// that once made a reader misbehave, kept as regression cases.
#pragma once

#include <filesystem>
#include <vector>

#include "base/types.h"

namespace model_test {

// The file's bytes; a missing file fails the running test.
std::vector<u8> ReadTestData(const char* name);

}  // namespace model_test
