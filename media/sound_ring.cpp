/*
 * Holds a streamed sound in two halves of memory and passes changes to the device's buffer through
 * a sink, next to the arithmetic for sizes, write lead and feeder period. After Prepare, a playing
 * caller gives each device cursor to Update and the resulting place to Write. Update empties the
 * half the cursor has left, and that is what lets Write move on into it. A half size of 0 marks an
 * unprepared ring, on which Write accepts nothing.
 */
#include "media/sound_ring.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ZerovaGL::sound_output {

u32 RingHalfSize(u32 ringBytes) {
    const u64 bytes = ringBytes == 0 ? kDefaultRingBytes : ringBytes;
    // Adding 15 before halving keeps tiny rings from ending up empty: 1 byte gives 16 >> 1 = 8.
    // The sum is 64-bit, so sizes near the 32-bit limit do not wrap.
    return static_cast<u32>(((bytes + 15) >> 1) & ~u64{7});
}

u64 WriteLeadMinimum(u32 cursorOffset, u32 frequency, u32 blockSize) {
    // With the cursor at 100, 44100 Hz and 4-byte blocks, the lead is 176400 >> 10 = 172, giving
    // 272; that is already a block boundary, so the result is 276.
    u64 minimum = cursorOffset + ((u64{frequency} * blockSize) >> 10);
    if (blockSize != 0)
        minimum = (minimum / blockSize + 1) * blockSize;
    return minimum;
}

u32 FeederPeriodMilliseconds(u32 halfSize, u32 blockSize, u32 frequency) {
    if (blockSize == 0 || frequency == 0)
        return kFeederPeriodMilliseconds;
    // A half of 1024 bytes in 4-byte blocks at 44100 Hz holds 256 frames, which is 5 ms; a half of
    // 65536 bytes gives 371 ms and is clamped to 16.
    const u64 halfMilliseconds = u64{halfSize / blockSize} * 1000 / frequency;
    return static_cast<u32>(std::clamp<u64>(halfMilliseconds, 1, kFeederPeriodMilliseconds));
}

bool BuildStaticImage(const void* data, u32 bytes, u32 blockSize, std::vector<u8>* image) {
    image->clear();
    const u64 total = u64{bytes} + blockSize;
    if (total > kLargestBufferBytes || (bytes != 0 && data == nullptr))
        return false;
    try {
        image->assign(static_cast<std::size_t>(total), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (bytes == 0)
        return true;
    const u8* source = static_cast<const u8*>(data);
    // For 10 bytes in 4-byte blocks the image has 14: bytes 0 to 3 repeat the first frame and the
    // data follows from 4.
    std::memcpy(image->data(), source, std::min(bytes, blockSize));
    std::memcpy(image->data() + blockSize, source, bytes);
    return true;
}

u32 StaticPausedPosition(u32 cursor, u32 bufferSize, u32 blockSize) {
    if (cursor != 0)
        return cursor;
    return bufferSize < blockSize ? bufferSize : bufferSize - blockSize;
}

u64 PlayedFrames(u64 bytes, u32 blockSize) {
    return blockSize == 0 ? 0 : bytes / blockSize;
}

bool SoundRing::Prepare(u32 size) {
    Free();
    if (u64{size} * 2 > kLargestBufferBytes)
        return false;
    try {
        for (Half& half : halves)
            half.data.assign(size, 0);
    } catch (const std::bad_alloc&) {
        // One half may have been allocated before the failure, so both are released.
        Free();
        return false;
    }
    halfSize = size;
    Reset();
    return true;
}

void SoundRing::Reset() {
    for (Half& half : halves) {
        std::fill(half.data.begin(), half.data.end(), u8{0});
        half.filled = 0;
    }
    writeHalf = 0;
    playHalf = -1;
    basePosition = 0;
}

void SoundRing::Free() {
    for (Half& half : halves) {
        // Swapping with an empty vector gives the memory back, which clear() would not do.
        std::vector<u8>().swap(half.data);
        half.filled = 0;
    }
    halfSize = 0;
    writeHalf = 0;
    playHalf = -1;
    basePosition = 0;
}

// With halves of 100 bytes, cursor 99 is offset 99 of half 0, 100 is offset 0 of half 1, and 250
// is held at offset 100 of half 1.
CursorPlace SoundRing::Locate(u32 cursor) const {
    if (cursor < halfSize)
        return {0, cursor};
    const u32 rest = cursor - halfSize;
    return {1, std::min(rest, halfSize)};
}

void SoundRing::ClearHalf(u32 half, RingBufferSink* sink) {
    std::fill(halves[half].data.begin(), halves[half].data.end(), u8{0});
    halves[half].filled = 0;
    if (sink != nullptr && halfSize != 0)
        sink->CopyToBuffer(half * halfSize, halves[half].data.data(), halfSize);
}

// Must be called at least once for each half played: a cursor that has gone right round between
// two calls looks unmoved, and that lap is missing from the base position.
CursorPlace SoundRing::Update(u32 cursor, RingBufferSink* sink) {
    const CursorPlace place = Locate(cursor);
    if (playHalf < 0) {
        playHalf = static_cast<i32>(place.half);
        return place;
    }
    if (place.half != static_cast<u32>(playHalf)) {
        ClearHalf(static_cast<u32>(playHalf), sink);
        playHalf = static_cast<i32>(place.half);
        if (place.half == 0)
            basePosition += u64{halfSize} * 2;
    }
    return place;
}

u32 SoundRing::Write(const void* data, u32 bytes, const CursorPlace* cursor, u32 frequency,
                     u32 blockSize, RingBufferSink* sink) {
    if (halfSize == 0 || data == nullptr)
        return 0;
    u32 w = halves[writeHalf].filled;
    if (cursor != nullptr && cursor->half == writeHalf) {
        const u64 minimum = WriteLeadMinimum(cursor->offset, frequency, blockSize);
        // Capped at the half size; a lead that reaches past this half makes the loop below try the
        // other one at once.
        if (w < minimum)
            w = static_cast<u32>(std::min<u64>(minimum, halfSize));
    }
    const u8* source = static_cast<const u8*>(data);
    u32 accepted = 0;
    // With halves of 100 bytes, 80 filled and 50 to write, 20 go here and 30 into the other half
    // if it is empty and not playing; if it is playing, the answer is 20 and the caller keeps the
    // rest.
    while (accepted < bytes) {
        if (w < halfSize) {
            const u32 n = std::min(halfSize - w, bytes - accepted);
            Half& half = halves[writeHalf];
            std::memcpy(half.data.data() + w, source + accepted, n);
            if (sink != nullptr)
                sink->CopyToBuffer(writeHalf * halfSize + w, half.data.data() + w, n);
            w += n;
            half.filled = w;
            accepted += n;
            continue;
        }
        const u32 other = writeHalf ^ 1u;
        if (static_cast<i32>(other) == playHalf || halves[other].filled >= halfSize)
            break;
        writeHalf = other;
        w = halves[other].filled;
    }
    return accepted;
}

void SoundRing::CopyAll(RingBufferSink* sink) const {
    if (sink == nullptr || halfSize == 0)
        return;
    for (u32 half = 0; half < 2; ++half)
        sink->CopyToBuffer(half * halfSize, halves[half].data.data(), halfSize);
}

}  // namespace ZerovaGL::sound_output
