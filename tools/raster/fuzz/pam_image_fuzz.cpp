// The PAM reader on arbitrary bytes: it accepts or refuses, and what it
// accepts holds exactly width x height pixels and writes back readably.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/fuzz_check.h"
#include "tools/raster/pam_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<u8> bytes(data, data + size);
    raster_tool::PamPicture picture;
    std::string error;
    if (!raster_tool::ReadPam(bytes, picture, error)) {
        nbx_test::Check(!error.empty());
        return 0;
    }
    nbx_test::Check(picture.width >= 1 && picture.height >= 1);
    nbx_test::Check(picture.pixels.size() ==
                    static_cast<std::size_t>(picture.width) * picture.height);
    raster_tool::PamPicture back;
    nbx_test::Check(raster_tool::ReadPam(raster_tool::WritePam(picture), back, error));
    nbx_test::Check(back.pixels.size() == picture.pixels.size());
    return 0;
}
