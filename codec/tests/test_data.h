// Small archives kept beside the tests (codec/tests/data): inputs that once
// made a reader or the archiver misbehave, kept as regression cases.
#pragma once

#include <filesystem>
#include <vector>

#include "base/types.h"

namespace codec_test {

// The file's path, in the form the running program opens (under wine the
// source tree is reached through drive Z:).
std::filesystem::path TestDataPath(const char* name);
// The file's bytes; a missing file fails the running test.
std::vector<u8> ReadTestData(const char* name);

}  // namespace codec_test
