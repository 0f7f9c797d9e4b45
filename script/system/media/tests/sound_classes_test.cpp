// SoundPlayer, its Format and Listener, and AudioPlayer through scripts.
#include <gtest/gtest.h>

#include <string>

#include "media/audio_player.h"
#include "media/sound_player_interface.h"
#include "script/builtins/native_object.h"
#include "script/core/context.h"
#include "script/system/media/sound_classes.h"
#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptCase;
using script_test::ScriptMachine;

// Runs short scripts against the sound classes and compares the text of an expression with the
// expected text. A case row holds statements to run first, then the expression, then its result;
// the rows of one table share a machine, so later rows use variables that earlier ones declared
// and the order of rows matters. The listener test works from the C++ side instead, calling the
// engine's interface on objects the script made. The media classes are installed once for the
// suite, before a test builds its machine.
class SoundScripts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Pellion::InstallMediaClasses(); }
};

TEST_F(SoundScripts, ClassesExistOnlyWithTheMediaGroup) {
    // The two masks differ only in bit 0x8, so the presence of the four classes must hang on that
    // bit alone.
    ScriptMachine with(0xF);
    ScriptMachine without(0x7);
    for (const char16_t* name :
         {u"SoundPlayer", u"SoundPlayer.Format", u"SoundPlayer.Listener", u"AudioPlayer"}) {
        EXPECT_NE(with.Context()->FindClass(name), nullptr);
        EXPECT_EQ(without.Context()->FindClass(name), nullptr);
        EXPECT_TRUE(with.Context()->FindClass(name)->GetDeclarationFailure().IsNull());
    }
}

TEST_F(SoundScripts, FormatConversions) {
    ScriptMachine machine(0xF);
    // With 2 channels of 16 bits a sample takes 2 * 16 / 8 = 4 bytes, so 100 samples are 400
    // bytes, and -1 gives -4 rather than being cut to 0. At 44100 per second, 44100 samples last
    // 1000 ms and 500 ms hold 22050. The two conversions of z, on which nothing was set, must add
    // up to 0 without failing.
    const ScriptCase cases[] = {
        {"var f = new SoundPlayer.Format(); f.channels = 2; f.bitsPerSample = 16;"
         "f.frequency = 44100;",
         "f.samplesToBytes(100)", "400"},
        {"", "f.bytesToSamples(400)", "100"},
        {"", "f.samplesToMilliSec(44100)", "1000"},
        {"", "f.milliSecToSamples(500)", "22050"},
        {"", "f.samplesToBytes(-1)", "-4"},
        {"var z = new SoundPlayer.Format();", "z.bytesToSamples(400) + z.samplesToMilliSec(9)",
         "0"},
        {"", "SoundPlayer.formatSoundLinearPCM", "0"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

// The byte count of write and writeStatic never passes the pointer's bytes.
TEST_F(SoundScripts, WritesStayInsideThePointer) {
    ScriptMachine machine(0xF);
    // A count of 9 against 8 bytes gives 0 or false; it is not shortened to 8. The volume counts
    // 100000000 and -1 lie outside 0 to kVolumeChannels (16), the range VolumeArrayArgument
    // accepts.
    const ScriptCase cases[] = {
        {"var s = new SoundPlayer(); var p = new Uint8Pointer(8);", "s.write(p, 9)", "0"},
        {"", "s.writeStatic(p, 9)", "false"},
        {"", "s.write(p, -1)", "0"},
        {"", "s.write(null, 4)", "0"},
        {"", "s.open(null)", "false"},
        {"var v = new float[2];", "s.getVolume(v, 100000000)", "false"},
        {"", "s.setVolume(v, -1)", "false"},
        {"", "new SoundPlayer().isPlaying()", "false"},
    };
    script_test::ExpectScriptCases(machine, cases);
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* text = ctx->NewString(u"not a player");
    // A string passed as this must end in a null result and a pending exception, not in a cast of
    // the wrong object.
    EXPECT_EQ(ctx->CallClassMethod(text, ctx->FindClass(u"SoundPlayer"), u"close", nullptr, 0,
                                   false, nullptr),
              nullptr);
    SSystem::SString message;
    ASSERT_NE(ctx->GetPendingException(), nullptr);
    ASSERT_TRUE(ctx->GetPendingException()->ToString(message));
    EXPECT_EQ(script_test::Utf8(message), "this が SoundPlayer ではありません");
    ctx->ClearException();
    ctx->ReleaseObject(text);
}

// The listener bridge: the engine's request runs the script's onStream in
// a context of its own; a body that takes no player, or none at all,
// reaches nothing.
TEST_F(SoundScripts, ListenerBridgeCallsOnStream) {
    ScriptMachine machine(0xF);
    // Wrong adds 100 where Feeder adds 1, so the sum in calls shows which bodies ran. written
    // starts at -1 to tell a write that returned 0 from one that never happened.
    ASSERT_TRUE(machine
                    .Run("var calls = 0; var written = -1;\n"
                         "class Feeder extends SoundPlayer.Listener {\n"
                         "  function onStream(SoundPlayer player) {\n"
                         "    calls++; written = player.write(new Uint8Pointer(4), 4); } }\n"
                         "class Wrong extends SoundPlayer.Listener {\n"
                         "  function onStream(int a, int b) { calls += 100; } }\n"
                         "class Silent extends SoundPlayer.Listener { }\n"
                         "var s = new SoundPlayer(); var feeder = new Feeder();\n"
                         "s.setListener(feeder); s.setListener(feeder);\n"
                         "var wrong = new Wrong(); var silent = new Silent();\n")
                    .parsed);
    Pellion::PLContext* ctx = machine.Context();
    // Finds the native listener behind a script variable. The member's reference is released
    // before returning, so the pointer is borrowed: it is good only while the script variable
    // holds the object.
    const auto bridge = [&](const char* name) {
        Pellion::PLObject* value =
            machine.Machine().FindMember(ctx, Pellion::PLName(script_test::Utf16(name).c_str()));
        EXPECT_NE(value, nullptr);
        auto* listener = value ? static_cast<Pellion::PLSoundPlayerClass::Listener*>(
                                     value->Dereference()->DynamicCast(
                                         &Pellion::PLSoundPlayerClass::Listener::classInfo))
                               : nullptr;
        ctx->ReleaseObject(value);
        return listener;
    };
    Pellion::PLObject* player = machine.Machine().FindMember(ctx, u"s");
    ASSERT_NE(player, nullptr);
    // CastNative's result is cast statically, so the class info passed in must name the same type
    // as the cast.
    auto* engine = static_cast<ZerovaGL::ZGLSoundPlayerInterface*>(
        Pellion::PLNativeObject::AsWrapper(player)->CastNative(
            &ZerovaGL::ZGLSoundPlayerInterface::classInfo));
    ASSERT_NE(engine, nullptr);
    // The same listener set twice is held once.
    EXPECT_EQ(Pellion::PLNativeObject::AsWrapper(player)->GetDependencyCount(), 1u);
    for (const char* name : {"feeder", "wrong", "silent"}) {
        auto* listener = bridge(name);
        ASSERT_NE(listener, nullptr) << name;
        static_cast<ZerovaGL::ZGLSoundPlayerListener*>(listener)->OnStream(engine);
    }
    // 1 means that only Feeder ran; a call into Wrong would have made it 101.
    EXPECT_EQ(machine.Global("calls"), "1");
    // A player that was never opened takes nothing.
    EXPECT_EQ(machine.Global("written"), "0");
    // A listener without a fitting onStream is passed over silently, with no exception left for
    // the next script.
    EXPECT_FALSE(ctx->HasPendingException());
    ctx->ReleaseObject(player);
    // Unset, the listener is no longer held by the player's wrapper.
    ASSERT_TRUE(machine.Run("s.setListener(null);").parsed);
    // The variable is looked up again because the earlier reference was released before the script
    // ran.
    player = machine.Machine().FindMember(ctx, u"s");
    EXPECT_EQ(Pellion::PLNativeObject::AsWrapper(player)->GetDependencyCount(), 0u);
    ctx->ReleaseObject(player);
}

TEST_F(SoundScripts, AudioPlayerLinesAndVolumes) {
    ScriptMachine machine(0xF);
    const ScriptCase cases[] = {
        {"var a = new AudioPlayer();", "a.getVolumeLineMask()", "3"},
        {"a.setVolumeLineMask(0);", "a.getVolumeLineMask()", "3"},
        {"a.setVolumeLine(36);", "a.getVolumeLineMask()", "19"},
        {"a.resetVolumeLine(32);", "a.getVolumeLineMask()", "19"},
        {"a.resetVolumeLine(0);", "a.getVolumeLineMask()", "19"},
        {"a.resetVolumeLine(4);", "a.getVolumeLineMask()", "3"},
        {"a.setVolumeLine(-1);", "a.getVolumeLineMask()", "2147483651"},
        {"AudioPlayer.setLineVolume(32, 0.5);", "AudioPlayer.getLineVolume(32)", "1."},
        {"AudioPlayer.setLineVolume(AudioPlayer.lineMusic, 0.5);", "AudioPlayer.getLineVolume(4)",
         "0.5"},
        {"AudioPlayer.setLineVolume(4, 1);", "AudioPlayer.getLineVolume(4)", "1."},
        {"var g = new float[3]; g[0] = 0.5; g[1] = 0.25;", "a.setVolume(g, 3)", "true"},
        {"var back = new float[3];", "a.getVolume(back, 3)", "true"},
        {"", "\"\" + back[0] + \",\" + back[1] + \",\" + back[2]", "0.5,0.25,0."},
        {"", "a.isVolumeFading()", "false"},
        {"", "a.open(\"none.ogg\")", "false"},
        {"", "a.create(new SmartBufferFile())", "false"},
        {"", "a.create(null)", "false"},
        // The clone is a player of its own with this one's line mask.
        {"var c = a.clonePlayer(); c.setVolumeLineMask(0);",
         "c.getVolumeLineMask() + \",\" + a.getVolumeLineMask()", "3,2147483651"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

}  // namespace
