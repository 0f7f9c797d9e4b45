// The decoding player with a decoder of frame indices on a device whose
// cursor the test moves: the choice of static or streaming playback, what
// reaches the output with and without loops, seeking, stopping and clones.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "media/audio_decoding_player.h"
#include "media/tests/fake_sound_device.h"
#include "media/tests/frame_index_decoder.h"
#include "testing/eventually.h"
#include "testing/memory_file.h"

namespace {

using media_test::FakeSoundBuffer;
using media_test::FakeSoundDeviceScope;
using media_test::FrameIndexFile;
using media_test::FrameIndexHeader;
using media_test::FrameIndexRegistration;
using Player = ZerovaGL::ZGLAudioDecodingPlayer;

// A stream whose length reads negative (unknown).
class NegativeLengthFile : public nbx_test::MemoryFile {
public:
    using MemoryFile::MemoryFile;
    // All 64 bits set are -1 once taken as signed. Everything else still comes from MemoryFile, so
    // the length is the one thing such a stream does not tell.
    u64 GetLength() override { return ~u64{0}; }
};

// The frame indices the first `frames` frames of the buffer name, from byte
// `offset` on (16-bit stereo).
std::vector<u64> FramesIn(FakeSoundBuffer* buffer, u32 offset, u32 frames) {
    // Two 16-bit samples make a frame of 4 bytes, so frame i of the copy begins at byte i * 4.
    const std::vector<u8> bytes = buffer->Read(offset, frames * 4);
    std::vector<u64> out;
    for (u32 i = 0; i < frames; ++i)
        out.push_back(media_test::FrameIndexOf(bytes.data() + i * 4));
    return out;
}

// The run an undisturbed stretch of sound must read as: Counting(20, 30) gives 20 to 49, with 50
// left out.
std::vector<u64> Counting(u64 from, u64 count) {
    std::vector<u64> out;
    for (u64 i = 0; i < count; ++i)
        out.push_back(from + i);
    return out;
}

// Each test gets its own fake device and decoder registration. The players are locals of the test
// bodies, so they are gone before either of these is taken down. A test reaches the buffer made
// last through device.device.last, and has to fetch it again after a call that may make another.
class DecodingPlayer : public ::testing::Test {
protected:
    FakeSoundDeviceScope device;
    FrameIndexRegistration registration;

    // Creates `player` on a stream of the file (owned by the player).
    NBXError CreateOn(Player& player, const FrameIndexHeader& header, u64 flags,
                      std::size_t size = 0, bool* deleted = nullptr) {
        // The `true` below passes the file on to the player, so no test deletes it. A `deleted`
        // flag, where one is given, has to live until the file is gone.
        auto* file = new nbx_test::MemoryFile(FrameIndexFile(header, size));
        file->WatchDeletion(deleted);
        return player.Create(file, true, flags);
    }
};

TEST_F(DecodingPlayer, ModeAndSizeChooseStaticOrStreaming) {
    constexpr std::size_t kLong = 5 * 1024 * 1024;
    struct Case {
        const char* what;
        u64 flags;
        u64 frames;
        std::size_t streamBytes;
        u64 mode;
        bool streamReleasedAtOnce;
    };
    // With flags 0 the decoded size decides first: 1048576 frames of 4 bytes are 4194304 bytes and
    // still static, one frame more is streamed. Then the length of the stream itself decides: a
    // short one plays from memory, the one of 5 MiB from the file. Flags 1, 3 and 4 fix the mode
    // even against the size, as 1500000 static frames and 10 streamed ones show, and 9 ends up
    // like 4.
    const Case cases[] = {
        {"4 MiB decoded", 0, 1048576, 0, Player::kStatic, true},
        {"one frame more", 0, 1048577, 0, Player::kStreamingFromMemory, true},
        {"long stream", 0, 1048577, kLong, Player::kStreamingFromFile, false},
        {"static whatever the size", 1, 1500000, 0, Player::kStatic, true},
        {"auto-static, too long", 2, 1048577, 0, Player::kStreamingFromMemory, true},
        {"from memory", 3, 10, 0, Player::kStreamingFromMemory, true},
        {"from the file", 4, 10, 0, Player::kStreamingFromFile, false},
        {"another value", 9, 10, 0, Player::kStreamingFromFile, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player player;
        bool deleted = false;
        FrameIndexHeader header;
        header.frames = c.frames;
        ASSERT_EQ(CreateOn(player, header, c.flags, c.streamBytes, &deleted), NBX_SUCCESS);
        EXPECT_EQ(player.GetMode(), c.mode);
        // A static sound and a stream held in memory no longer need the file once Create returns,
        // while streaming from the file keeps it until Close.
        EXPECT_EQ(deleted, c.streamReleasedAtOnce);
        EXPECT_EQ(player.GetTotalLength(), c.frames);
        EXPECT_EQ(player.GetSampleFrequency(), 44100u);
        player.Close();
        EXPECT_TRUE(deleted);
        EXPECT_EQ(player.GetMode(), Player::kClosed);
    }
    // Every player above was closed, so a decoder still counted here would be one that Create or
    // Close left behind.
    EXPECT_EQ(media_test::FrameIndexDecoder::live.load(), 0);
}

TEST_F(DecodingPlayer, StreamOfUnknownLengthIsCopiedOnlyUpToTheThreshold) {
    FrameIndexHeader header;
    // These frames decode to 8000000 bytes, too many for a static sound with flags 0, so the
    // choice left is between memory and file.
    header.frames = 2000000;
    for (const auto& [bytes, mode] :
         {std::pair<std::size_t, u64>{1000, Player::kStreamingFromMemory},
          std::pair<std::size_t, u64>{Player::kStaticThreshold + 1, Player::kStreamingFromFile}}) {
        Player player;
        auto* file = new NegativeLengthFile(FrameIndexFile(header, bytes));
        ASSERT_EQ(player.Create(file, true, 0), NBX_SUCCESS) << bytes;
        EXPECT_EQ(player.GetMode(), mode) << bytes;
    }
    // Not copied, and not seekable back to its start: refused.
    Player player;
    // The same bytes streamed from the file in the second case above, so the refusal to move is
    // all that turns success into failure here.
    auto* file = new NegativeLengthFile(FrameIndexFile(header, Player::kStaticThreshold + 1));
    file->SetSeeking(nbx_test::MemoryFile::Seeking::RefusesMoves);
    EXPECT_NE(player.Create(file, true, 0), NBX_SUCCESS);
    // Nothing decodes it.
    EXPECT_NE(player.Create(new nbx_test::MemoryFile(std::vector<u8>(100, 7)), true, 0),
              NBX_SUCCESS);
    // After two failed Creates the player must hold nothing it could start.
    EXPECT_NE(player.Play(0), NBX_SUCCESS);
}

TEST_F(DecodingPlayer, StaticSoundHoldsTheWholeSoundOrItsLoopRange) {
    Player player;
    FrameIndexHeader header;
    header.frames = 100;
    ASSERT_EQ(CreateOn(player, header, 0), NBX_SUCCESS);
    ASSERT_EQ(player.GetMode(), Player::kStatic);
    ASSERT_EQ(player.Play(0), NBX_SUCCESS);
    FakeSoundBuffer* buffer = device.device.last;
    ASSERT_NE(buffer, nullptr);
    // One guard frame lies ahead of the sound, so 100 frames take 101 * 4 = 404 bytes and frame 0
    // of the sound starts at byte 4.
    EXPECT_EQ(buffer->Size(), 101u * 4);
    EXPECT_EQ(FramesIn(buffer, 4, 100), Counting(0, 100));
    EXPECT_TRUE(player.IsPlaying());
    player.SeekPosition(30);
    // The guard frame shifts the cursor too: position 30 is frame 31 of the buffer, byte 124.
    EXPECT_EQ(buffer->Cursor(), 31u * 4);

    // A loop range changes the static buffer at once.
    EXPECT_EQ(player.SetLoop(true, 20, 50), NBX_SUCCESS);
    // Fetched again because the new range may have brought a new buffer. The end of a range is
    // exclusive: 20 to 50 holds the 30 frames 20 to 49, which with the guard frame make 31.
    buffer = device.device.last;
    EXPECT_EQ(buffer->Size(), 31u * 4);
    EXPECT_EQ(FramesIn(buffer, 4, 30), Counting(20, 30));
    ASSERT_EQ(player.Play(0), NBX_SUCCESS);
    EXPECT_TRUE(buffer->looping.load());
    // Ends past the data are cut to it.
    EXPECT_EQ(player.SetLoop(true, 90, 5000), NBX_SUCCESS);
    // The sound has 100 frames, so 90 to 5000 becomes 90 to 100: 10 frames, or 11 with the guard
    // frame.
    EXPECT_EQ(FramesIn(device.device.last, 4, 10), Counting(90, 10));
    EXPECT_EQ(device.device.last->Size(), 11u * 4);
}

// Flags 4 stream even this short sound, so the loop is made by what is written into the ring and
// not by a looping static buffer.
TEST_F(DecodingPlayer, StreamingLoopReturnsFromTheEndToTheStart) {
    Player player;
    FrameIndexHeader header;
    header.frames = 5000;
    ASSERT_EQ(CreateOn(player, header, 4), NBX_SUCCESS);
    EXPECT_EQ(player.SetLoop(true, 200, 1000), NBX_SUCCESS);
    ASSERT_EQ(player.Play(0), NBX_SUCCESS);
    // The pre-fill filled the ring: 0..999, then 200..999 again and again.
    FakeSoundBuffer* buffer = device.device.last;
    // The first pass starts at 0, not at the loop start. From then on a turn is 1000 - 200 = 800
    // frames long: frame 1000 holds 200, frame 1799 holds 999 and frame 1800 holds 200 again.
    const std::vector<u64> heard = FramesIn(buffer, 0, 5000);
    for (u64 i = 0; i < heard.size(); ++i)
        ASSERT_EQ(heard[i], i < 1000 ? i : 200 + (i - 1000) % 800) << "frame " << i;
    // Positions follow what is heard, within the loop range.
    struct Place {
        u32 frame;
        u64 position;
    };
    // Frame 999 is the last before the first return and 1000 the first after it. Frame 1900 is 900
    // past the end, one whole turn and 100 more, so position 300. Frame 16383 is the last one
    // pre-filled: 15383 % 800 = 183, so position 383.
    for (const Place& place : {Place{0, 0}, Place{500, 500}, Place{999, 999}, Place{1000, 200},
                               Place{1900, 300}, Place{16383, 200 + (16383 - 1000) % 800}}) {
        // The cursor counts bytes while positions count frames, hence the factor 4.
        buffer->MoveCursor(place.frame * 4);
        EXPECT_EQ(player.GetPosition(), place.position) << "frame " << place.frame;
    }
    player.Close();
}

TEST_F(DecodingPlayer, LoopStartComesFromTheOptionalInformation) {
    struct Case {
        u32 flags;
        u64 expectedStart;
        u64 expectedEnd;
    };
    // (The pre-fill fills the first half of the ring: 16384 frames.)
    for (const Case& c : {Case{1, 5000, 10000}, Case{0, 0, 10000}, Case{3, 5000, 7000}}) {
        Player player;
        FrameIndexHeader header;
        header.frames = 10000;
        header.infoFlags = c.flags;
        header.loopStart = 5000;
        header.loopEnd = 7000;
        ASSERT_EQ(CreateOn(player, header, 4), NBX_SUCCESS);
        EXPECT_EQ(player.GetOptionalInfo().m_nFlags, c.flags);
        // Two times -1 leaves the range to the file. Bit 0 of its flags brings in loopStart and
        // bit 1 loopEnd; an end that is not marked falls back to 0 or to the total length,
        // although the header holds 5000 and 7000 in every case.
        EXPECT_EQ(player.SetLoop(true, -1, -1), NBX_SUCCESS);
        ASSERT_EQ(player.Play(0), NBX_SUCCESS);
        const std::vector<u64> heard = FramesIn(device.device.last, 0, 16384);
        const u64 span = c.expectedEnd - c.expectedStart;
        for (u64 i = 0; i < heard.size(); ++i) {
            // With flags 3 the turn is 2000 frames, so frames 7000 and 9000 both hold 5000. With
            // flags 1 it is 5000 frames, and the last frame compared, 16383, holds 5000 + 6383 %
            // 5000 = 6383.
            const u64 expected =
                i < c.expectedEnd ? i : c.expectedStart + (i - c.expectedEnd) % span;
            ASSERT_EQ(heard[i], expected) << "flags " << c.flags << ", frame " << i;
        }
    }
}

TEST_F(DecodingPlayer, OptionalTextsAreThoseTheirFlagsMark) {
    using Info = ZerovaGL::ZGLMediaOptionalInfo;
    const std::u16string title = u"くもまどのキツネ", singer = u"Singer", composer = u"作曲者",
                         arranger = u"Arr.";
    struct Case {
        u32 flags;
        bool title, singer, composer, arranger;
    };
    // Each text flag is tried alone, then mixed with others. The last row sets bits 2 to 5 at
    // once, which marks all four texts.
    const Case cases[] = {
        {0, false, false, false, false},
        {Info::flagTitle, true, false, false, false},
        {Info::flagVocalPlayer, false, true, false, false},
        {Info::flagComposer, false, false, true, false},
        {Info::flagArranger, false, false, false, true},
        // Loop flags and an unknown bit leave the texts as they are and
        // stay in the flags.
        {Info::flagLoopStart | Info::flagTitle | Info::flagArranger | 0x40, true, false, false,
         true},
        {0x3C, true, true, true, true},
    };
    // The texts must come out the same whether the sound is decoded as a whole or streamed from
    // its file.
    for (const u64 mode : {Player::kModeOpenStatic, Player::kModeOpenDynamicRead}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", flags " << c.flags);
            FrameIndexHeader header;
            header.frames = 100;
            // The header gets all four texts in every case, so a text that reads empty below does
            // so for want of its flag.
            header.infoFlags = c.flags;
            header.loopStart = 10;
            header.texts[0] = title;
            header.texts[1] = singer;
            header.texts[2] = composer;
            header.texts[3] = arranger;
            Player player;
            ASSERT_EQ(CreateOn(player, header, mode), NBX_SUCCESS);
            std::unique_ptr<ZerovaGL::ZGLAudioPlayerInterface> clone(player.ClonePlayer());
            ASSERT_NE(clone, nullptr);
            // The clone is held to the same expectations as its source, so the optional
            // information has to be carried over by ClonePlayer.
            for (const Player* p : {&player, nbxCast<Player>(clone.get())}) {
                ASSERT_NE(p, nullptr);
                const Info& info = p->GetOptionalInfo();
                EXPECT_EQ(info.m_nFlags, c.flags);
                // The header's 10 shows up just where its flag is set; without it the field reads
                // 0.
                EXPECT_EQ(info.m_nLoopStart, (c.flags & Info::flagLoopStart) ? 10u : 0u);
                EXPECT_EQ(std::u16string(info.m_strTitle.GetText()), c.title ? title : u"");
                EXPECT_EQ(std::u16string(info.m_strPlayer.GetText()), c.singer ? singer : u"");
                EXPECT_EQ(std::u16string(info.m_strComposer.GetText()),
                          c.composer ? composer : u"");
                EXPECT_EQ(std::u16string(info.m_strArranger.GetText()),
                          c.arranger ? arranger : u"");
            }
        }
    }
    // A flagged text the file does not hold reads as empty.
    FrameIndexHeader header;
    header.frames = 100;
    header.infoFlags = 0x3C;
    header.texts[0] = u"";
    Player player;
    ASSERT_EQ(CreateOn(player, header, Player::kModeOpenStatic), NBX_SUCCESS);
    EXPECT_EQ(std::u16string(player.GetOptionalInfo().m_strTitle.GetText()), u"");
    EXPECT_EQ(player.GetOptionalInfo().m_nFlags, 0x3Cu);
}

TEST_F(DecodingPlayer, SeekAndStopChooseWherePlayStarts) {
    Player player;
    FrameIndexHeader header;
    header.frames = 100000;
    ASSERT_EQ(CreateOn(player, header, 4), NBX_SUCCESS);
    // Seeking before the first Play is remembered: the position reads back at once, and Play fills
    // the buffer from frame 30000.
    player.SeekPosition(30000);
    EXPECT_EQ(player.GetPosition(), 30000u);
    ASSERT_EQ(player.Play(0), NBX_SUCCESS);
    EXPECT_EQ(FramesIn(device.device.last, 0, 3), Counting(30000, 3));
    // 40 bytes are 10 frames, which count on from the frame playback began at.
    device.device.last->MoveCursor(40);
    EXPECT_EQ(player.GetPosition(), 30010u);
    ASSERT_EQ(player.Pause(), NBX_SUCCESS);
    EXPECT_TRUE(player.IsPaused());
    // Pausing a paused player and restarting a running one are errors, while a second Stop below
    // succeeds.
    EXPECT_NE(player.Pause(), NBX_SUCCESS);
    ASSERT_EQ(player.Restart(), NBX_SUCCESS);
    EXPECT_NE(player.Restart(), NBX_SUCCESS);
    EXPECT_EQ(player.Stop(), NBX_SUCCESS);
    EXPECT_EQ(player.Stop(), NBX_SUCCESS);
    // Stop goes back to the beginning and not to the place sought before, so the next Play starts
    // at frame 0.
    EXPECT_EQ(player.GetPosition(), 0u);
    ASSERT_EQ(player.Play(0), NBX_SUCCESS);
    EXPECT_EQ(FramesIn(device.device.last, 0, 3), Counting(0, 3));
}

TEST_F(DecodingPlayer, StreamStopsItselfWhenPlayedToTheEnd) {
    Player player;
    FrameIndexHeader header;
    header.frames = 100;
    ASSERT_EQ(CreateOn(player, header, 3), NBX_SUCCESS);
    ASSERT_EQ(player.Play(0), NBX_SUCCESS);
    EXPECT_TRUE(player.IsPlaying());
    std::vector<u64> expected = Counting(0, 100);
    expected.push_back(0);  // silence after the end
    EXPECT_EQ(FramesIn(device.device.last, 0, 101), expected);
    // Byte 400 is the first one after the sound. The player has to notice this by itself, some
    // time later, so the test waits for it instead of checking at once.
    device.device.last->MoveCursor(100 * 4);
    EXPECT_TRUE(
        nbx_test::Eventually([&] { return !player.IsPlaying() && player.GetPosition() == 0; }));
}

TEST_F(DecodingPlayer, ClonesPlayOnTheirOwn) {
    // One value for each mode: static, streaming from memory and streaming from the file.
    for (u64 flags : {u64{0}, u64{3}, u64{4}}) {
        SCOPED_TRACE(flags);
        Player player;
        FrameIndexHeader header;
        header.frames = flags == 0 ? 1000 : 50000;
        ASSERT_EQ(CreateOn(player, header, flags), NBX_SUCCESS);
        // The source is moved away from the start so that the check of the clone's first frames
        // shows it begins at 0 and does not take over the position.
        player.SeekPosition(700);
        const float half[2] = {0.5f, 0.5f};
        player.SetVolume(half, 2);
        std::unique_ptr<ZerovaGL::ZGLAudioPlayerInterface> clone(player.ClonePlayer());
        ASSERT_NE(clone, nullptr);
        auto* decodingClone = nbxCast<Player>(clone.get());
        ASSERT_NE(decodingClone, nullptr);
        EXPECT_EQ(decodingClone->GetMode(), player.GetMode());
        EXPECT_EQ(clone->GetTotalLength(), header.frames);
        ASSERT_EQ(clone->Play(0), NBX_SUCCESS);
        // Taken before the source plays, as that may put another buffer into `last`.
        FakeSoundBuffer* cloneBuffer = device.device.last;
        const u32 start = flags == 0 ? 4 : 0;  // after the guard frame
        EXPECT_EQ(FramesIn(cloneBuffer, start, 3), Counting(0, 3));
        ASSERT_EQ(player.Play(0), NBX_SUCCESS);
        // Whatever the two share has to outlive the source: its Close may neither stop the clone
        // nor disturb what the clone's buffer holds. Frame 999 is the last one of the static
        // sound.
        player.Close();
        EXPECT_TRUE(clone->IsPlaying());
        EXPECT_EQ(FramesIn(cloneBuffer, start + 4 * 999, 1), Counting(999, 1));
        clone->Close();
    }
}

}  // namespace
