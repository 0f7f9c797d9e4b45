/*
 * Drives the movie file player over movies built in memory whose frames are stamped with their own
 * number, so a test can tell which frames were decoded, in what order, and which picture is on
 * show. The writer lays out the records, OpenMovie hands them to a player, and Advance, Seek and
 * StartSound move it. The decoder's log, cleared before a step, tells what that step decoded.
 * Outside lossless movies the player decodes a reference frame ahead of the one it shows, and the
 * expected lists include it.
 */
#include "media/movie_file_player.h"

#include <gtest/gtest.h>

#include <climits>
#include <numeric>

#include "graphics/object/image_object.h"
#include "media/tests/stamped_movie.h"
#include "pixel/image_buffer.h"
#include "testing/memory_file.h"

namespace {

using media_test::PixelStamp;
using media_test::StampedMovieHeader;
using media_test::StampedMoviePlayer;
using media_test::StampedMovieWriter;
using TAVIK::ZGLMovieFilePlayer;

constexpr u32 kLossless = 0x03020000;

// The writer is needed only during the call, so a temporary such as SoundMovie() may be passed.
bool OpenMovie(StampedMoviePlayer& player, const StampedMovieWriter& writer) {
    return player.Open(new nbx_test::MemoryFile(writer.Bytes()), true) == 0;
}

// `to` is excluded: Range(20, 27) ends at 26. `from` must not exceed `to`, or the unsigned size
// wraps.
std::vector<u32> Range(u32 from, u32 to) {
    std::vector<u32> out(to - from);
    std::iota(out.begin(), out.end(), from);
    return out;
}

// Plays the movie frame by frame and lists what was shown.
std::vector<u32> PresentAll(StampedMoviePlayer& player, std::vector<u32>* stamps) {
    // Opening already shows frame 0, so a movie of five frames takes four Advances.
    std::vector<u32> shown = {static_cast<u32>(player.GetCurrentFrame())};
    stamps->push_back(player.ShownStamp());
    for (u32 i = 1; i < player.GetTotalFrames(); ++i) {
        EXPECT_EQ(0, player.Advance(0));
        shown.push_back(static_cast<u32>(player.GetCurrentFrame()));
        stamps->push_back(player.ShownStamp());
    }
    return shown;
}

struct OrderCase {
    const char* kinds;
    u32 transformation;
    std::vector<u32> decodeOrder;
};

TEST(MovieFilePlayer, DecodesReferenceFramesBeforeTheBidirectionalOnesAndShowsFileOrder) {
    // In IBBP, B1 and B2 need the P behind them, so frame 3 is decoded second while the shown
    // order stays 0, 1, 2, 3. Without B frames the two orders agree.
    const OrderCase cases[] = {
        {"IPBBP", 1, {0, 1, 4, 2, 3}},
        {"IBBP", 5, {0, 3, 1, 2}},
        {"IBBPBBPP", 1, {0, 3, 1, 2, 6, 4, 5, 7}},
        {"IPPP", 1, {0, 1, 2, 3}},
        {"IPPPIPP", kLossless, {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.kinds);
        StampedMovieHeader header;
        header.transformation = c.transformation;
        StampedMovieWriter writer(header);
        writer.Frames(c.kinds);
        StampedMoviePlayer player;
        ASSERT_TRUE(OpenMovie(player, writer));
        std::vector<u32> stamps;
        const std::vector<u32> shown = PresentAll(player, &stamps);
        const u32 n = writer.FramesWritten();
        EXPECT_EQ(Range(0, n), shown);
        // The stamps are checked apart from the frame numbers: the number could be right while the
        // slot on show holds another picture.
        std::vector<u32> expectedStamps;
        for (u32 f = 0; f < n; ++f)
            expectedStamps.push_back(PixelStamp(f));
        EXPECT_EQ(expectedStamps, stamps);
        EXPECT_EQ(c.decodeOrder, player.DecodedFrames());
    }
}

TEST(MovieFilePlayer, LosslessMovieUsesOneSlotAndNeverSkips) {
    StampedMovieHeader header;
    header.transformation = kLossless;
    header.duration = 1000;
    StampedMovieWriter writer(header);
    writer.Frames("IPPPPPPPPP");
    StampedMoviePlayer player;
    ASSERT_TRUE(OpenMovie(player, writer));
    // Lossless movies answer -1, which differs from the 0 of a movie with no B frame waiting.
    EXPECT_EQ(-1, player.GetPendingCount());
    EXPECT_EQ(0u, player.GetSlotFrame(0));
    for (u32 slot = 1; slot < ZGLMovieFilePlayer::kSlotCount; ++slot)
        EXPECT_EQ(ZGLMovieFilePlayer::kNoFrame, player.GetSlotFrame(slot));
    // At 100 ms a frame, 900 ms belongs to frame 9, yet nothing may be dropped: each P builds on
    // the picture before it.
    EXPECT_EQ(0, player.GetSkipCount(900));  // nine frames late
}

TEST(MovieFilePlayer, SkipCountDropsOnlyPendingBidirectionalFrames) {
    StampedMovieHeader header;
    header.duration = 1000;  // 100 ms a frame
    StampedMovieWriter writer(header);
    writer.Frames("IPBBBPBBBP");
    StampedMoviePlayer player;
    ASSERT_TRUE(OpenMovie(player, writer));
    ASSERT_EQ(0, player.Advance(0));  // P5 decoded, frame 1 shown, B2-B4 pending
    ASSERT_EQ(1u, player.GetCurrentFrame());
    ASSERT_EQ(3, player.GetPendingCount());
    // Frame 1 is on show. 250 ms lies in frame 2, the next one anyway, so nothing is dropped; 350
    // ms lies in frame 3, so B2 goes. From 450 ms on all three pending frames go, and even 5000 ms
    // gives no more, because the P behind them is not up for dropping.
    const struct {
        u64 elapsed;
        i32 skip;
    } table[] = {{0, 0}, {199, 0}, {250, 0}, {350, 1}, {450, 3}, {999, 3}, {5000, 3}};
    for (const auto& row : table)
        EXPECT_EQ(row.skip, player.GetSkipCount(row.elapsed)) << row.elapsed;

    player.image->log.clear();
    // One skip and one step lead from frame 1 to frame 3.
    ASSERT_EQ(0, player.Advance(static_cast<u32>(player.GetSkipCount(350))));
    EXPECT_EQ(3u, player.GetCurrentFrame());
    EXPECT_EQ(PixelStamp(3), player.ShownStamp());
    EXPECT_EQ(std::vector<u32>{3}, player.DecodedFrames());  // B2 dropped undecoded
}

TEST(MovieFilePlayer, ReferenceFramesSkippedByAdvanceAreStillDecoded) {
    StampedMovieHeader header;
    StampedMovieWriter writer(header);
    writer.Frames("IPPPPPIPPP");
    StampedMoviePlayer player;
    ASSERT_TRUE(OpenMovie(player, writer));
    player.image->log.clear();
    // The target is the current frame plus the skips plus one: 0 + 3 + 1 = 4. P5 is the frame
    // decoded ahead.
    ASSERT_EQ(0, player.Advance(3));  // skips P2 P3 P4, decodes P5
    EXPECT_EQ(4u, player.GetCurrentFrame());
    EXPECT_EQ(PixelStamp(4), player.ShownStamp());
    ASSERT_EQ(4u, player.image->log.size());
    // The flag is expected on all four decodes, the one ahead included.
    for (const auto& d : player.image->log)
        EXPECT_EQ(ZGLMovieFilePlayer::kFlagRebuild, d.flags & ZGLMovieFilePlayer::kFlagRebuild);
    EXPECT_EQ((std::vector<u32>{2, 3, 4, 5}), player.DecodedFrames());

    // A key frame among the skipped ones: decoding starts there.
    player.image->log.clear();
    ASSERT_EQ(0, player.Advance(2));  // skips I6 and P7, decodes P8
    EXPECT_EQ((std::vector<u32>{6, 7, 8}), player.DecodedFrames());
    EXPECT_EQ(7u, player.GetCurrentFrame());
}

TEST(MovieFilePlayer, SeeksForwardInsideTheKeyGroupAndJumpsThroughTheIndexOtherwise) {
    StampedMovieHeader header;
    header.keyFrameInterval = 10;
    header.duration = 4000;
    StampedMovieWriter writer(header);
    for (u32 f = 0; f < 40; ++f)
        writer.Frame(f % 10 == 0 ? 'I' : 'P');
    StampedMoviePlayer player;
    ASSERT_TRUE(OpenMovie(player, writer));
    // Leaves frame 4 decoded ahead, which is why the next seek can go on at 5.
    ASSERT_EQ(0, player.Seek(3));
    EXPECT_EQ(3u, player.GetCurrentFrame());

    player.image->log.clear();
    ASSERT_EQ(0, player.Seek(7));
    EXPECT_EQ(7u, player.GetCurrentFrame());
    EXPECT_EQ(PixelStamp(7), player.ShownStamp());
    EXPECT_EQ((std::vector<u32>{5, 6, 7, 8}), player.DecodedFrames());  // on from 4 already there

    // Frame 20 is already listed although decoding has reached only frame 8, so the seek to 25 can
    // jump there without reading through 9 to 19.
    const auto& index = player.GetKeyFrameIndex();
    ASSERT_GE(index.size(), 3u);
    EXPECT_EQ(20u, index[2].frame);
    player.image->log.clear();
    ASSERT_EQ(0, player.Seek(25));
    EXPECT_EQ(25u, player.GetCurrentFrame());
    EXPECT_EQ(PixelStamp(25), player.ShownStamp());
    // Decoding restarts at key frame 20 and ends with 26, one ahead of the target.
    EXPECT_EQ(Range(20, 27), player.DecodedFrames());

    // Backwards, to a key frame read long ago.
    player.image->log.clear();
    ASSERT_EQ(0, player.Seek(12));
    EXPECT_EQ(12u, player.GetCurrentFrame());
    EXPECT_EQ(PixelStamp(12), player.ShownStamp());
    EXPECT_EQ(Range(10, 14), player.DecodedFrames());
}

TEST(MovieFilePlayer, EndParksOnTheLastFrame) {
    // A header count of 0 leaves the end to the frames found: five frames park on 4. A count of 9
    // is believed although only five frames exist, so the position parks on 8.
    const struct {
        u32 frames;
        u32 headerCount;
        u64 parked;
    } table[] = {{5, 0, 4}, {5, 9, 8}, {0, 0, 0}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.frames);
        StampedMovieHeader header;
        header.frameCount = row.headerCount;
        StampedMovieWriter writer(header);
        writer.Frames(std::string(row.frames, 'P').replace(0, row.frames ? 1 : 0, "I"));
        StampedMoviePlayer player;
        ASSERT_TRUE(OpenMovie(player, writer));
        // Twelve steps run past the end in each row, and every further Advance must still answer
        // 0.
        for (int i = 0; i < 12; ++i)
            ASSERT_EQ(0, player.Advance(0));
        EXPECT_EQ(row.parked, player.GetCurrentFrame());
        ASSERT_EQ(0, player.Advance(1000000));  // skipping past the end is quick
        EXPECT_EQ(row.parked, player.GetCurrentFrame());
    }
}

TEST(MovieFilePlayer, PalettesReachEverySlotWithoutCountingAsFrames) {
    StampedMovieHeader header;
    header.bitsPerPixel = 8;
    header.format = formatRGB | formatFlagPalette;
    StampedMovieWriter writer(header);
    writer.Palette({0x11, 0x22, 0x33});
    writer.Frames("IP");
    writer.Palette({0x44, 0x55});
    writer.Frames("PP");
    StampedMoviePlayer player;
    // The stamping decoder writes only 32-bit pictures; 8-bit slots stay as
    // they are, which is all this test needs.
    ASSERT_TRUE(OpenMovie(player, writer));
    // Six records were written, but the two palettes are not counted.
    EXPECT_EQ(4u, player.GetMediaFile().fileHeader.frameCount);
    u32 palette[4] = {};
    ASSERT_NE(nullptr, player.GetCurrentImage());
    EXPECT_EQ(4, player.GetCurrentImage()->GetPaletteTable(palette, 4));
    EXPECT_EQ(0x33u, palette[2]);
    // The second palette lies between frames 1 and 2, so it has to be in force on frame 3,
    // whichever slot holds that picture.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(0, player.Advance(0));
    EXPECT_EQ(3u, player.GetCurrentFrame());
    EXPECT_EQ(4, player.GetCurrentImage()->GetPaletteTable(palette, 4));
    EXPECT_EQ(0x55u, palette[1]);
    EXPECT_EQ(0x33u, palette[2]);  // a shorter palette replaces its own entries
}

// 60 frames of 100 ms with a 100-sample block (1000 Hz) before each frame;
// every other block is a start point.
StampedMovieWriter SoundMovie() {
    StampedMovieHeader header;
    header.sound = true;
    header.duration = 6000;
    header.keyFrameInterval = 10;
    StampedMovieWriter writer(header);
    for (u32 f = 0; f < 60; ++f) {
        // Block f holds samples 100 * f to 100 * f + 99, the very 100 ms that frame f is on show.
        writer.Sound(100, f % 2 == 0);
        writer.Frame(f % 10 == 0 ? 'I' : 'P');
    }
    return writer;
}

TEST(MovieFilePlayer, SoundStartsAtTheFramesSampleFromTheEarlierStartPoint) {
    StampedMoviePlayer player;
    ASSERT_TRUE(OpenMovie(player, SoundMovie()));
    ASSERT_TRUE(player.HasSound());
    // Sample 300 opens block 3, which is no start point. Decoding has to begin with block 2, and
    // that block's 100 samples must not come out.
    ASSERT_EQ(0, player.Seek(3));
    ASSERT_TRUE(player.samples.empty());  // nothing streams before StartSound
    player.StartSound();
    ASSERT_FALSE(player.samples.empty());
    EXPECT_EQ(300u, player.samples.front());  // frame 3 at 300 ms; start point at 200
    while (player.GetCurrentFrame() + 1 < player.GetTotalFrames())
        ASSERT_EQ(0, player.Advance(0));
    // Each sample's value is its own position, so equality with 300 to 5999 proves that none is
    // missing, repeated or out of place. The values fit in 16 bits.
    std::vector<u16> expected(6000 - 300);
    std::iota(expected.begin(), expected.end(), u16{300});
    EXPECT_EQ(expected, player.samples);  // read-ahead carries on without a gap

    player.StopSound();
    player.samples.clear();
    // Frame 45 belongs to the key group from 40 and its block is odd, so the restart again needs
    // the start point one block earlier.
    ASSERT_EQ(0, player.Seek(45));  // outside the group, sound stays off
    EXPECT_TRUE(player.samples.empty());
    player.StartSound();
    ASSERT_FALSE(player.samples.empty());
    EXPECT_EQ(4500u, player.samples.front());
}

TEST(MovieFilePlayer, SoundIndexHoldsStartPointsOnly) {
    StampedMoviePlayer player;
    ASSERT_TRUE(OpenMovie(player, SoundMovie()));
    // Filled without StartSound having been called.
    const auto& index = player.GetSoundIndex();
    ASSERT_FALSE(index.empty());
    for (std::size_t i = 0; i < index.size(); ++i) {
        // Entry i stands for block 2 * i: entry 3 is at sample 600 with six frames before it.
        EXPECT_EQ(200u * i, index[i].sample);
        EXPECT_EQ(2u * i, index[i].frames);
    }
}

TEST(MovieFilePlayer, RefusesDamagedHeadersAndDeletesTheStreamItOwns) {
    struct Case {
        const char* name;
        void (*damage)(StampedMovieHeader&);
    };
    // Each entry spoils one property of a header that is otherwise the default. INT_MIN is tested
    // because its negation does not fit in an int, so taking the absolute height would overflow.
    const Case cases[] = {
        {"zero width", [](StampedMovieHeader& h) { h.width = 0; }},
        {"huge width", [](StampedMovieHeader& h) { h.width = 1 << 30; }},
        {"lowest height", [](StampedMovieHeader& h) { h.height = INT_MIN; }},
        {"too many pixels",
         [](StampedMovieHeader& h) {
             // Here the product is what counts: 16384 * 16384 is 268435456 pixels.
             h.width = 16384;
             h.height = 16384;
         }},
        {"odd depth", [](StampedMovieHeader& h) { h.bitsPerPixel = 7; }},
        {"no picture",
         [](StampedMovieHeader& h) {
             // Sound is turned on so that the movie still has a track; the missing picture alone
             // must be enough to refuse it.
             h.imageInfo = false;
             h.sound = true;
         }},
        {"newer version", [](StampedMovieHeader& h) { h.version = 0x00030000; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StampedMovieHeader header;
        c.damage(header);
        StampedMovieWriter writer(header);
        writer.Frames("IPP");
        auto* file = new nbx_test::MemoryFile(writer.Bytes());
        bool deleted = false;
        // Set before Open, since a refused stream is deleted by the time Open returns and `file`
        // then dangles.
        file->WatchDeletion(&deleted);
        StampedMoviePlayer player;
        EXPECT_NE(0, player.Open(file, true));
        EXPECT_TRUE(deleted);
        EXPECT_FALSE(player.IsOpen());
        EXPECT_EQ(nullptr, player.GetCurrentImage());
        // A player that failed to open must answer an error here too.
        EXPECT_NE(0, player.Advance(0));
    }
    // A stream of zeros has no header at all, unlike the cases above, which spoil a single field.
    StampedMoviePlayer player;
    EXPECT_NE(0, player.Open(new nbx_test::MemoryFile(std::vector<u8>(100, 0)), true));
}

TEST(MovieFilePlayer, RecordsOfOtherKindsAreSkipped) {
    StampedMovieHeader header;
    StampedMovieWriter writer(header);
    writer.Frame('I');
    // One read passes over 1024 of these records, so 76 are left for the next read before it
    // reaches frame 1.
    for (int i = 0; i < 1100; ++i)
        writer.Other("Unknown ", 1);
    writer.Frames("PP");
    StampedMoviePlayer player;
    ASSERT_TRUE(OpenMovie(player, writer));
    // One read gives up after 1024 of them; the next one reads on.
    ASSERT_EQ(0, player.Advance(0));
    ASSERT_EQ(0, player.Advance(0));
    // Frame numbers run on across the foreign records, which take none themselves.
    EXPECT_EQ((std::vector<u32>{0, 1, 2}), player.DecodedFrames());
    EXPECT_EQ(2u, player.GetCurrentFrame());
}

}  // namespace
