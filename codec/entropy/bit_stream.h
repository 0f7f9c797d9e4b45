// Bit-level I/O of the coding contexts: bits are written and read most
// significant first, packed into 32-bit words stored big-endian. A writer
// always writes whole words (the last one zero-filled at its low end).
//
// The fields are public: the contexts and decoders that own a stream read
// and reset them directly (e.g. clearing bitsLeft and bytesLeft so that
// reading restarts at the source's position).
#pragma once

#include "base/object/object.h"
#include "base/types.h"
#include "runtime/file/stream.h"

namespace TAVIK {

class ZGLEncodeBitStream : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    // The buffer size is rounded up to a multiple of 4 (at least 4).
    explicit ZGLEncodeBitStream(u32 bufferSize);
    ~ZGLEncodeBitStream() override;
    ZGLEncodeBitStream(const ZGLEncodeBitStream&) = delete;
    ZGLEncodeBitStream& operator=(const ZGLEncodeBitStream&) = delete;

    // Appends the top n bits of `bits` (n 0-32). 0 ok; 1 when the sink took
    // less than a full buffer (the buffer then stays as it was), there is
    // no sink, or no buffer.
    [[nodiscard]] NBXError PutBits(u32 bits, u32 n);
    // Ends the code: stores a partial word left-aligned and writes the
    // buffer (also when empty). 0 ok, 1 on a short write.
    [[nodiscard]] NBXError Flush();

    u32 bitCount = 0;  // bits held in the accumulator (0-31)
    u32 accumulator = 0;
    u32 bufferSize = 0;
    u32 fill = 0;  // bytes in the buffer
    u8* buffer = nullptr;
    SSystem::SOutputStream* sink = nullptr;  // not owned

private:
    void StoreWord(u32 word);
    [[nodiscard]] NBXError WriteBuffer();
};

class ZGLDecodeBitStream : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    // The buffer size is rounded up to a multiple of 4 (at least 4).
    explicit ZGLDecodeBitStream(u32 bufferSize);
    ~ZGLDecodeBitStream() override;
    ZGLDecodeBitStream(const ZGLDecodeBitStream&) = delete;
    ZGLDecodeBitStream& operator=(const ZGLDecodeBitStream&) = delete;

    // Nothing while bits are left; else loads the next word, filling the
    // buffer from the source when it is empty (reads repeat until the
    // buffer is full or the source gives 0; a last piece that is not whole
    // words is zero-padded). 0 ok, 1 at the end of the data.
    [[nodiscard]] NBXError Refill();
    // 0 for a 0 bit, -1 (all ones) for a 1 bit, 1 at the end of the data.
    int GetBit();
    // The next n bits (1-32) as an unsigned value; at the end of the data,
    // the bits gathered until then.
    u32 GetBits(u32 n);
    // One gamma-coded value (>= 1); 0 when the data ends inside the code or
    // the code is longer than 32-bit values allow.
    u32 GetGammaCode();

    u32 bitsLeft = 0;     // bits left in currentWord (0-32)
    u32 currentWord = 0;  // the next bit in bit 31
    u32 bufferSize = 0;
    u32 bytesLeft = 0;  // bytes left in the buffer
    u8* buffer = nullptr;
    u8* readPosition = nullptr;
    SSystem::SInputStream* source = nullptr;  // not owned

    // The longest gamma code: 31 (data, continuation) pairs reach 2^32 - 1.
    static constexpr u32 kMaxGammaPairs = 31;

private:
    // The gamma code's pairs pair by pair, after its leading 1 bit.
    u32 GetGammaPairs();
};

}  // namespace TAVIK
