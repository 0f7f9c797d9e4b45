// The frame pacing of an engine movie's playback: each pass checks for the
// movie's end and the loop range, wraps to the loop start or advances over
// the frames that are late, and works out from the time since playback
// (re)started when the frame is due and how many frames the next pass may
// skip. The media player's playback thread runs it under its locks; it owns
// neither a clock nor a thread, so it also runs on a clock of a caller's.
#pragma once

#include <functional>

#include "base/types.h"
#include "media/movie_file_player.h"

namespace ZerovaGL {

class MoviePacing {
public:
    struct Loop {
        bool enabled = false;
        i64 start = 0;  // ms; 0 or below: the first frame
        i64 end = -1;   // ms; below 0: no end but the movie's
    };
    enum class Pass {
        kShown,    // the next frame was decoded
        kWrapped,  // the end or the loop end was reached: back at the loop start
        kEnded,    // the movie's end without looping: playback is over
    };

    // Pacing from the reader's current frame at `now` (ms).
    void Start(const TAVIK::ZGLMovieFilePlayer& reader, u64 now);
    // One pass. At the end of the movie, or past the loop end, while
    // looping: `notifyEnd`, the reader's sound stopped, a seek to the loop
    // start (or a rewind), the sound started again and the pacing restarted
    // at `clock`. At the end otherwise: what is left is advanced over,
    // `notifyEnd`, kEnded. Else the late frames are skipped and the next
    // one decoded.
    Pass Present(TAVIK::ZGLMovieFilePlayer& reader, const Loop& loop,
                 const std::function<void()>& notifyEnd, const std::function<u64()>& clock);
    // After a pass, at `now`: the milliseconds to wait until the frame is
    // due (at least 1), and the frames the next pass may skip.
    u64 Schedule(TAVIK::ZGLMovieFilePlayer& reader, u64 now);

private:
    u64 start_ = 0;
    i64 skip_ = 0;
};

}  // namespace ZerovaGL
