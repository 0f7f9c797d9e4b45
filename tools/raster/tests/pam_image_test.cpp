// PAM pictures: written and read back, and the reader's refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/raster/pam_image.h"

namespace {

using raster_tool::PamPicture;

// Nothing is put between the header and the samples, so the header must bring its own last line
// end.
std::vector<u8> Bytes(const std::string& header, std::size_t samples, u8 value = 7) {
    std::vector<u8> b(header.begin(), header.end());
    b.insert(b.end(), samples, value);
    return b;
}

TEST(PamImage, PicturesComeBackAsWritten) {
    for (bool alpha : {false, true}) {
        PamPicture p;
        p.width = 3;
        p.height = 2;
        p.alpha = alpha;
        p.pixels = {0xFF010203, 0xFF040506, 0xFF070809, 0xFF0A0B0C, 0xFF0D0E0F, 0xFF101112};
        // Only the round with alpha has a pixel that is not opaque; the other expects FF back in
        // every pixel.
        if (alpha)
            p.pixels[4] = 0x800D0E0F;
        PamPicture back;
        std::string error;
        ASSERT_TRUE(raster_tool::ReadPam(raster_tool::WritePam(p), back, error)) << error;
        EXPECT_EQ(back.width, 3);
        EXPECT_EQ(back.height, 2);
        EXPECT_EQ(back.alpha, alpha);
        EXPECT_EQ(back.pixels, p.pixels);
    }
}

TEST(PamImage, GreyAndCommentsAreRead) {
    PamPicture p;
    std::string error;
    ASSERT_TRUE(raster_tool::ReadPam(
        Bytes(
            "P7\n# a comment\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n",
            2, 0x40),
        p, error))
        << error;
    // The one grey sample goes to red, green and blue with full alpha: 0x40 becomes 0xFF404040.
    EXPECT_EQ(p.pixels, (std::vector<u32>{0xFF404040, 0xFF404040}));
}

TEST(PamImage, BadFilesAreRefused) {
    // Several cases carry the right number of samples, so that a short file cannot be what gets
    // them refused: 2 x 2 pixels of DEPTH 3 take 12 bytes, of DEPTH 2 take 8, and two-byte samples
    // take 24. The case with 11 bytes is one short on purpose.
    const std::vector<std::vector<u8>> cases = {
        Bytes("P6\n2 2 255\n", 12),
        Bytes("P7\nWIDTH 2\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\n", 12),
        Bytes("P7\nWIDTH 2\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nENDHDR\n", 11),
        Bytes("P7\nWIDTH 2\nHEIGHT 2\nDEPTH 3\nMAXVAL 65535\nENDHDR\n", 24),
        Bytes("P7\nWIDTH 2\nHEIGHT 2\nDEPTH 2\nMAXVAL 255\nENDHDR\n", 8),
        Bytes("P7\nWIDTH 0\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nENDHDR\n", 0),
        Bytes("P7\nWIDTH 99999\nHEIGHT 99999\nDEPTH 4\nMAXVAL 255\nENDHDR\n", 16),
        Bytes("P7\nWIDTH -3\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nENDHDR\n", 16),
        Bytes("P7\nWIDTH 2\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nSIZE 4\nENDHDR\n", 12),
        Bytes("P7\nWIDTH", 0),
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // Picture and message are new for each case, so a message left by an earlier refusal
        // cannot satisfy the check.
        PamPicture p;
        std::string error;
        EXPECT_FALSE(raster_tool::ReadPam(cases[i], p, error)) << "case " << i;
        EXPECT_FALSE(error.empty()) << "case " << i;
    }
}

}  // namespace
