// The device-independent part of the streaming sound output: a ring of two
// equal halves mirrored in the device's buffer, the write lead that keeps new
// data ahead of the play cursor, the feeder's period, and the guard frame in
// front of a whole (static) sound. Not thread-safe: the player's mutex guards
// a ring.
#pragma once

#include <vector>

#include "base/types.h"

namespace ZerovaGL::sound_output {

// PrepareStream's ring size when it is given 0.
inline constexpr u32 kDefaultRingBytes = 131072;
// The largest sound buffer the device creates; larger rings are refused
// before anything is allocated.
inline constexpr u64 kLargestBufferBytes = 0x0FFFFFFF;
// The feeder's longest sleep between refills.
inline constexpr u32 kFeederPeriodMilliseconds = 16;

// Bytes per half of a ring of `ringBytes` (0: the default): half of the size
// rounded up, then down to a multiple of 8 (0 -> 65536, 100 -> 56).
u32 RingHalfSize(u32 ringBytes);

// The first offset in the played half that new data may take with the cursor
// at `cursorOffset`: (frequency x block size) / 1024 bytes ahead, moved on to
// the next multiple of the block size (a boundary moves one whole frame on).
u64 WriteLeadMinimum(u32 cursorOffset, u32 frequency, u32 blockSize);

// 16 ms, or the duration of one half when shorter (at least 1 ms).
u32 FeederPeriodMilliseconds(u32 halfSize, u32 blockSize, u32 frequency);

// The buffer of a whole sound: one guard frame (a copy of the first sample
// frame) and then the data, `bytes + blockSize` bytes. Data shorter than one
// frame is copied as far as it goes and the rest of the guard frame is
// silence. False (and `image` left empty) when the size does not fit a
// device buffer or memory runs out.
[[nodiscard]] bool BuildStaticImage(const void* data, u32 bytes, u32 blockSize,
                                    std::vector<u8>* image);

// Where a paused whole sound resumes: its cursor, except that a cursor of 0
// means the sound has ended (the device returns a finished buffer's cursor
// to 0, in front of the guard frame), which resumes at its last frame: the
// buffer size less one block, or the buffer size when smaller than a block.
u32 StaticPausedPosition(u32 cursor, u32 bufferSize, u32 blockSize);

// Sample frames of `bytes` played; 0 without a block size.
u64 PlayedFrames(u64 bytes, u32 blockSize);

// Receives every change of the local halves, at its offset in the device's
// buffer (half x half size + offset in the half).
class RingBufferSink {
public:
    virtual ~RingBufferSink() = default;
    virtual void CopyToBuffer(u32 offset, const u8* bytes, u32 count) = 0;
};

// Where a play cursor lies: its half and the offset in that half.
struct CursorPlace {
    u32 half = 0;
    u32 offset = 0;
};

class SoundRing {
public:
    // Halves of `halfSize` bytes, zeroed. False, and the ring left empty,
    // when the ring would exceed the largest device buffer or memory fails.
    [[nodiscard]] bool Prepare(u32 halfSize);
    // Zeroes both halves; write half 0, play half -1, base position 0.
    void Reset();
    // Frees the halves.
    void Free();

    // The first half whose size exceeds what is left of the cursor; a
    // cursor beyond the ring lies at the end of half 1.
    CursorPlace Locate(u32 cursor) const;

    // The position update with a cursor read from the device: when the
    // cursor has moved into another half, the previous play half is zeroed,
    // emptied and copied to the device (it plays silence until refilled),
    // the cursor's half becomes the play half, and a move from half 1 back
    // to half 0 adds one ring to the base position. With no play half yet
    // (-1) the halves are left alone and the cursor's half is adopted.
    CursorPlace Update(u32 cursor, RingBufferSink* sink);

    // Copies as much of the data as fits ahead of the cursor, mirroring it
    // to the device, and returns the bytes accepted. `cursor` is the
    // update's answer while playing, null otherwise; in the played half the
    // data starts at least the write lead past it (the skipped bytes stay
    // silent). Writing moves to the other half unless that half is the play
    // half or already full.
    u32 Write(const void* data, u32 bytes, const CursorPlace* cursor, u32 frequency, u32 blockSize,
              RingBufferSink* sink);

    // Copies both halves to the device (after a lost buffer, before playing).
    void CopyAll(RingBufferSink* sink) const;

    u32 HalfSize() const { return halfSize; }
    u32 WriteHalf() const { return writeHalf; }
    i32 PlayHalf() const { return playHalf; }
    void SetPlayHalf(i32 half) { playHalf = half; }
    void SetWriteHalf(u32 half) { writeHalf = half; }
    u64 BasePosition() const { return basePosition; }
    void SetBasePosition(u64 position) { basePosition = position; }
    u32 Filled(u32 half) const { return halves[half].filled; }
    const u8* HalfData(u32 half) const { return halves[half].data.data(); }

private:
    struct Half {
        std::vector<u8> data;
        u32 filled = 0;
    };

    void ClearHalf(u32 half, RingBufferSink* sink);

    Half halves[2];
    u32 halfSize = 0;
    u32 writeHalf = 0;
    i32 playHalf = -1;
    u64 basePosition = 0;
};

}  // namespace ZerovaGL::sound_output
