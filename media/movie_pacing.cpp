/*
 * Keeps playback in step with a millisecond clock: Start anchors it at the reader's current frame,
 * and from then on each Present uses up the skip count that the previous Schedule worked out, so
 * the two calls alternate.
 */
#include "media/movie_pacing.h"

#include <algorithm>

namespace ZerovaGL {

void MoviePacing::Start(const TAVIK::ZGLMovieFilePlayer& reader, u64 now) {
    start_ = now - reader.TimeOfFrame(reader.GetCurrentFrame());
    skip_ = 0;
}

MoviePacing::Pass MoviePacing::Present(TAVIK::ZGLMovieFilePlayer& reader, const Loop& loop,
                                       const std::function<void()>& notifyEnd,
                                       const std::function<u64()>& clock) {
    const i64 total = reader.GetTotalFrames();
    const i64 current = static_cast<i64>(reader.GetCurrentFrame());
    bool end = false;
    // With 100 frames, frame 97 current and skip_ 2, the sum reaches 100, so skip_ becomes 1 and
    // Advance passes 98 and decodes 99. On frame 99 skip_ becomes -1 and nothing is left to
    // advance.
    if (current + skip_ + 1 >= total) {
        end = true;
        skip_ = total - current - 2;
    }
    const bool pastLoopEnd =
        loop.end >= 0 &&
        current + skip_ + 1 >= static_cast<i64>(reader.FrameOfTime(static_cast<u64>(loop.end)));
    if (loop.enabled && (pastLoopEnd || end)) {
        notifyEnd();
        reader.StopSound();
        if (loop.start > 0)
            NBX_IGNORE_STATUS(reader.Seek(reader.FrameOfTime(static_cast<u64>(loop.start))),
                              "the frame shown stays when the seek cannot move");
        else
            NBX_IGNORE_STATUS(reader.Rewind(), "the frame shown stays");
        reader.StartSound();
        // Reading the clock afresh keeps the time spent seeking and starting the sound from
        // counting as lateness.
        Start(reader, clock());
        return Pass::kWrapped;
    }
    if (skip_ >= 0)
        NBX_IGNORE_STATUS(reader.Advance(static_cast<u32>(skip_)), "parks at the end");
    if (end) {
        notifyEnd();
        return Pass::kEnded;
    }
    return Pass::kShown;
}

u64 MoviePacing::Schedule(TAVIK::ZGLMovieFilePlayer& reader, u64 now) {
    const u64 elapsed = now - start_;
    const u64 due = reader.TimeOfFrame(reader.GetCurrentFrame());
    skip_ = reader.GetSkipCount(elapsed);
    return elapsed >= due ? 1 : std::max<u64>(due - elapsed - 1, 1);
}

}  // namespace ZerovaGL
