/*
 * Reads a named test data file whole, as bytes, from the directory the build names; a file that
 * cannot be opened records a test failure and gives an empty vector.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "model3d/tests/test_data.h"
#include "testing/build_tree.h"

extern const char nbx_model3d_test_data[];  // written by the build (nbx_build_path)

namespace model_test {

std::vector<u8> ReadTestData(const char* name) {
    const std::filesystem::path path = nbx_test::InBuildTree(nbx_model3d_test_data) / name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing test data " << path.string();
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace model_test
