/*
 * Checks how ConvertVideoFrame copies 24-bit rows into an image: their order, samples that are too
 * short, and input it must refuse. The pictures are 2 x 3, so a row has 6 bytes of pixels, or 8
 * with padding. Source bytes are derived from their row's position, so reading a pixel back
 * through Pixel shows which source row landed there.
 */
#include "media/directshow/video_frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/object/image_object.h"
#include "graphics/object/smart_image.h"

namespace {

using ZerovaGL::directshow::ConvertVideoFrame;
using ZerovaGL::directshow::VideoFrameFormat;

// The B, G, R bytes of the pixel at (x, y) of a 24-bit image.
u32 Pixel(ZerovaGL::ZGLImageObject& image, int x, int y) {
    ZGLImageBufferInfo info;
    const u8* pixels = image.LockBuffer(&info, ZerovaGL::ZGLImageObject::lockRead, nullptr);
    // The failure value has bits above the low 24, so it can never equal an expected pixel and a
    // failed lock fails the comparison.
    if (pixels == nullptr)
        return 0xDEADBEEF;
    const u8* p = pixels + static_cast<std::ptrdiff_t>(y) * info.pitchLine + 3 * x;
    const u32 value = p[0] | p[1] << 8 | p[2] << 16;
    NBX_IGNORE_STATUS(image.UnlockBuffer(ZerovaGL::ZGLImageObject::lockRead), "read only");
    return value;
}

// A 2 x 3 frame of 24-bit rows padded to 8 bytes: memory row r is all r+1.
std::vector<u8> Rows(std::size_t bytes) {
    std::vector<u8> data(bytes, 0);
    for (std::size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<u8>(i / 8 + 1);
    return data;
}

TEST(VideoFrame, RowOrderFollowsTheHeightsSign) {
    // A positive height means the rows are stored bottom-up: memory row 0, filled with 1, ends at
    // the bottom and row 2, filled with 3, at the top. A negative height keeps memory order.
    const struct {
        i32 height;
        u32 top;
        u32 bottom;
    } table[] = {{3, 0x030303, 0x010101}, {-3, 0x010101, 0x030303}};
    for (const auto& row : table) {
        ZerovaGL::ZGLSmartImage image;
        ASSERT_EQ(0, image.CreateImage(2, 3, 1, 24, 0, 1, 0));
        const std::vector<u8> data = Rows(24);
        ASSERT_EQ(0, ConvertVideoFrame(&image, VideoFrameFormat{2, row.height, 24}, data.data(),
                                       static_cast<i64>(data.size())));
        // The outer rows are read at x = 1 and the middle one at x = 0, so both columns are
        // covered.
        EXPECT_EQ(row.top, Pixel(image, 1, 0)) << row.height;
        EXPECT_EQ(0x020202u, Pixel(image, 0, 1)) << row.height;
        EXPECT_EQ(row.bottom, Pixel(image, 1, 2)) << row.height;
    }
}

TEST(VideoFrame, AShortSampleGivesOnlyItsWholeRows) {
    // These samples are too short for padded rows, and the expected values hold only when rows are
    // taken 6 bytes apart, not 8. Of 13 bytes, 0 to 5 hold 2, 6 to 11 hold 3, and byte 12 holds 4,
    // which must not show up in the picture.
    const struct {
        i64 length;
        i32 height;
        u32 rows[3];  // each row of the picture afterwards; 0xEEEEEE untouched
    } table[] = {
        {13, 3, {0xEEEEEE, 0x030303, 0x020202}},   // two rows of 6, bottom-up
        {13, -3, {0x020202, 0x030303, 0xEEEEEE}},  // top-down: the top two
        {5, 3, {0xEEEEEE, 0xEEEEEE, 0xEEEEEE}},    // not one whole row
    };
    for (const auto& row : table) {
        ZerovaGL::ZGLSmartImage image;
        ASSERT_EQ(0, image.CreateImage(2, 3, 1, 24, 0, 1, 0));
        ZGLImageBufferInfo info;
        u8* pixels = image.LockBuffer(&info, ZerovaGL::ZGLImageObject::lockWrite, nullptr);
        ASSERT_NE(nullptr, pixels);
        // Only the 6 pixel bytes of each row are marked, so a row that still reads 0xEEEEEE was
        // not written.
        for (int y = 0; y < 3; ++y)
            std::fill(pixels + y * info.pitchLine, pixels + y * info.pitchLine + 6, 0xEE);
        NBX_IGNORE_STATUS(image.UnlockBuffer(ZerovaGL::ZGLImageObject::lockWrite), "filled");
        // Exactly `length` bytes, so that reading past them is caught.
        std::vector<u8> data(static_cast<std::size_t>(row.length));
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<u8>(i / 6 + 2);
        const NBXError result =
            ConvertVideoFrame(&image, VideoFrameFormat{2, row.height, 24}, data.data(), row.length);
        // Less than one whole row is an error and leaves the picture as it was; a partial frame
        // with at least one row counts as success.
        EXPECT_EQ(row.length >= 6 ? 0 : 1, result) << row.length;
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(row.rows[y], Pixel(image, 0, y))
                << row.length << " " << row.height << " " << y;
    }
}

// Each call spoils one argument of a set that the row order test shows to be accepted, so the
// refusal can only come from that argument.
TEST(VideoFrame, RefusesWhatHasNoRows) {
    ZerovaGL::ZGLSmartImage image;
    ASSERT_EQ(0, image.CreateImage(2, 3, 1, 24, 0, 1, 0));
    const std::vector<u8> data = Rows(24);
    EXPECT_NE(0, ConvertVideoFrame(&image, VideoFrameFormat{2, 0, 24}, data.data(), 24));
    EXPECT_NE(0, ConvertVideoFrame(&image, VideoFrameFormat{0, 3, 24}, data.data(), 24));
    EXPECT_NE(0, ConvertVideoFrame(&image, VideoFrameFormat{2, 3, 24}, data.data(), 0));
    EXPECT_NE(0, ConvertVideoFrame(&image, VideoFrameFormat{2, 3, 24}, nullptr, 24));
    EXPECT_NE(0, ConvertVideoFrame(nullptr, VideoFrameFormat{2, 3, 24}, data.data(), 24));
}

}  // namespace
