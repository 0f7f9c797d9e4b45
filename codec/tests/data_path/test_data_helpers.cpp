#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "codec/tests/test_data.h"

extern const char nbx_codec_test_data[];  // written by the build (nbx_build_path)

namespace codec_test {

std::filesystem::path TestDataPath(const char* name) {
    std::string folder = nbx_codec_test_data;
    // A Windows program finds the build machine's root on drive Z:.
    if (std::filesystem::path::preferred_separator == '\\' && !folder.empty() && folder[0] == '/')
        folder = "Z:" + folder;
    return std::filesystem::path(folder) / name;
}

std::vector<u8> ReadTestData(const char* name) {
    std::ifstream in(TestDataPath(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing test data " << TestDataPath(name).string();
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace codec_test
