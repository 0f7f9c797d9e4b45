/*
 * Turns coded bytes from a file or another context into plain bytes, by a model code or a block
 * cipher. Both paths share one buffer filled through ReadIn: the model path takes bits from it by
 * way of LoadWord, while the cipher path takes single bytes and leaves the bit reader alone. Set
 * the byte end before preparing, since PrepareModelDecoding already reads from it; a source
 * context must itself be prepared by then. Decode then follows whichever preparation came last.
 */
#include "codec/entropy/tavik_decode_context.h"

#include <cstring>
#include <new>

#include "base/heap/heap.h"

NBX_IMPLEMENT_CLASS(TAVIKDecodeContext, NBXObject);

TAVIKDecodeContext::TAVIKDecodeContext() {
    buffer_ = static_cast<u8*>(nbxHeapAllocate(nullptr, kBufferSize, 0));
    // Without a buffer the size stays 0 and RefillBuffer fails, so decoding sees the end of the
    // data.
    bufferSize_ = buffer_ ? kBufferSize : 0;
}

TAVIKDecodeContext::~TAVIKDecodeContext() {
    if (buffer_)
        nbxHeapFree(nullptr, buffer_, 0);
    if (model_) {
        // The model was built by placement new in a heap block, so it is destroyed and freed in
        // two steps; shuffle_ comes from plain new.
        model_->~TAVIKNDecoder();
        nbxHeapFree(nullptr, model_, 0);
    }
    delete shuffle_;
}

u32 TAVIKDecodeContext::ReadIn(void* buffer, u32 n) {
    if (file_)
        return file_->Read(buffer, n);
    if (source_)
        return source_->Decode(buffer, n);
    return 0;
}

bool TAVIKDecodeContext::RefillBuffer() {
    readPosition_ = 0;
    bytesLeft_ = 0;
    if (!buffer_)
        return false;
    u32 got = ReadIn(buffer_, bufferSize_);
    if (got > bufferSize_)
        got = bufferSize_;  // a byte end that claims more than it was given
    bytesLeft_ = got;
    return got > 0;
}

bool TAVIKDecodeContext::LoadWord() {
    if (bytesLeft_ == 0) {
        if (!RefillBuffer())
            return false;
        // A short delivery is padded with zero bytes to a whole word; the
        // size is a whole number of words, so the padding fits.
        while (bytesLeft_ & 3)
            buffer_[bytesLeft_++] = 0;
    } else if (bytesLeft_ < 4) {
        // Left by a bit-shuffle read that did not end on a word boundary:
        // move the bytes to the front so that their padding fits.
        std::memmove(buffer_, buffer_ + readPosition_, bytesLeft_);
        std::memset(buffer_ + bytesLeft_, 0, 4 - bytesLeft_);
        readPosition_ = 0;
        bytesLeft_ = 4;
    }
    const u8* p = buffer_ + readPosition_;
    word_ = static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 |
            static_cast<u32>(p[2]) << 8 | p[3];
    readPosition_ += 4;
    bytesLeft_ -= 4;
    bitsLeft_ = 32;
    return true;
}

bool TAVIKDecodeContext::TakeBitsSlow(u32 n, u32* bits) {
    // Reached with fewer than n bits left, so need is at least 1. With have 2, n 5, held bits 10
    // and a next word starting 011, the result is 10011 and 29 bits stay in the word.
    const u32 have = bitsLeft_;
    const u32 high = have ? word_ >> (32 - have) : 0;
    if (!LoadWord()) {
        // The held bits are given up as well, and *bits is left unwritten.
        bitsLeft_ = 0;
        return false;
    }
    const u32 need = n - have;
    *bits = high << need | word_ >> (32 - need);
    word_ <<= need;
    bitsLeft_ -= need;
    return true;
}

u32 TAVIKDecodeContext::GetBits(u32 n) {
    if (n == 0)
        return 0;
    if (n > 32)
        n = 32;
    // 64 bits wide because k can be 32, and shifting a 32-bit value by its full width is
    // undefined; word_ is guarded below for the same reason.
    u64 result = 0;
    while (n > 0) {
        if (bitsLeft_ == 0 && !LoadWord())
            return 0;
        const u32 k = bitsLeft_ < n ? bitsLeft_ : n;
        result = result << k | word_ >> (32 - k);
        word_ = k < 32 ? word_ << k : 0;
        bitsLeft_ -= k;
        n -= k;
    }
    return static_cast<u32>(result);
}

NBXError TAVIKDecodeContext::PrepareModelDecoding() {
    if (!model_) {
        void* block = nbxHeapAllocate(nullptr, sizeof(TAVIK::TAVIKNDecoder), 0);
        if (!block)
            return NBX_FAILURE;
        model_ = new (block) TAVIK::TAVIKNDecoder;
    }
    if (!model_->Prepare()) {
        prepared_ = Prepared::kNone;
        return NBX_FAILURE;
    }
    // Codes start on a word boundary: a partly used word belongs to what
    // came before.
    bitsLeft_ = 0;
    // Only the partial word is dropped; bytes still in the buffer are read first. With no data at
    // all GetBits gives 0 and the preparation still succeeds.
    range_.Reset(GetBits(32));
    prepared_ = Prepared::kModel;
    return NBX_SUCCESS;
}

NBXError TAVIKDecodeContext::PrepareBitShuffle(const char* password) {
    return PrepareBitShuffle(password, TVQBshfBuffer::GetLibrarySettings());
}

NBXError TAVIKDecodeContext::PrepareBitShuffle(const char* password,
                                               const TVQBshfSettings& settings) {
    if (!shuffle_)
        shuffle_ = new TVQBshfBuffer;
    if (!shuffle_) {
        prepared_ = Prepared::kNone;
        return NBX_FAILURE;
    }
    shuffle_->SetKey(password, settings);
    // Marks the output block as used up, so the next read gathers and deciphers a fresh one.
    blockPosition_ = TVQBshfBuffer::kBlockSize;
    prepared_ = Prepared::kShuffle;
    return NBX_SUCCESS;
}

u32 TAVIKDecodeContext::Decode(void* buffer, u32 n) {
    switch (prepared_) {
        case Prepared::kModel:
            return DecodeModelBytes(buffer, n);
        case Prepared::kShuffle:
            return DecodeShuffleBytes(buffer, n);
        default:
            return 0;
    }
}

u32 TAVIKDecodeContext::DecodeModelBytes(void* buffer, u32 n) {
    if (prepared_ != Prepared::kModel)
        return 0;
    IndexDecoder decoder{*this};
    return model_->DecodeBytes(decoder, static_cast<u8*>(buffer), n);
}

u32 TAVIKDecodeContext::DecodeShuffleBytes(void* buffer, u32 n) {
    if (prepared_ != Prepared::kShuffle)
        return 0;
    u8* out = static_cast<u8*>(buffer);
    u32 produced = 0;
    while (produced < n) {
        if (blockPosition_ >= TVQBshfBuffer::kBlockSize) {
            // Gather a whole block; when the source ends first the partial
            // block is lost.
            for (u32 g = 0; g < TVQBshfBuffer::kBlockSize; ++g) {
                // If this fails, blockPosition_ still says that the block is used up, so a later
                // call starts gathering at byte 0 again.
                if (bytesLeft_ == 0 && !RefillBuffer())
                    return produced;
                shuffle_->inputBlock[g] = buffer_[readPosition_++];
                --bytesLeft_;
            }
            shuffle_->DecipherBlock();
            blockPosition_ = 0;
        }
        // Hands out what is left of the block, at most what is still wanted; the rest stays in
        // outputBlock for the next call.
        u32 k = TVQBshfBuffer::kBlockSize - blockPosition_;
        if (k > n - produced)
            k = n - produced;
        std::memcpy(out + produced, shuffle_->outputBlock + blockPosition_, k);
        blockPosition_ += k;
        produced += k;
    }
    return produced;
}
