// Audio players through their natives, over the media tests' frame-index
// decoder and fake sound device: the open chain keeping no player for a
// file nothing plays, creating on a file object's stream (which goes back
// to where it was after a failure), cloning, the values of a wrapper
// without player, and the `this` checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/tests/fake_sound_device.h"
#include "media/tests/frame_index_decoder.h"
#include "natives/audio_player_object.h"
#include "natives/file_object.h"
#include "natives/native_declarations.h"
#include "natives/tests/native_call_fixture.h"
#include "testing/memory_file.h"
#include "testing/scratch_folder.h"

namespace audio_player_natives_test {
namespace {

using namespace ULCZerova2;
using media_test::FrameIndexHeader;

// Drives the audio player natives over a fake sound device and the frame-index decoder, so no
// sound hardware is needed. File stores bytes in the scratch folder and returns the path as script
// text, ready for a slot, and Header describes the sound the tests share. The tests follow a
// wrapper as it gains a player through Open or Create, loses it after a failed Open and is cloned,
// and check what the natives answer in each state.
struct AudioFixture : Testing::NativeCallFixture {
    media_test::FakeSoundDeviceScope device;
    media_test::FrameIndexRegistration registration;
    nbx_test::ScratchFolder folder{u"audio"};

    u64 File(const std::u16string& name, const std::vector<u8>& bytes) {
        EXPECT_TRUE(nbx_test::ScratchFolder::WriteFile(
            folder.PathOf(name),
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
        return Text(folder / name);
    }
    // Unchecked cast: the reference has to belong to an audio player object.
    AudioPlayerObject* Wrapper(u64 reference) {
        return static_cast<AudioPlayerObject*>(p.vm->GetObject(SlotHandle(reference)));
    }
    static FrameIndexHeader Header() {
        FrameIndexHeader header;
        header.channels = 2;
        header.frequency = 22050;
        header.frames = 3000;
        return header;
    }
};

TEST_F(AudioFixture, UnplayableFileKeepsNoPlayerAndNativesAnswerFailure) {
    const u64 player = New(ulc_new_object_ZerovaGL_AudioPlayer);
    ASSERT_EQ(Call(ulc_nakedcall_ZerovaGL_AudioPlayer_Open,
                   {player, File(u"sound.fidx", media_test::FrameIndexFile(Header())), 0}),
              0u);
    // The first Open has to succeed, or the null after the junk file would not show that a failed
    // Open drops the player held before.
    ASSERT_NE(Wrapper(player)->GetPlayer(), nullptr);
    // Compared with 0 alone, so the test accepts whichever failure value the open chain passes on.
    EXPECT_NE(Call(ulc_nakedcall_ZerovaGL_AudioPlayer_Open,
                   {player, File(u"junk.bin", std::vector<u8>(100, 9)), 0}),
              0u);
    EXPECT_EQ(Wrapper(player)->GetPlayer(), nullptr);

    struct Case {
        NativeFunction native;
        u64 value;
    };
    // Without a player, the commands and the two volume natives answer 1 for failure, while the
    // state and length queries answer 0. Close answers 0 too, as having nothing to close is no
    // failure.
    const Case cases[] = {
        {ulc_nakedcall_ZerovaGL_AudioPlayer_Play, 1},
        {ulc_nakedcall_ZerovaGL_AudioPlayer_Stop, 1},
        {ulc_nakedcall_ZerovaGL_AudioPlayer_SetLoop, 1},
        {ulc_nakedcall_ZerovaGL_AudioPlayer_Pause, 1},
        {ulc_nakedcall_ZerovaGL_AudioPlayer_Restart, 1},
        {ulc_nakedcall_ZerovaGL_AudioPlayer_GetVolume, 1},
        {ulc_nakedcall_ZerovaGL_AudioPlayer_SetVolume, 1},
        {ulc_nakedcall_ZerovaGL_AudioPlayer_IsPlaying, 0},
        {ulc_nakedcall_ZerovaGL_AudioPlayer_IsPaused, 0},
        {ulc_nakedcall_ZerovaGL_AudioPlayer_GetSampleFrequency, 0},
        {ulc_nakedcall_ZerovaGL_AudioPlayer_GetTotalLength, 0},
        {ulc_nakedcall_ZerovaGL_AudioPlayer_GetPosition, 0},
        {ulc_nakedcall_ZerovaGL_AudioPlayer_Close, 0},
    };
    for (const Case& test : cases) {
        // 77 is neither of the expected answers, so a native that forgets to set the accumulator
        // fails the comparison.
        c.r[ULCZerova2Processor::kRegAcc] = 77;
        EXPECT_EQ(Call(test.native, {player, 0, 0, 0}), test.value);
    }
    // SeekPosition answers nothing, player or not.
    c.r[ULCZerova2Processor::kRegAcc] = 77;
    // Gets the marker back, because this native leaves the accumulator as it was.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_AudioPlayer_SeekPosition, {player, 5}), 77u);
    // A clone of a wrapper without player holds none either.
    const u64 clone = Call(ulc_nakedcall_ZerovaGL_AudioPlayer_ClonePlayer, {player});
    // The clone is a real object even though there was nothing to copy, so a script has to find
    // out from the natives' answers that it cannot play.
    ASSERT_NE(clone, 0u);
    EXPECT_EQ(Wrapper(clone)->GetPlayer(), nullptr);
}

TEST_F(AudioFixture, CreateOnAFileObjectCloneAndPlayerValues) {
    const u64 player = New(ulc_new_object_ZerovaGL_AudioPlayer);
    // A stream no player takes is left where it was.
    auto* junk = new nbx_test::MemoryFile(std::vector<u8>(200, 3));
    // Starting at 7 tells a restored position from a mere rewind to 0.
    ASSERT_EQ(junk->Seek(7, SSystem::kSeekBegin), 7u);
    const u64 junkFile = p.vm->NewReference(new FileObject(SSystem::SString(u"j"), 0, junk), 0);
    EXPECT_NE(Call(ulc_nakedcall_ZerovaGL_AudioPlayer_Create, {player, junkFile, 0}), 0u);
    EXPECT_EQ(junk->GetPosition(), 7u);
    EXPECT_EQ(Wrapper(player)->GetPlayer(), nullptr);
    // File reference 0 is answered with 1 and raises no error text.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_AudioPlayer_Create, {player, 0, 0}), 1u);

    auto* sound = new nbx_test::MemoryFile(media_test::FrameIndexFile(Header()));
    const u64 soundFile = p.vm->NewReference(new FileObject(SSystem::SString(u"s"), 0, sound), 0);
    ASSERT_EQ(Call(ulc_nakedcall_ZerovaGL_AudioPlayer_Create, {player, soundFile, 0}), 0u);
    // 22050 and 3000 are the values from Header, so the player really read the stream of the file
    // object.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_AudioPlayer_GetSampleFrequency, {player}), 22050u);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_AudioPlayer_GetTotalLength, {player}), 3000u);

    const u64 clone = Call(ulc_nakedcall_ZerovaGL_AudioPlayer_ClonePlayer, {player});
    ASSERT_NE(clone, 0u);
    EXPECT_NE(clone, player);
    ASSERT_NE(Wrapper(clone)->GetPlayer(), nullptr);
    // Different players behind the two wrappers, so that closing the clone below does not take the
    // original's player away.
    EXPECT_NE(Wrapper(clone)->GetPlayer(), Wrapper(player)->GetPlayer());
    EXPECT_EQ(std::u16string(Wrapper(clone)->GetScriptClassName()), u"ZerovaGL::AudioPlayer");
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_AudioPlayer_GetTotalLength, {clone}), 3000u);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_AudioPlayer_Close, {clone}), 0u);

    // The has-a cast reaches the held player.
    Object* object = p.vm->GetObject(SlotHandle(player));
    // Asked through the plain Object pointer, the cast has to give the address of the held player,
    // not that of the wrapper. Natives that take the engine interface as `this` depend on it.
    EXPECT_EQ(object->DynamicCast(&ZerovaGL::ZGLAudioPlayerInterface::classInfo),
              static_cast<void*>(Wrapper(player)->GetPlayer()));
    // Volume pointers are checked when the count is not 0.
    const u64 small = p.NewBlock(7);
    // The 7-byte block is too short for two volumes. With a count of 0, the last check below, the
    // same block passes because nothing is accessed.
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_AudioPlayer_SetVolume, {player, small, 2}),
              u"invalid pointer for AudioPlayer::SetVolume");
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_AudioPlayer_GetVolume, {player, small, 2}),
              u"invalid pointer for AudioPlayer::GetVolume");
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_AudioPlayer_GetVolume, {player, small, 0}), u"(none)");
}

TEST_F(AudioFixture, ThisMustBeAnAudioPlayer) {
    // A plain memory block: its reference is valid, but there is no player behind it.
    const u64 other = p.NewBlock(8);
// Builds the native's name and its error text from one word: Open gives the Open native and
// "AudioPlayer::Open". The comma is part of the macro, which is why the uses below stand side by
// side without any.
#define AUDIO_CASE(m) {ulc_nakedcall_ZerovaGL_AudioPlayer_##m, u"AudioPlayer::" #m},
    const struct {
        NativeFunction native;
        const char16_t* method;
    } cases[] = {AUDIO_CASE(Open) AUDIO_CASE(Create) AUDIO_CASE(ClonePlayer) AUDIO_CASE(Close)
                     AUDIO_CASE(Play) AUDIO_CASE(Stop) AUDIO_CASE(SetLoop) AUDIO_CASE(Pause)
                         AUDIO_CASE(Restart) AUDIO_CASE(GetVolume) AUDIO_CASE(SetVolume)
                             AUDIO_CASE(IsPlaying) AUDIO_CASE(IsPaused)
                                 AUDIO_CASE(GetSampleFrequency) AUDIO_CASE(GetTotalLength)
                                     AUDIO_CASE(GetPosition) AUDIO_CASE(SeekPosition)};
#undef AUDIO_CASE
    for (const auto& test : cases) {
        const std::u16string text = std::u16string(u"invalid this pointer at ") + test.method;
        // The other slots are 0 as well, so the expected text also shows that `this` is checked
        // before the remaining arguments can cause an error of their own.
        EXPECT_EQ(Message(test.native, {0, 0, 0}), text);
        EXPECT_EQ(Message(test.native, {other, 0, 0}), text);
    }
}

}  // namespace
}  // namespace audio_player_natives_test
