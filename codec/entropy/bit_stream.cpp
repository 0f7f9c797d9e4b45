/*
 * Packs bit strings into big-endian 32-bit words for a sink and unpacks them again from a source.
 * The encoder gathers bits in the accumulator, moves each completed word into the buffer and sends
 * the buffer out when it is full; Flush must end the code, since the destructor writes nothing.
 * The decoder shifts bits out of currentWord, and Refill loads another word only once bitsLeft is
 * zero.
 */
#include "codec/entropy/bit_stream.h"

#include <cstring>

#include "base/heap/heap.h"

NBX_IMPLEMENT_CLASS(TAVIK::ZGLEncodeBitStream, NBXObject);
NBX_IMPLEMENT_CLASS(TAVIK::ZGLDecodeBitStream, NBXObject);

namespace TAVIK {

namespace {

u32 RoundedBufferSize(u32 size) {
    if (size < 4)
        return 4;
    // Sizes above 0xFFFFFFFC are capped first, because size + 3 would wrap around; 5 becomes 8.
    return size > 0xFFFFFFFCu ? 0xFFFFFFFCu : (size + 3) & ~3u;
}

}  // namespace

// ---- ZGLEncodeBitStream ----

ZGLEncodeBitStream::ZGLEncodeBitStream(u32 size) : bufferSize(RoundedBufferSize(size)) {
    buffer = static_cast<u8*>(nbxHeapAllocate(nullptr, bufferSize, 0));
}

ZGLEncodeBitStream::~ZGLEncodeBitStream() {
    if (buffer)
        nbxHeapFree(nullptr, buffer, 0);
}

void ZGLEncodeBitStream::StoreWord(u32 word) {
    u8* p = buffer + fill;
    p[0] = static_cast<u8>(word >> 24);
    p[1] = static_cast<u8>(word >> 16);
    p[2] = static_cast<u8>(word >> 8);
    p[3] = static_cast<u8>(word);
    fill += 4;
}

NBXError ZGLEncodeBitStream::WriteBuffer() {
    // A missing sink counts as a short write. fill is cleared only after success, so a failure
    // leaves the bytes in the buffer.
    if (!sink || sink->Write(buffer, fill) < fill)
        return NBX_FAILURE;
    fill = 0;
    return NBX_SUCCESS;
}

NBXError ZGLEncodeBitStream::PutBits(u32 bits, u32 n) {
    if (n > 32)
        n = 32;
    if (!buffer)
        return n ? NBX_FAILURE : NBX_SUCCESS;
    while (n > 0) {
        // The strict comparison keeps n between 1 and 31 here, so neither shift reaches 32 and the
        // accumulator stays short of a full word.
        if (bitCount + n < 32) {
            accumulator = (accumulator << n) | (bits >> (32 - n));
            bitCount += n;
            return NBX_SUCCESS;
        }
        // The buffer is full only after a short write: it has to go out
        // before another word fits.
        if (fill + 4 > bufferSize && WriteBuffer() != NBX_SUCCESS)
            return NBX_FAILURE;
        // With 28 bits held and n = 8, r is 4: the top 4 bits complete the word and the other 4
        // move up for the next pass. The tests for 0 and 32 avoid shifting by the full width,
        // which is undefined.
        const u32 r = 32 - bitCount;
        const u32 word = bitCount == 0 ? bits : (accumulator << r) | (bits >> (32 - r));
        StoreWord(word);
        bitCount = 0;
        accumulator = 0;
        bits = r == 32 ? 0 : bits << r;
        n -= r;
        if (fill >= bufferSize && WriteBuffer() != NBX_SUCCESS)
            return NBX_FAILURE;
    }
    return NBX_SUCCESS;
}

NBXError ZGLEncodeBitStream::Flush() {
    if (!buffer)
        return NBX_FAILURE;
    if (bitCount) {
        if (fill + 4 > bufferSize && WriteBuffer() != NBX_SUCCESS)
            return NBX_FAILURE;
        StoreWord(accumulator << (32 - bitCount));
        bitCount = 0;
        accumulator = 0;
    }
    return WriteBuffer();
}

// ---- ZGLDecodeBitStream ----

ZGLDecodeBitStream::ZGLDecodeBitStream(u32 size) : bufferSize(RoundedBufferSize(size)) {
    buffer = static_cast<u8*>(nbxHeapAllocate(nullptr, bufferSize, 0));
    readPosition = buffer;
}

ZGLDecodeBitStream::~ZGLDecodeBitStream() {
    if (buffer)
        nbxHeapFree(nullptr, buffer, 0);
}

NBXError ZGLDecodeBitStream::Refill() {
    if (bitsLeft)
        return NBX_SUCCESS;
    const bool wordThere =
        bytesLeft >= 4 && readPosition >= buffer && readPosition + 4 <= buffer + bufferSize;
    if (!wordThere) {
        // Owners may clear bytesLeft at any time; a remainder below a word
        // cannot be there otherwise, since reads are padded to words.
        if (!buffer || !source)
            return NBX_FAILURE;
        readPosition = buffer;
        // A source may hand out less than asked before its end; padding
        // such a piece would shift every later word, so gather until the
        // buffer is full or the source has nothing more.
        u32 got = 0;
        while (got < bufferSize) {
            const u32 piece = source->Read(buffer + got, bufferSize - got);
            if (piece == 0)
                break;
            got += piece < bufferSize - got ? piece : bufferSize - got;
        }
        if (got == 0) {
            bytesLeft = 0;
            return NBX_FAILURE;
        }
        // With got = 5, padded is 8 and three zero bytes are added; they fit because the buffer
        // size is a multiple of 4.
        const u32 padded = (got + 3) & ~3u;
        std::memset(buffer + got, 0, padded - got);
        bytesLeft = padded;
    }
    const u8* p = readPosition;
    currentWord = u32{p[0]} << 24 | u32{p[1]} << 16 | u32{p[2]} << 8 | p[3];
    readPosition += 4;
    bytesLeft -= 4;
    bitsLeft = 32;
    return NBX_SUCCESS;
}

int ZGLDecodeBitStream::GetBit() {
    if (!bitsLeft && Refill() != NBX_SUCCESS)
        return 1;
    const u32 bit = currentWord >> 31;
    currentWord <<= 1;
    --bitsLeft;
    return bit ? -1 : 0;
}

u32 ZGLDecodeBitStream::GetBits(u32 n) {
    if (n > 32)
        n = 32;
    u64 result = 0;
    while (n > 0) {
        if (!bitsLeft && Refill() != NBX_SUCCESS)
            break;
        const u32 k = n < bitsLeft ? n : bitsLeft;
        // With 3 bits left and n = 8, this pass takes 3 bits and the next takes 5 from a fresh
        // word. k is at least 1, so the right shift stays below 32.
        result = (result << k) | (currentWord >> (32 - k));
        currentWord = k == 32 ? 0 : currentWord << k;
        bitsLeft -= k;
        n -= k;
    }
    return static_cast<u32>(result);
}

}  // namespace TAVIK
