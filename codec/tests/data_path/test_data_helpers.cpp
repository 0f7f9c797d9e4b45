/*
 * Locates test data inside the build tree and reads a named file whole as binary bytes. A missing
 * file is reported as a test failure, yet the caller still gets a vector, which is then empty.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "codec/tests/test_data.h"
#include "testing/build_tree.h"

extern const char nbx_codec_test_data[];  // written by the build (nbx_build_path)

namespace codec_test {

std::filesystem::path TestDataPath(const char* name) {
    return nbx_test::InBuildTree(nbx_codec_test_data) / name;
}

std::vector<u8> ReadTestData(const char* name) {
    std::ifstream in(TestDataPath(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing test data " << TestDataPath(name).string();
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace codec_test
