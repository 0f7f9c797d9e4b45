// Seek arithmetic shared by the files that keep their data in memory.
#pragma once

#include "base/types.h"
#include "runtime/file/stream.h"

namespace SSystem {

// The target of a seek by `offset` from the start (origin 0 and unknown
// origins), `position` (1) or `length` (2), kept within 0 .. length. The
// sum cannot overflow: an offset that would leave the range clamps.
inline u64 ClampSeekTarget(i64 offset, u32 origin, u64 position, u64 length) {
    const u64 from = origin == kSeekCurrent ? position : origin == kSeekEnd ? length : 0;
    if (offset < 0) {
        const u64 back = offset == INT64_MIN ? u64{1} << 63 : static_cast<u64>(-offset);
        // The position may stand beyond an end that moved down.
        return back >= from ? 0 : from - back < length ? from - back : length;
    }
    const u64 forward = static_cast<u64>(offset);
    return forward >= length || from >= length - forward ? length : from + forward;
}

// Bytes a memory file may move at `position` of `length` for a request of
// `bytes`: min(bytes, length - position); 0 at or past the end, and when
// position + bytes passes the 32-bit range (the request cannot be honest).
inline u32 MemoryTransferCount(u32 position, u32 length, u32 bytes) {
    if (u64{position} + bytes > 0xFFFFFFFFu || position >= length)
        return 0;
    const u32 left = length - position;
    return bytes < left ? bytes : left;
}

}  // namespace SSystem
