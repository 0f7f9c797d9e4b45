// The movie file player on hostile media files, with the real image and
// sound decoders: the input is the file; its last bytes also pick the
// seeks, skips and sound starts that drive the player. Nothing may read or
// write out of bounds, allocate without limit or hang, and the player must
// keep its promises: a frame to show once open, and a current frame that
// never parks at -1.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/movie_file_player.h"
#include "runtime/file/memory_reference_file.h"
#include "testing/fuzz_check.h"

namespace {

class SoundCountingPlayer : public TAVIK::ZGLMovieFilePlayer {
public:
    bool OpenSound(u32 channels, u32, u32 bits) override {
        frameBytes = channels * (bits / 8);
        return frameBytes != 0;
    }
    void OutputSound(const void* data, u32 bytes) override {
        nbx_test::Check(data != nullptr && bytes % frameBytes == 0);
        volatile u8 touch = static_cast<const u8*>(data)[bytes - 1];
        (void)touch;
    }
    ~SoundCountingPlayer() override { Close(); }

    u32 frameBytes = 1;
};

void CheckFrame(SoundCountingPlayer& player) {
    nbx_test::Check(player.GetCurrentFrame() != TAVIK::ZGLMovieFilePlayer::kNoFrame);
    nbx_test::Check(player.GetCurrentImage() != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    auto* file = new SSystem::SMemoryReferenceFile();
    file->Open(const_cast<uint8_t*>(data), static_cast<u32>(size));
    SoundCountingPlayer player;
    if (player.Open(file, true) != 0)
        return 0;
    CheckFrame(player);
    const u8 a = size > 0 ? data[size - 1] : 0;
    const u8 b = size > 1 ? data[size - 2] : 0;
    const u8 c = size > 2 ? data[size - 3] : 0;
    player.StartSound();
    for (int i = 0; i < 8; ++i) {
        const i32 skip = player.GetSkipCount(static_cast<u64>(i) * (a + 1) * 37);
        nbx_test::Check(skip >= 0 &&
                        skip <= static_cast<i32>(TAVIK::ZGLMovieFilePlayer::kPreloadLimit));
        NBX_IGNORE_STATUS(player.Advance(static_cast<u32>(skip)), "checked by the frame");
        CheckFrame(player);
    }
    NBX_IGNORE_STATUS(player.Seek(b), "checked by the frame");
    CheckFrame(player);
    player.StopSound();
    NBX_IGNORE_STATUS(player.Seek(c % 7), "checked by the frame");
    player.StartSound();
    NBX_IGNORE_STATUS(player.Advance(c), "checked by the frame");
    CheckFrame(player);
    NBX_IGNORE_STATUS(player.Rewind(), "checked by the frame");
    CheckFrame(player);
    return 0;
}
