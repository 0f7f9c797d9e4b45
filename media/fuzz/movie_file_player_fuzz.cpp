// The movie file player on hostile media files, with the real image and
// sound decoders. The input is the file followed by a script (movie_script.h)
// that plays the movie through the playback pacing on a clock of its own,
// loops, seeks, skips, catches up and starts and stops the sound. Nothing
// may read or write out of bounds, allocate without limit or hang, and the
// player must keep its promises: a frame to show once open, a current frame
// that never parks at -1, skips of pending bidirectional frames only, and
// sound in whole sample frames.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "graphics/object/image_object.h"
#include "media/fuzz/movie_script.h"
#include "media/movie_file_player.h"
#include "media/movie_pacing.h"
#include "runtime/file/memory_reference_file.h"
#include "testing/fuzz_check.h"

namespace {

using TAVIK::ZGLMovieFilePlayer;

// Pictures larger than this are refused here: the slots of a header's
// largest picture are a gigabyte and more, which says nothing about the
// player.
constexpr i64 kMaxSlotPixels = i64{1} << 20;

class SoundCheckingPlayer : public ZGLMovieFilePlayer {
public:
    ZerovaGL::ZGLImageObject* CreateImage(u32 format, i32 width, i32 height,
                                          u32 bitsPerPixel) override {
        if (static_cast<i64>(width) * height > kMaxSlotPixels)
            return nullptr;
        return ZGLMovieFilePlayer::CreateImage(format, width, height, bitsPerPixel);
    }
    bool OpenSound(u32 channels, u32, u32 bits) override {
        frameBytes = channels * (bits / 8);
        return frameBytes != 0;
    }
    void OutputSound(const void* data, u32 bytes) override {
        nbx_test::Check(data != nullptr && bytes != 0 && bytes % frameBytes == 0);
        volatile u8 touch = static_cast<const u8*>(data)[bytes - 1];
        (void)touch;
    }
    ~SoundCheckingPlayer() override { Close(); }

    u32 frameBytes = 1;
};

void CheckFrame(ZGLMovieFilePlayer& player) {
    nbx_test::Check(player.GetCurrentFrame() != ZGLMovieFilePlayer::kNoFrame);
    nbx_test::Check(player.GetCurrentImage() != nullptr);
}

// Passes of the playback pacing, the clock running `step` ms a pass.
void Play(ZGLMovieFilePlayer& player, const ZerovaGL::MoviePacing::Loop& loop, u32 passes,
          u64 step) {
    using ZerovaGL::MoviePacing;
    u64 now = u64{1} << 40;
    MoviePacing pacing;
    player.StartSound();
    pacing.Start(player, now);
    for (u32 i = 0; i < passes; ++i) {
        const MoviePacing::Pass pass = pacing.Present(
            player, loop, [] {}, [&now] { return now; });
        CheckFrame(player);
        if (pass == MoviePacing::Pass::kEnded)
            break;
        nbx_test::Check(pacing.Schedule(player, now) >= 1);
        now += step;
    }
    player.StopSound();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace movie_script;
    if (size < kScriptBytes || size > (1u << 20))
        return 0;
    const std::size_t movieBytes = size - kScriptBytes;
    const u8* script = data + movieBytes;
    auto* file = new SSystem::SMemoryReferenceFile();
    file->Open(const_cast<uint8_t*>(data), static_cast<u32>(movieBytes));
    SoundCheckingPlayer player;
    if (player.Open(file, true) != 0)
        return 0;
    CheckFrame(player);
    ZerovaGL::MoviePacing::Loop loop;
    for (std::size_t at = 0; at + 1 < kScriptBytes; at += 2) {
        const u8 argument = script[at + 1];
        switch (script[at] % kOperationCount) {
            case kPlay:
                Play(player, loop, 1 + (argument & 7), (argument >> 3) * 13u);
                break;
            case kLoop:
                loop.enabled = (argument & 1) != 0;
                loop.start = ((argument >> 1) & 7) * 97;
                loop.end = (argument >> 4) == 0 ? -1 : (argument >> 4) * 131;
                break;
            case kSeek:
                NBX_IGNORE_STATUS(player.Seek(argument), "checked by the frame");
                break;
            case kAdvance:
                NBX_IGNORE_STATUS(player.Advance(argument % 40u), "checked by the frame");
                break;
            case kCatchUp: {
                const i32 pending = std::max(player.GetPendingCount(), 0);
                const i32 skip = player.GetSkipCount(argument * 17u);
                nbx_test::Check(skip >= 0 && skip <= pending);
                NBX_IGNORE_STATUS(player.Advance(static_cast<u32>(skip)), "checked by the frame");
                break;
            }
            case kSound:
                if ((argument & 1) != 0)
                    player.StartSound();
                else
                    player.StopSound();
                break;
            case kSoundAt:
                player.StartSoundAt(argument);
                break;
            default:
                NBX_IGNORE_STATUS(player.Rewind(), "checked by the frame");
                break;
        }
        CheckFrame(player);
    }
    return 0;
}
