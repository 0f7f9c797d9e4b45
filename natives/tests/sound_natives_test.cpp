// Sound players and recorders through their natives, on the media tests'
// fake sound device: playing a whole sound, volumes through unaligned
// script memory, a script listener fed through its own method on pooled
// contexts, the listener kept over a save, and the pointer and `this`
// checks of every native.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "media/tests/fake_sound_device.h"
#include "natives/native_declarations.h"
#include "natives/sound_objects.h"
#include "natives/tests/native_call_fixture.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/memory/smart_buffer.h"
#include "vm/machine/native_tables.h"
#include "vm/tests/support/program.h"

namespace sound_natives_test {
namespace {

using namespace ULCZerova2;

// The second word is the frequency that the tests look for on the device. The record is 16 bytes
// long, the size passed wherever it is copied into script memory.
constexpr u32 kFormat[4] = {1, 8000, 1, 8};  // one byte a frame

struct SoundFixture : Testing::NativeCallFixture {
    media_test::FakeSoundDeviceScope device;

    // A block of `bytes` and the address one byte into it, so that no
    // record the natives read is aligned.
    u64 Unaligned(const void* data, u32 bytes) {
        // The extra byte makes the data end exactly where the block ends: 16 bytes of format sit
        // at offsets 1 to 16 of a 17-byte block. A native that asks for more than it needs is
        // therefore refused.
        const u64 block = p.NewBlock(bytes + 1);
        std::memcpy(p.Host<u8>(block, bytes + 1) + 1, data, bytes);
        return block + 1;
    }
    SoundPlayerObject* Player(u64 reference) {
        return static_cast<SoundPlayerObject*>(p.vm->GetObject(SlotHandle(reference)));
    }
};

TEST_F(SoundFixture, WholeSoundPlaysAndVolumesGoThroughUnalignedMemory) {
    const u64 player = New(ulc_new_object_ZerovaGL_SoundPlayer);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_SoundPlayer_Open, {player, Unaligned(kFormat, 16)}), 0u);
    // Open alone makes no device buffer; it appears with WriteStatic, after which the frequency
    // reads 8000.
    EXPECT_EQ(device.device.lastFormat.frequency, 0u);  // no buffer yet
    const u8 sound[6] = {10, 20, 30, 40, 50, 60};
    EXPECT_EQ(
        Call(ulc_nakedcall_ZerovaGL_SoundPlayer_WriteStatic, {player, Unaligned(sound, 6), 6}), 0u);
    ASSERT_NE(device.device.last, nullptr);
    EXPECT_EQ(device.device.lastFormat.frequency, 8000u);
    EXPECT_EQ(device.device.last->Read(1, 6), std::vector<u8>(sound, sound + 6));
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_SoundPlayer_Play, {player, 0}), 0u);
    // Script truth is all 64 bits set, not 1; false is 0.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_SoundPlayer_IsPlaying, {player}), ~u64{0});
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_SoundPlayer_IsPaused, {player}), 0u);

    const float half[2] = {0.5f, 0.5f};
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_SoundPlayer_SetVolume, {player, Unaligned(half, 8), 2}),
              0u);
    const u64 out = Unaligned(half, 8);
    // The block was filled with the expected 0.5 values, so it is cleared first. Otherwise a
    // GetVolume that wrote nothing would pass.
    std::memset(p.Host<u8>(out, 8), 0, 8);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_SoundPlayer_GetVolume, {player, out, 2}), 0u);
    float read[2];
    std::memcpy(read, p.Host<u8>(out, 8), 8);
    // Compared with a tolerance, since the volume need not come back bit for bit.
    EXPECT_NEAR(read[0], 0.5f, 0.01f);
    EXPECT_NEAR(read[1], 0.5f, 0.01f);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_SoundPlayer_Stop, {player}), 0u);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_SoundPlayer_Close, {player}), 0u);
    // A null format reaches the player as null: it refuses, reads nothing.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_SoundPlayer_Open, {player, 0}), 1u);
}

// The script listener: method 0 of an object in the module's global image
// runs a probe native that writes the next bytes through the wrapper.
struct FeedRecord {
    // The counters are atomic so that the test can read them while a feed runs on another thread.
    // `data` is plain, because it is set before the listener is attached and not changed
    // afterwards.
    std::atomic<int> calls{0};
    std::atomic<u64> listener{0};
    std::atomic<u64> wrapper{0};
    u64 data = 0;
};
FeedRecord feed;

// Stands in for the script's feeding code. It builds the slots of a Write call (the player, the
// block's address, 4 bytes) and so supplies the same four bytes on every request.
const char16_t* FeedNative(Context* context, const u64* args) {
    ++feed.calls;
    feed.listener = args[1];  // args[0] is the return address
    feed.wrapper = args[2];
    const u64 write[3] = {args[2], feed.data, 4};
    // Handing back Write's message turns a refused pointer into an exception of the listener
    // method instead of hiding it.
    return ulc_nakedcall_ZerovaGL_SoundPlayer_Write(context, write);
}
const StaticNative kFeed[] = {{u"NativesTest_Feed", FeedNative}};

// Offset 0 of the global section is the `object` word, which leads to a table with the single
// method `feed`.
constexpr u64 kListener = u64{0x04000000} << 32;  // module 0's global image

// Adds a second machine `q` beside the base fixture's `p`. The test takes its context, blocks and
// references from `q` throughout, because a reference has meaning just in the machine that made
// it.
struct ListenerFixture : SoundFixture {
    ListenerFixture() {
        RegisterStaticNatives(kFeed, 1);
        feed.calls = 0;
    }
    Testing::MachineProgram q{
        "feed: syscall NativesTest::Feed\n ret\n"
        ".section global\n"
        "object: .u64 @global:table\n"
        "table:  .u64 @code:feed\n"};
};

TEST_F(ListenerFixture, StreamingAsksTheScriptListenerOnPooledContexts) {
    ASSERT_TRUE(q.Ok()) << q.error;
    Context& qc = q.Ctx();
    const u64 player = q.vm->NewReference(ulc_new_object_ZerovaGL_SoundPlayer(&qc, 0), 0);
    const u8 bytes[4] = {1, 2, 3, 4};
    feed.data = q.NewBlock(4);
    std::memcpy(q.Host<u8>(feed.data, 4), bytes, 4);
    // One array serves all the calls below: slot 0 stays the player, and slot 1 is rewritten when
    // a native needs another argument.
    u64 slots[4] = {player, kListener};
    // The listener goes in before Open, PrepareStream and Play, so that it is there when Play
    // fills the buffer for the first time.
    ASSERT_EQ(ulc_nakedcall_ZerovaGL_SoundPlayer_SetListener(&qc, slots), nullptr);
    EXPECT_EQ(qc.r[ULCZerova2Processor::kRegAcc], 0u);  // no listener before
    slots[1] = q.NewBlock(16);
    std::memcpy(q.Host<u8>(slots[1], 16), kFormat, 16);
    ASSERT_EQ(ulc_nakedcall_ZerovaGL_SoundPlayer_Open(&qc, slots), nullptr);
    slots[1] = 64;
    ASSERT_EQ(ulc_nakedcall_ZerovaGL_SoundPlayer_PrepareStream(&qc, slots), nullptr);
    ASSERT_EQ(qc.r[ULCZerova2Processor::kRegAcc], 0u);
    ASSERT_EQ(ulc_nakedcall_ZerovaGL_SoundPlayer_Play(&qc, slots), nullptr);
    EXPECT_EQ(qc.r[ULCZerova2Processor::kRegAcc], 0u);
    // The pre-fill asked the script, which wrote through the wrapper.
    EXPECT_GE(feed.calls.load(), 1);
    EXPECT_EQ(feed.listener.load(), kListener);
    EXPECT_EQ(feed.wrapper.load(), player);
    ASSERT_NE(device.device.last, nullptr);
    // The bytes have gone from the script's block through the listener's Write to the device.
    EXPECT_EQ(device.device.last->Read(0, 4), std::vector<u8>(bytes, bytes + 4));
    ASSERT_EQ(ulc_nakedcall_ZerovaGL_SoundPlayer_Stop(&qc, slots), nullptr);

    // The listener is saved and attached again by the load.
    SoundPlayerObject* wrapper =
        static_cast<SoundPlayerObject*>(q.vm->GetObject(SlotHandle(player)));
    SSystem::SSmartBuffer file;
    ASSERT_EQ(wrapper->Save(&file, q.vm, &qc), 0);
    std::vector<u8> saved = Testing::FileBytes(file);
    // The saved record is 16 bytes, with the listener's script address in bytes 8 to 15.
    ASSERT_EQ(saved.size(), 16u);
    u64 savedListener = 0;
    std::memcpy(&savedListener, saved.data() + 8, 8);
    EXPECT_EQ(savedListener, kListener);
    // A local object without a script reference, so it ends with the test and not with the
    // machine.
    SoundPlayerObject restored(q.vm);
    SSystem::SMemoryReferenceFile in;
    in.Open(saved.data(), 16);
    ASSERT_EQ(restored.Load(&in, q.vm, &qc), 0);
    EXPECT_EQ(restored.scriptListener, kListener);
    // SetListener returns the listener it replaces. The one call therefore proves that Load
    // attached the wrapper itself, and detaches it before `restored` is destroyed.
    EXPECT_EQ(restored.GetPlayer()->SetListener(nullptr), &restored);

    // SetListener(0) answers the previous reference and detaches.
    slots[1] = 0;
    ASSERT_EQ(ulc_nakedcall_ZerovaGL_SoundPlayer_SetListener(&qc, slots), nullptr);
    EXPECT_EQ(qc.r[ULCZerova2Processor::kRegAcc], kListener);
    // The native has already detached the wrapper, so the player has no earlier listener to
    // return.
    EXPECT_EQ(wrapper->GetPlayer()->SetListener(nullptr), nullptr);
    // Taken after the listener is gone. Playing again must leave the count as it is, whatever it
    // had reached while streaming.
    const int before = feed.calls.load();
    slots[1] = 0;
    ASSERT_EQ(ulc_nakedcall_ZerovaGL_SoundPlayer_Play(&qc, slots), nullptr);
    ASSERT_EQ(ulc_nakedcall_ZerovaGL_SoundPlayer_Stop(&qc, slots), nullptr);
    EXPECT_EQ(feed.calls.load(), before);
}

TEST_F(SoundFixture, RecorderWithoutCaptureServiceAnswersFailure) {
    const u64 recorder = New(ulc_new_object_ZerovaGL_SoundRecorder);
    const u64 names = p.NewBlock(8);
    // A fill pattern, so that a write by the call with count 0 would show.
    std::memset(p.Host<u8>(names, 8), 0x5A, 8);
    // A count of 0 touches nothing.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_SoundRecorder_EnumerateDevices, {recorder, names, 0}),
              0u);
    EXPECT_EQ(p.Host<u8>(names, 8)[0], 0x5Au);
    auto* object = static_cast<SoundRecorderObject*>(p.vm->GetObject(SlotHandle(recorder)));
    // Whether a recorder has an implementation depends on the computer. Where it has one, the
    // failure answers below do not apply and just the class checks after this block run.
    if (object->GetRecorder()->GetImplementation() == nullptr) {
        // The count is in 16-bit units: 4 of them fill the 8-byte block.
        EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_SoundRecorder_EnumerateDevices, {recorder, names, 4}),
                  0u);
        EXPECT_EQ(
            Call(ulc_nakedcall_ZerovaGL_SoundRecorder_Open, {recorder, 0, Unaligned(kFormat, 16)}),
            1u);
        EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_SoundRecorder_Read, {recorder, names, 8}), 0u);
        EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_SoundRecorder_Start, {recorder, 0}), 1u);
        EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_SoundRecorder_IsRecording, {recorder}), 0u);
    }
    EXPECT_EQ(std::u16string(object->GetScriptClassName()), u"ZerovaGL::SoundRecorder");
    // The player and recorder natives share method names, so the casts check that a recorder is
    // not taken for a player.
    EXPECT_NE(object->DynamicCast(&ZerovaGL::ZGLSoundRecorderInterface::classInfo), nullptr);
    EXPECT_EQ(object->DynamicCast(&ZerovaGL::ZGLSoundPlayerInterface::classInfo), nullptr);
}

// Every counted or fixed pointer: one byte short is refused with its text
// and leaves the register alone; exactly the size is taken; a zero count
// lets a bad pointer through as null.
TEST_F(SoundFixture, PointersAreCheckedAgainstTheirBlocks) {
    const u64 player = New(ulc_new_object_ZerovaGL_SoundPlayer);
    const u64 recorder = New(ulc_new_object_ZerovaGL_SoundRecorder);
    struct Case {
        NativeFunction native;
        bool recorderCall;
        int pointerSlot;  // the count follows it, when counted
        // Follows the element size: for a count of 2, sound data needs 2 bytes, a name buffer 4
        // and float volumes 8. An uncounted format record needs 16.
        u32 bytes;        // needed for a count of 2 (or the record)
        bool counted;
        const char16_t* text;
    };
    const Case cases[] = {
        {ulc_nakedcall_ZerovaGL_SoundPlayer_Open, false, 1, 16, false,
         u"invalid pointer for fmt at SoundPlayer::Open"},
        {ulc_nakedcall_ZerovaGL_SoundPlayer_WriteStatic, false, 1, 2, true,
         u"invalid pointer for ptrSound at SoundPlayer::WriteStatic"},
        {ulc_nakedcall_ZerovaGL_SoundPlayer_Write, false, 1, 2, true,
         u"invalid pointer for ptrSound at SoundPlayer::Write"},
        {ulc_nakedcall_ZerovaGL_SoundPlayer_GetVolume, false, 1, 8, true,
         u"invalid pointer for pVolumes at SoundPlayer::GetVolume"},
        {ulc_nakedcall_ZerovaGL_SoundPlayer_SetVolume, false, 1, 8, true,
         u"invalid pointer for pVolumes at SoundPlayer::SetVolume"},
        {ulc_nakedcall_ZerovaGL_SoundRecorder_EnumerateDevices, true, 1, 4, true,
         u"invalid pointer for pwNameBuf at SoundRecorder::EnumerateDevices"},
        {ulc_nakedcall_ZerovaGL_SoundRecorder_Open, true, 2, 16, false,
         u"invalid pointer for fmt at SoundRecorder::Open"},
        {ulc_nakedcall_ZerovaGL_SoundRecorder_Read, true, 1, 2, true,
         u"invalid pointer for ptrSound at SoundRecorder::Read"},
        {ulc_nakedcall_ZerovaGL_SoundRecorder_GetVolume, true, 1, 8, true,
         u"invalid pointer for pVolumes at SoundRecorder::GetVolume"},
        {ulc_nakedcall_ZerovaGL_SoundRecorder_SetVolume, true, 1, 8, true,
         u"invalid pointer for pVolumes at SoundRecorder::SetVolume"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(
            std::string(test.text, test.text + std::char_traits<char16_t>::length(test.text)));
        const u64 block = p.NewBlock(test.bytes);
        // Gives the two Open calls a usable format. The limit of 16 keeps the copy inside kFormat,
        // and smaller blocks take just their own size.
        std::memcpy(p.Host<u8>(block, test.bytes), kFormat, std::min<u32>(test.bytes, 16));
        auto slots = [&](u64 pointer, u64 count) {
            // Four slots are enough for all cases: the highest index used is 2, either a counted
            // pointer's count or the format of the recorder's Open.
            std::vector<u64> s = {test.recorderCall ? recorder : player, 0, 0, 0};
            s[test.pointerSlot] = pointer;
            if (test.counted)
                s[test.pointerSlot + 1] = count;
            return s;
        };
        auto run = [&](u64 pointer, u64 count) {
            const std::vector<u64> s = slots(pointer, count);
            const char16_t* message = test.native(&c, s.data());
            return message ? std::u16string(message) : u"(none)";
        };
        // A marker value: a native that refuses its pointer must return before it stores a result.
        c.r[ULCZerova2Processor::kRegAcc] = 77;
        // One byte too far. For two volumes the native needs 8 bytes from offset 1, up to offset
        // 8, while the block ends at offset 7.
        EXPECT_EQ(run(block + 1, 2), test.text);
        EXPECT_EQ(c.r[ULCZerova2Processor::kRegAcc], 77u);
        EXPECT_EQ(run(block, 2), u"(none)");
        // Null passes the pointer check even with a count of 2; the test looks at the message
        // alone, not at the result.
        EXPECT_EQ(run(0, 2), u"(none)");
        if (test.counted) {
            // The address just past the block is not valid for any byte, yet with a count of 0 it
            // is not refused.
            EXPECT_EQ(run(block + test.bytes, 0), u"(none)");
        }
    }
}

TEST_F(SoundFixture, ThisMustBeTheNativesClass) {
    const u64 player = New(ulc_new_object_ZerovaGL_SoundPlayer);
    const u64 recorder = New(ulc_new_object_ZerovaGL_SoundRecorder);
    struct Case {
        NativeFunction native;
        bool recorderCall;
        const char16_t* method;
    };
// The native and its expected text come from the same token, so they cannot drift apart. The comma
// inside the macro lets the entries stand in the list without separators.
#define PLAYER_CASE(m) {ulc_nakedcall_ZerovaGL_SoundPlayer_##m, false, u"SoundPlayer::" #m},
#define RECORDER_CASE(m) {ulc_nakedcall_ZerovaGL_SoundRecorder_##m, true, u"SoundRecorder::" #m},
    const Case cases[] = {
        PLAYER_CASE(Open) PLAYER_CASE(Close) PLAYER_CASE(WriteStatic) PLAYER_CASE(PrepareStream)
            PLAYER_CASE(Write) PLAYER_CASE(Play) PLAYER_CASE(Stop) PLAYER_CASE(Pause) PLAYER_CASE(
                Restart) PLAYER_CASE(GetVolume) PLAYER_CASE(SetVolume) PLAYER_CASE(IsPlaying)
                PLAYER_CASE(IsPaused) PLAYER_CASE(GetPlayingPosition) PLAYER_CASE(SeekPosition)
                    PLAYER_CASE(SetListener) RECORDER_CASE(EnumerateDevices) RECORDER_CASE(Open)
                        RECORDER_CASE(Close) RECORDER_CASE(PrepareStream) RECORDER_CASE(Read)
                            RECORDER_CASE(Start) RECORDER_CASE(Stop) RECORDER_CASE(GetVolume)
                                RECORDER_CASE(SetVolume) RECORDER_CASE(IsRecording)};
#undef PLAYER_CASE
#undef RECORDER_CASE
    for (const Case& test : cases) {
        const std::u16string text = std::u16string(u"invalid this pointer at ") + test.method;
        // Each class's `this` is wrong for the other's natives.
        const u64 wrong = test.recorderCall ? player : recorder;
        // `this` is tested first: the other slots are zero as well, and the message still names
        // the `this` pointer.
        EXPECT_EQ(Message(test.native, {0, 0, 0}), text);
        // A live object of the wrong class, so it is not enough that the reference leads to some
        // object.
        EXPECT_EQ(Message(test.native, {wrong, 0, 0}), text);
    }
}

}  // namespace
}  // namespace sound_natives_test
