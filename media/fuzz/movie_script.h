// The script at the end of a movie_file_player_fuzz input: kScriptBytes
// bytes after the movie file, read as pairs of an operation (its value
// modulo kOperationCount) and an argument. The seed writer builds its
// scripts with the same names.
#pragma once

#include <cstddef>

#include "base/types.h"

namespace movie_script {

inline constexpr std::size_t kScriptBytes = 16;

enum Operation : u8 {
    // Plays 1 + (argument & 7) passes of the playback pacing on a clock
    // that runs (argument >> 3) x 13 ms a pass: late passes skip frames.
    kPlay,
    // Looping on when bit 0 is set, from ((argument >> 1) & 7) x 97 ms to
    // (argument >> 4) x 131 ms (no loop end when that is 0).
    kLoop,
    // Seeks to frame `argument`.
    kSeek,
    // Skips `argument` % 40 frames and decodes the next.
    kAdvance,
    // Skips what a player `argument` x 17 ms into the movie may skip.
    kCatchUp,
    // Starts the sound when bit 0 is set, else stops it.
    kSound,
    // Feeds the sound from frame `argument` on.
    kSoundAt,
    kRewind,
    kOperationCount
};

}  // namespace movie_script
