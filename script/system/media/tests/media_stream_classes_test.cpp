// MediaOptionalInfo and the media stream classes through scripts, over a
// test pair of streams that other code hands to the script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/object/image_object.h"
#include "script/builtins/class_conventions.h"
#include "script/core/context.h"
#include "script/system/graphics/image_classes.h"
#include "script/system/media/media_stream_classes.h"
#include "script/system/media/sound_classes.h"
#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptCase;
using script_test::ScriptMachine;
using ZerovaGL::ZGLMediaOptionalInfo;

// Ten frames of 16-bit stereo: byte i of the stream is i.
class RampAudio : public ZerovaGL::ZGLAudioInputStream {
public:
    // Two channels of 16 bits make 4 bytes a frame, the factor used in ReadAudio and in
    // CollectedAudio. The script checks the fields in one sum: 8000 + 2 * 10 + 16 = 8036.
    NBXError GetAudioFormat(ZerovaGL::ZGLSoundFormat* out) override {
        *out = {1, 8000, 2, 16};
        return 0;
    }
    // The player name is left unset, so a script record that held "old" must come back with an
    // empty string.
    NBXError GetAudioOptionalInfo(ZGLMediaOptionalInfo* out) override {
        out->m_nFlags = ZGLMediaOptionalInfo::flagTitle;
        out->m_nLoopStart = 5;  // present although its flag is not set
        out->m_strTitle = u"Ramp";
        return 0;
    }
    u64 GetAudioLength() override { return kFrames; }
    u32 ReadAudio(void* data, u32 samples, u32 bytes) override {
        // The smallest of three limits: the frames asked for, the whole frames that fit in the
        // buffer and the frames left. A request for 100 into 12 bytes at the start gives min(100,
        // 3, 10) = 3.
        const u32 n = std::min({samples, bytes / 4, kFrames - position});
        for (u32 i = 0; data && i < 4 * n; ++i)
            static_cast<u8*>(data)[i] = static_cast<u8>(4 * position + i);
        // A null buffer reads nothing and leaves the position alone, so a later read continues at
        // the same frame.
        position += data ? n : 0;
        return data ? n : 0;
    }
    NBXError SeekAudio(u64 sample) override {
        // Seeking to kFrames itself is allowed and means the end. Refusing more keeps the position
        // at or below kFrames, so the subtraction in ReadAudio cannot wrap.
        if (sample > kFrames)
            return 1;
        position = static_cast<u32>(sample);
        return 0;
    }

    static constexpr u32 kFrames = 10;
    u32 position = 0;
};

class CollectedAudio : public ZerovaGL::ZGLAudioOutputStream {
public:
    // Records what the latest call passed. The title is stored only when info is given, so hadInfo
    // tells whether it belongs to that call.
    NBXError PrepareAudio(const ZerovaGL::ZGLSoundFormat* f, u64 samples,
                          const ZGLMediaOptionalInfo* info) override {
        format = *f;
        announced = samples;
        hadInfo = info != nullptr;
        if (info)
            title = info->m_strTitle;
        return 0;
    }
    u32 WriteAudio(const void* data, u32 samples, u32 bytes) override {
        // Counts whole frames of 4 bytes, matching the format that RampAudio reports; 100 frames
        // offered from a 12-byte buffer are cut to 3.
        const u32 n = std::min(samples, bytes / 4);
        const u8* p = static_cast<const u8*>(data);
        if (p)
            collected.insert(collected.end(), p, p + 4 * n);
        return p ? n : 0;
    }

    ZerovaGL::ZGLSoundFormat format{};
    u64 announced = 0;
    bool hadInfo = false;
    SSystem::SString title;
    std::vector<u8> collected;
};

// 2 x 2 frames of 32 bits whose pixel i of frame f is 0xFF000000 + 16 f + i.
class CountingVideo : public ZerovaGL::ZGLVideoInputStream {
public:
    // Lines are packed: 2 pixels of 4 bytes make a line pitch of 8.
    NBXError GetImageFormat(ZGLImageBufferInfo* out) override {
        *out = ZGLImageBufferInfo();
        out->format = formatARGB;
        out->depth = 32;
        out->width = out->height = 2;
        out->pitchPixel = 4;
        out->pitchLine = 8;
        return 0;
    }
    NBXError GetVideoOptionalInfo(ZGLMediaOptionalInfo* out) override {
        out->m_strComposer = u"C";
        return 0;
    }
    u64 GetVideoLength() override { return 3; }
    u64 GetVideoDuration() override { return 100; }
    NBXError ReadFrame(const ZGLImageBufferInfo* info, void* pixels) override {
        // Only the source's own size and depth are accepted. The line pitch is not checked but
        // used below, so a buffer with padded lines works too.
        if (info->width != 2 || info->height != 2 || info->depth != 32)
            return 1;
        for (u32 y = 0; y < 2; ++y)
            for (u32 x = 0; x < 2; ++x) {
                // The frame number sits in the second-lowest hex digit: frame 1 gives 0xFF000010
                // to 0xFF000013, which the test compares at the end.
                const u32 value = 0xFF000000u + 16 * frame + 2 * y + x;
                std::memcpy(static_cast<u8*>(pixels) + y * info->pitchLine + 4 * x, &value, 4);
            }
        return 0;
    }
    NBXError SeekFrame(u64 f) override {
        frame = static_cast<u32>(f);
        return f < 3 ? 0 : 1;
    }

    u32 frame = 0;
};

class CollectedVideo : public ZerovaGL::ZGLVideoOutputStream {
public:
    // Packs both numbers into one value: 3 frames and a duration of 100 give 3100. The optional
    // information is not recorded.
    NBXError PrepareVideo(const ZGLImageBufferInfo* format, u64 frames, u64 duration,
                          const ZGLMediaOptionalInfo*) override {
        width = format->width;
        prepared = frames * 1000 + duration;
        return 0;
    }
    NBXError WriteFrame(const ZGLImageBufferInfo* info, const void* pixels) override {
        // Rows are found by the line pitch and only the visible pixels are kept, so padding
        // between lines does not show up in the result.
        for (i32 y = 0; y < info->height; ++y)
            for (i32 x = 0; x < info->width; ++x) {
                u32 value = 0;
                std::memcpy(&value, static_cast<const u8*>(pixels) + y * info->pitchLine + 4 * x,
                            4);
                collected.push_back(value);
            }
        return 0;
    }

    i32 width = 0;
    u64 prepared = 0;
    std::vector<u32> collected;
};

class MediaStreamScripts : public ::testing::Test {
protected:
    // Runs once, before any test creates a machine, because only machines initialised after the
    // installation get the media classes. The graphics classes are needed too, since the video
    // classes name "Image" and "Image.BufferInfo".
    static void SetUpTestSuite() {
        Pellion::InstallGraphicsClasses();
        Pellion::InstallMediaClasses();
    }

    // A global wrapper of the class around the stream; the script does not
    // own it (the test does).
    static void Lend(ScriptMachine& machine, const char16_t* name, const char16_t* cls,
                     SSystem::SObject* stream) {
        // The wrapper only borrows the stream, so the stream must outlive the machine. The tests
        // declare their streams before the machine, which makes the machine go first.
        Pellion::PLContext* ctx = machine.Context();
        Pellion::PLObject* wrapper = Pellion::NewBorrowingWrapper(ctx, cls, stream);
        // A failed assertion leaves only this helper; the calling test continues without the
        // global.
        ASSERT_NE(wrapper, nullptr);
        ctx->ReleaseObject(machine.Machine().DefineMember(ctx, name, wrapper));
    }
};

TEST_F(MediaStreamScripts, OptionalInfoRecord) {
    // The mask must include 0x8, the media group, or the classes under test would be absent.
    ScriptMachine machine(0x1F);
    // The cases share one machine and run in order, so a variable from an earlier setup, such as
    // info, is still there later. An expected text that starts with "!" stands for a raised error.
    const ScriptCase cases[] = {
        {"var info = new MediaOptionalInfo();", "info.m_nFlags + info.m_nLoopEnd", "0"},
        {"", "info.m_strArranger", ""},
        {"", "MediaOptionalInfo.flagArranger + MediaOptionalInfo.flagVocalPlayer", "40"},
        // Scripts cannot make working streams themselves.
        {"var own = new AudioOutputStream();", "own.writeAudio(null, 1)",
         "!this が AudioOutputStream ではありません"},
        {"", "new AudioInputStream().readAudio(null, 1)",
         "!this が AudioInputStream ではありません"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

TEST_F(MediaStreamScripts, AudioPairCopiesSamples) {
    RampAudio source;
    CollectedAudio sink;
    ScriptMachine machine(0x1F);
    Lend(machine, u"src", u"AudioInputStream", &source);
    Lend(machine, u"dst", u"AudioOutputStream", &sink);
    // The order matters. The first read and write move 3 frames, bytes 0 to 11, and the next pair
    // moves 2 frames, bytes 12 to 19. The null read must not advance the source, and the seeks
    // come after the last real read, so they do not affect what was collected.
    const ScriptCase cases[] = {
        {"var fmt = new SoundPlayer.Format();", "src.getAudioFormat(fmt)", "true"},
        {"", "fmt.frequency + fmt.channels * 10 + fmt.bitsPerSample", "8036"},
        {"var info = new MediaOptionalInfo(); info.m_strPlayer = \"old\";",
         "src.getAudioOptinalInfo(info)", "true"},
        // Every field is written, the flags notwithstanding.
        {"", "info.m_nFlags * 10 + info.m_nLoopStart", "45"},
        {"", "info.m_strTitle + \"|\" + info.m_strPlayer + \"|\"", "Ramp||"},
        {"", "src.getAudioLength()", "10"},
        {"", "dst.prepareAudio(fmt)", "true"},
        {"var buf = new Uint8Pointer(12);", "src.readAudio(buf, 100)", "3"},
        {"", "dst.writeAudio(buf, 100)", "3"},
        {"", "src.readAudio(buf, 2) + dst.writeAudio(buf, 2)", "4"},
        {"", "src.readAudio(null, 2)", "0"},
        {"", "src.seekAudio(11) || !src.seekAudio(9)", "false"},
        {"info.m_strTitle = \"Named\";", "dst.prepareAudio(fmt, 5, info)", "true"},
    };
    script_test::ExpectScriptCases(machine, cases);
    // Five frames of 4 bytes. This must stop the test on failure, because the loop below indexes
    // 20 elements.
    ASSERT_EQ(sink.collected.size(), 20u);
    for (u32 i = 0; i < 20; ++i)
        EXPECT_EQ(sink.collected[i], i);
    EXPECT_EQ(sink.format.frequency, 8000u);
    // These values come from the last prepareAudio, whose length of 5 and title replaced those of
    // the earlier call with the format alone.
    EXPECT_EQ(sink.announced, 5u);
    EXPECT_TRUE(sink.hadInfo);
    EXPECT_EQ(sink.title, SSystem::SString(u"Named"));
}

TEST_F(MediaStreamScripts, PrepareAudioDefaults) {
    CollectedAudio sink;
    ScriptMachine machine(0x1F);
    Lend(machine, u"dst", u"AudioOutputStream", &sink);
    ASSERT_EQ(machine.Eval("dst.prepareAudio(new SoundPlayer.Format())"), "true");
    // Without a length the sink is told the largest 64-bit value, which cannot be confused with a
    // real length of 0.
    EXPECT_EQ(sink.announced, ~u64{0});
    EXPECT_FALSE(sink.hadInfo);
}

TEST_F(MediaStreamScripts, VideoPairCopiesFrames) {
    CountingVideo source;
    CollectedVideo sink;
    ScriptMachine machine(0x1F);
    Lend(machine, u"src", u"VideoInputStream", &source);
    Lend(machine, u"dst", u"VideoOutputStream", &sink);
    // The image is created from the source's own format, so ReadFrame accepts its buffer. A null
    // image, an image without a buffer and a BufferInfo over a 39-byte pointer must each be
    // answered with false and no raised error.
    const ScriptCase cases[] = {
        {"var bi = new Image.BufferInfo();", "src.getImageFormat(bi)", "true"},
        {"", "bi.width * 100 + bi.depth", "232"},
        {"", "src.getImageFormat(new Image.BufferInfo(new Uint8Pointer(39)))", "false"},
        {"", "src.getVideoLength() * 1000 + src.getVideoDuration()", "3100"},
        {"var info = new MediaOptionalInfo();",
         "src.getVideoOptinalInfo(info) && info.m_strComposer == \"C\"", "true"},
        {"var img = new Image(); img.createBuffer(bi);", "dst.prepareVideo(bi, 3, 100)", "true"},
        {"", "src.seekFrame(1) && src.readFrame(img) && dst.writeFrame(img)", "true"},
        {"", "src.readFrame(null) || dst.writeFrame(new Image())", "false"},
        {"", "dst.prepareVideo(new Image.BufferInfo(new Uint8Pointer(39)), 1, 1)", "false"},
    };
    script_test::ExpectScriptCases(machine, cases);
    EXPECT_EQ(sink.width, 2);
    // Also shows that the refused prepareVideo never reached the sink, as its 1 and 1 would have
    // left 1001 here.
    EXPECT_EQ(sink.prepared, 3100u);
    // Exactly one frame is expected, since the write of the empty image must add no pixels.
    EXPECT_EQ(sink.collected,
              (std::vector<u32>{0xFF000010u, 0xFF000011u, 0xFF000012u, 0xFF000013u}));
}

}  // namespace
