// Media players through their natives: a wrapper made with its player,
// creating on a file object's stream (a stream nothing plays is left where
// it was and the wrapper keeps no player), the audio natives answering for
// the media class, the script's notification listener called on pooled
// contexts, attached again after every open and kept over a save, the
// pointer checks and the `this` checks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "media/tests/stamped_movie.h"
#include "natives/file_object.h"
#include "natives/media_player_object.h"
#include "natives/native_declarations.h"
#include "natives/tests/native_call_fixture.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/memory/smart_buffer.h"
#include "testing/memory_file.h"
#include "vm/machine/native_tables.h"
#include "vm/tests/support/program.h"

namespace media_player_natives_test {
namespace {

using namespace ULCZerova2;

// A lossless engine movie of 30 frames in 1 s (4 x 2 pixels).
std::vector<u8> Movie() {
    media_test::StampedMovieHeader header;
    header.transformation = 0x03020000;
    header.format = 1;
    media_test::StampedMovieWriter writer(header);
    // Only frame 0 is written as 'I' and the other 29 as 'P', so the stream has a single frame of
    // the first kind, at its very start.
    for (u32 f = 0; f < 30; ++f)
        writer.Frame(f == 0 ? 'I' : 'P');
    return writer.Bytes();
}

// Methods 0 and 1 of an object in the module's global image run probe
// natives that record their arguments.
struct NotifyRecord {
    // The members are atomic because the script methods that lead to the probes need not run on
    // the thread that reads the record.
    std::atomic<int> frames{0};
    std::atomic<int> ends{0};
    std::atomic<u64> listener{0};
    std::atomic<u64> wrapper{0};
};
// Natives are plain function pointers and carry no state of their own, so what they see goes into
// this one global. It outlives each fixture, which is why the constructor clears the counts.
NotifyRecord notified;

// A null result tells the machine that the native succeeded; any other value would be the text of
// an error. The counter is raised before the arguments are stored, so listener and wrapper belong
// to the latest call of either probe.
const char16_t* FrameNative(Context*, const u64* args) {
    ++notified.frames;
    notified.listener = args[1];  // args[0] is the return address
    notified.wrapper = args[2];
    return nullptr;
}
const char16_t* EndNative(Context*, const u64* args) {
    ++notified.ends;
    notified.listener = args[1];
    notified.wrapper = args[2];
    return nullptr;
}
// The registered names use an underscore where the assembly source writes "::", since a script
// name such as NativesTest::Frame is looked up in its mangled form.
const StaticNative kProbes[] = {{u"NativesTest_Frame", FrameNative},
                                {u"NativesTest_End", EndNative}};

// A reference has the handle in its upper 32 bits and an offset in the lower 32. Offset 0 here is
// the label `object`, the first item of the global section, so anything placed before it in the
// source would break this constant.
constexpr u64 kListener = u64{0x04000000} << 32;  // module 0's global image

struct MediaFixture : Testing::NativeCallFixture {
    // gtest builds a new fixture for each test, so the counts start at 0 every time. Members are
    // initialised before this body, which means the program in q already exists when the probes
    // are registered.
    MediaFixture() {
        RegisterStaticNatives(kProbes, 2);
        notified.frames = 0;
        notified.ends = 0;
    }
    // The listener is laid out as a script object: its first word points to a method table, whose
    // word 0 is `frame` and word 1 is `end`. The order of the table decides which probe a
    // notification reaches, so swapping the two words would swap the counts.
    Testing::MachineProgram q{
        "frame: syscall NativesTest::Frame\n ret\n"
        "end:   syscall NativesTest::End\n ret\n"
        ".section global\n"
        "object: .u64 @global:table\n"
        "table:  .u64 @code:frame\n"
        "        .u64 @code:end\n"};
    // This reference is taken from q and must stay declared after it, because members are
    // initialised in the order of their declaration.
    Context& qc = q.Ctx();

    // Calls a native directly on q's context and returns what it left in the accumulator. Slots
    // that are not given read as 0, and at most eight arguments fit. A native that answers with a
    // message fails the expectation, so calls that should be refused fill their own slots instead.
    u64 Q(NativeFunction native, std::initializer_list<u64> args) {
        u64 slots[8] = {};
        std::copy(args.begin(), args.end(), slots);
        const char16_t* message = native(&qc, slots);
        EXPECT_EQ(message, nullptr);
        return qc.r[ULCZerova2Processor::kRegAcc];
    }
    u64 NewPlayer() { return q.vm->NewReference(ulc_new_object_ZerovaGL_MediaPlayer(&qc, 0), 0); }
    // The cast is unchecked, so the reference must name a media player object.
    MediaPlayerObject* Wrapper(u64 reference) {
        return static_cast<MediaPlayerObject*>(q.vm->GetObject(SlotHandle(reference)));
    }
    // Wraps the stream in a script file object. Nothing here releases the reference, and the first
    // test relies on that when it reads the position through its raw pointer after the native has
    // run.
    u64 FileOf(nbx_test::MemoryFile* file) {
        return q.vm->NewReference(new FileObject(SSystem::SString(u"m"), 0, file), 0);
    }
    // Who the player now tells of frames (and that listener again).
    ZerovaGL::ZGLMediaPlayerFrameNotification* Attached(u64 player) {
        // The setter answers the listener it replaces, so the current one is learned by swapping
        // in null and then putting it back. For a moment nobody is attached. A null result means
        // either no player or a player without a listener, so tests that need the difference check
        // GetMediaPlayer as well.
        ZerovaGL::ZGLMediaPlayer* media = Wrapper(player)->GetMediaPlayer();
        if (!media)
            return nullptr;
        ZerovaGL::ZGLMediaPlayerFrameNotification* listener =
            media->SetNotificationListener(nullptr);
        (void)media->SetNotificationListener(listener);
        return listener;
    }
};

TEST_F(MediaFixture, CreatePlaysEngineMoviesAndAStreamNothingPlaysIsLeftAlone) {
    ASSERT_TRUE(q.Ok()) << q.error;
    const u64 player = NewPlayer();
    ASSERT_NE(Wrapper(player)->GetMediaPlayer(), nullptr);  // made with the wrapper
    EXPECT_EQ(std::u16string(Wrapper(player)->GetScriptClassName()), u"ZerovaGL::MediaPlayer");

    // The position is moved off 0 first, so a stream that was merely rewound after the failed
    // attempt would show 0 instead of 9.
    auto* junk = new nbx_test::MemoryFile(std::vector<u8>(300, 'x'));
    ASSERT_EQ(junk->Seek(9, SSystem::kSeekBegin), 9u);
    EXPECT_NE(Q(ulc_nakedcall_ZerovaGL_AudioPlayer_Create, {player, FileOf(junk), 0}), 0u);
    EXPECT_EQ(junk->GetPosition(), 9u);
    // The player that came with the wrapper is gone too: a failed create does not fall back to the
    // earlier one.
    EXPECT_EQ(Wrapper(player)->GetMediaPlayer(), nullptr);
    // Without a player every picture native answers 1.
    const u64 size = q.NewBlock(8);
    const u64 rect = q.NewBlock(16);
    EXPECT_EQ(Q(ulc_nakedcall_ZerovaGL_MediaPlayer_GetVideoSize, {player, size}), 1u);
    EXPECT_EQ(Q(ulc_nakedcall_ZerovaGL_MediaPlayer_SetVideoView, {player, 0, rect, 0}), 1u);
    EXPECT_EQ(Q(ulc_nakedcall_ZerovaGL_MediaPlayer_DrawVideo, {player, 0, rect, 0, 0}), 1u);
    EXPECT_EQ(Q(ulc_nakedcall_ZerovaGL_AudioPlayer_Play, {player, 0}), 1u);

    // An engine movie opens on a new player; the audio natives answer.
    ASSERT_EQ(Q(ulc_nakedcall_ZerovaGL_AudioPlayer_Create,
                {player, FileOf(new nbx_test::MemoryFile(Movie())), 0}),
              0u);
    ASSERT_NE(Wrapper(player)->GetMediaPlayer(), nullptr);
    EXPECT_EQ(Wrapper(player)->GetMediaPlayer()->GetVolumeLine(), 2u);
    // The movie's 30 frames last 1 s, so a length of 1000 at a frequency of 1000 counts
    // thousandths of a second.
    EXPECT_EQ(Q(ulc_nakedcall_ZerovaGL_AudioPlayer_GetTotalLength, {player}), 1000u);
    EXPECT_EQ(Q(ulc_nakedcall_ZerovaGL_AudioPlayer_GetSampleFrequency, {player}), 1000u);
    // The fill pattern makes sure the 4 and the 2 were written by this call; an untouched field
    // would read 0xEEEEEEEE.
    std::memset(q.Host<u8>(size, 8), 0xEE, 8);
    ASSERT_EQ(Q(ulc_nakedcall_ZerovaGL_MediaPlayer_GetVideoSize, {player, size + 0}), 0u);
    u32 read[2];
    std::memcpy(read, q.Host<u8>(size, 8), 8);
    EXPECT_EQ(read[0], 4u);
    EXPECT_EQ(read[1], 2u);
    // No paint context: nothing is drawn, the answer is 1.
    EXPECT_EQ(Q(ulc_nakedcall_ZerovaGL_MediaPlayer_DrawVideo, {player, player, rect, 0, 0}), 1u);
    // A null rectangle is accepted once a player exists; the same native answered 1 above while
    // there was none.
    EXPECT_EQ(Q(ulc_nakedcall_ZerovaGL_MediaPlayer_SetVideoView, {player, 0, 0, 0}), 0u);

    // A clone is a media wrapper of its own with a player of its own.
    const u64 clone = Q(ulc_nakedcall_ZerovaGL_AudioPlayer_ClonePlayer, {player});
    // The answer is a new script reference in the accumulator. It has to be non-zero before it is
    // turned into a wrapper.
    ASSERT_NE(clone, 0u);
    ASSERT_NE(Wrapper(clone), nullptr);
    EXPECT_NE(Wrapper(clone)->GetMediaPlayer(), nullptr);
    EXPECT_NE(Wrapper(clone)->GetMediaPlayer(), Wrapper(player)->GetMediaPlayer());
    EXPECT_EQ(std::u16string(Wrapper(clone)->GetScriptClassName()), u"ZerovaGL::MediaPlayer");
    EXPECT_EQ(Q(ulc_nakedcall_ZerovaGL_AudioPlayer_Close, {player}), 0u);
}

TEST_F(MediaFixture, TheListenerHearsFramesAndEndsAndSurvivesOpensAndSaves) {
    ASSERT_TRUE(q.Ok()) << q.error;
    const u64 player = NewPlayer();
    MediaPlayerObject* wrapper = Wrapper(player);
    // Set before anything is open: the player gets it with the movie.
    EXPECT_EQ(Q(ulc_nakedcall_ZerovaGL_MediaPlayer_SetNotificationListener, {player, kListener}),
              0u);
    ASSERT_EQ(Q(ulc_nakedcall_ZerovaGL_AudioPlayer_Create,
                {player, FileOf(new nbx_test::MemoryFile(Movie())), 0}),
              0u);
    // The engine player is told about the wrapper, not about the script object. The wrapper keeps
    // the script reference and passes each notification on.
    EXPECT_EQ(Attached(player), wrapper);

    // The notifications are raised by hand, without playback. The counts are read right
    // afterwards, so each call must return only after the script method has run.
    wrapper->NotifyFrame(wrapper->GetMediaPlayer());
    wrapper->NotifyFrame(wrapper->GetMediaPlayer());
    wrapper->NotifyEnd(wrapper->GetMediaPlayer());
    EXPECT_EQ(notified.frames.load(), 2);
    EXPECT_EQ(notified.ends.load(), 1);
    EXPECT_EQ(notified.listener.load(), kListener);
    // The script method receives the wrapper's own reference as its argument after `this`, so it
    // can tell which player is calling.
    EXPECT_EQ(notified.wrapper.load(), player);

    // Saved after the volatile interface; a load attaches it again.
    SSystem::SSmartBuffer file;
    ASSERT_EQ(wrapper->Save(&file, q.vm, &qc), 0);
    std::vector<u8> saved = Testing::FileBytes(file);
    // Two 8-byte references make up the record: the volatile interface at offset 0 and the
    // listener at offset 8.
    ASSERT_EQ(saved.size(), 16u);
    u64 savedListener = 0;
    std::memcpy(&savedListener, saved.data() + 8, 8);
    EXPECT_EQ(savedListener, kListener);
    const u64 restored = NewPlayer();
    SSystem::SMemoryReferenceFile in;
    in.Open(saved.data(), 16);
    ASSERT_EQ(Wrapper(restored)->Load(&in, q.vm, &qc), 0);
    EXPECT_EQ(Wrapper(restored)->GetScriptListener(), kListener);
    // Loading restores only the script reference that is checked above; the attachment is checked
    // after a movie has been opened on the restored wrapper.
    ASSERT_EQ(Q(ulc_nakedcall_ZerovaGL_AudioPlayer_Create,
                {restored, FileOf(new nbx_test::MemoryFile(Movie())), 0}),
              0u);
    EXPECT_EQ(Attached(restored), Wrapper(restored));

    // 0 answers the previous reference and detaches: nothing is called.
    EXPECT_EQ(Q(ulc_nakedcall_ZerovaGL_MediaPlayer_SetNotificationListener, {player, 0}),
              kListener);
    EXPECT_EQ(Attached(player), nullptr);
    // The wrapper still has its player here, so the unchanged counts 2 and 1 are due to the
    // missing listener alone.
    wrapper->NotifyFrame(wrapper->GetMediaPlayer());
    wrapper->NotifyEnd(wrapper->GetMediaPlayer());
    EXPECT_EQ(notified.frames.load(), 2);
    EXPECT_EQ(notified.ends.load(), 1);
}

TEST_F(MediaFixture, PictureRecordsMustLieInScriptMemory) {
    ASSERT_TRUE(q.Ok()) << q.error;
    const u64 player = NewPlayer();
    ASSERT_EQ(Q(ulc_nakedcall_ZerovaGL_AudioPlayer_Create,
                {player, FileOf(new nbx_test::MemoryFile(Movie())), 0}),
              0u);
    // The size record takes 8 bytes and the rectangle 16, so these two blocks are each one byte
    // short of a record. The 15-byte block is still enough for the size.
    const u64 seven = q.NewBlock(7);
    const u64 fifteen = q.NewBlock(15);
    // Starting at offset 1 of 17 bytes leaves exactly 16, which shows that the bounds count from
    // the address and that no alignment is asked for.
    const u64 sixteen = q.NewBlock(17) + 1;  // exact and unaligned
    // Null is judged per native: GetVideoSize must have somewhere to write and refuses it, while
    // SetVideoView takes it as no rectangle.
    const struct {
        NativeFunction native;
        std::vector<u64> args;
        const char16_t* text;
    } cases[] = {
        {ulc_nakedcall_ZerovaGL_MediaPlayer_GetVideoSize,
         {player, seven},
         u"invalid pointer for sizeVideo at MediaPlayer::GetVideoSize"},
        {ulc_nakedcall_ZerovaGL_MediaPlayer_GetVideoSize,
         {player, 0},
         u"invalid pointer for sizeVideo at MediaPlayer::GetVideoSize"},
        {ulc_nakedcall_ZerovaGL_MediaPlayer_GetVideoSize, {player, fifteen}, u"(none)"},
        {ulc_nakedcall_ZerovaGL_MediaPlayer_SetVideoView,
         {player, 0, fifteen, 0},
         u"invalid pointer for rectVideo at MediaPlayer::SetVideoView"},
        {ulc_nakedcall_ZerovaGL_MediaPlayer_SetVideoView, {player, 0, sixteen, 0}, u"(none)"},
        {ulc_nakedcall_ZerovaGL_MediaPlayer_SetVideoView, {player, 0, 0, 0}, u"(none)"},
        {ulc_nakedcall_ZerovaGL_MediaPlayer_DrawVideo,
         {player, 0, fifteen, 0, 0},
         u"invalid pointer for rectDst at MediaPlayer::DrawVideo"},
        {ulc_nakedcall_ZerovaGL_MediaPlayer_DrawVideo, {player, 0, sixteen, 0, 0}, u"(none)"},
    };
    for (const auto& test : cases) {
        // The native is called without Q because a message is an expected outcome here. Only the
        // message is compared, so DrawVideo passes with "(none)" even though it has no paint
        // context to draw on.
        u64 slots[8] = {};
        std::copy(test.args.begin(), test.args.end(), slots);
        const char16_t* text = test.native(&qc, slots);
        EXPECT_EQ(text ? std::u16string(text) : u"(none)", test.text) << test.args[1];
    }
}

TEST_F(MediaFixture, ThisMustBeAMediaPlayer) {
    ASSERT_TRUE(q.Ok()) << q.error;
    const u64 other = q.NewBlock(8);
    // An audio player shares the audio natives with the media class but is not a media player, so
    // the check has to look at the object's real class.
    const u64 audio = q.vm->NewReference(ulc_new_object_ZerovaGL_AudioPlayer(&qc, 0), 0);
// One token yields both the function and the method name of the expected text. The comma is part
// of the macro, so the entries below stand side by side without separators.
#define MEDIA_CASE(m) {ulc_nakedcall_ZerovaGL_MediaPlayer_##m, u"MediaPlayer::" #m},
    const struct {
        NativeFunction native;
        const char16_t* method;
    } cases[] = {MEDIA_CASE(GetVideoSize) MEDIA_CASE(SetVideoView) MEDIA_CASE(DrawVideo)
                     MEDIA_CASE(SetNotificationListener)};
#undef MEDIA_CASE
    for (const auto& test : cases) {
        const std::u16string text = std::u16string(u"invalid this pointer at ") + test.method;
        for (const u64 self : {u64{0}, other, audio}) {
            // The remaining slots are 0, and GetVideoSize would refuse a null size record. Getting
            // the `this` message instead shows that `this` is checked before the other arguments.
            u64 slots[8] = {self};
            const char16_t* message = test.native(&qc, slots);
            EXPECT_EQ(message ? std::u16string(message) : u"(none)", text);
        }
    }
}

}  // namespace
}  // namespace media_player_natives_test
