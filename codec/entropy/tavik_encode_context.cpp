/*
 * Codes plain bytes with a model code or a block cipher and passes the result to a file or another
 * context. Model output arrives as bits through PutBits and is stored as whole words, cipher
 * output goes through StoreByte, and both fill one buffer that WriteBuffer empties. A failed write
 * sets writeFailed_, which nothing here clears, not even a new preparation. Finish must be called
 * to push out the last bits or block; it does not finish the next context, so a chain is finished
 * from its plain end towards the file.
 */
#include "codec/entropy/tavik_encode_context.h"

#include <new>

#include "base/heap/heap.h"

NBX_IMPLEMENT_CLASS(TAVIKEncodeContext, NBXObject);

TAVIKEncodeContext::TAVIKEncodeContext(u32 bufferSize) {
    // Whole words, and room for one at least.
    u64 size = (static_cast<u64>(bufferSize) + 3) & ~u64{3};
    if (size < 4)
        size = 4;
    if (size > 0x40000000u)
        size = 0x40000000u;
    buffer_ = static_cast<u8*>(nbxHeapAllocate(nullptr, static_cast<std::size_t>(size), 0));
    bufferSize_ = buffer_ ? static_cast<u32>(size) : 0;
}

TAVIKEncodeContext::~TAVIKEncodeContext() {
    if (buffer_)
        nbxHeapFree(nullptr, buffer_, 0);
    if (model_) {
        model_->~TAVIKNEncoder();
        nbxHeapFree(nullptr, model_, 0);
    }
    delete shuffle_;
}

u32 TAVIKEncodeContext::WriteOut(const void* data, u32 n) {
    if (file_)
        return file_->Write(data, n);
    if (next_)
        return next_->Code(data, n);
    return 0;
}

NBXError TAVIKEncodeContext::WriteBuffer() {
    const u32 fill = bufferFill_;
    // Emptied before the write, so the buffer has room again even when the write falls short.
    bufferFill_ = 0;
    if (writeFailed_)
        return NBX_FAILURE;
    if (WriteOut(buffer_, fill) < fill) {
        // The code is broken from here on; what follows is dropped and the
        // finish reports the failure.
        writeFailed_ = true;
        return NBX_FAILURE;
    }
    return NBX_SUCCESS;
}

NBXError TAVIKEncodeContext::StoreByte(u8 byte) {
    if (writeFailed_ || !buffer_) {
        writeFailed_ = true;
        return NBX_FAILURE;
    }
    buffer_[bufferFill_++] = byte;
    // Written out as soon as it is full, so there is a free place at the start of each call.
    if (bufferFill_ >= bufferSize_)
        return WriteBuffer();
    return NBX_SUCCESS;
}

NBXError TAVIKEncodeContext::StoreWord(u32 word) {
    if (writeFailed_ || !buffer_) {
        writeFailed_ = true;
        return NBX_FAILURE;
    }
    // The size is a whole number of words, so a word never straddles it.
    u8* p = buffer_ + bufferFill_;
    p[0] = static_cast<u8>(word >> 24);
    p[1] = static_cast<u8>(word >> 16);
    p[2] = static_cast<u8>(word >> 8);
    p[3] = static_cast<u8>(word);
    bufferFill_ += 4;
    if (bufferFill_ >= bufferSize_)
        return WriteBuffer();
    return NBX_SUCCESS;
}

NBXError TAVIKEncodeContext::PutBits(u32 bits, u32 n) {
    // An earlier failure is reported, but the bits are still counted through, so the loop ends in
    // the same way.
    NBXError result = writeFailed_ ? NBX_FAILURE : NBX_SUCCESS;
    if (n > 32)
        n = 32;
    while (n > 0) {
        // The accumulator holds its bits at the low end, fewer than 32 between calls, while new
        // bits come from the top of the argument.
        if (bitCount_ + n < 32) {
            accumulator_ = accumulator_ << n | bits >> (32 - n);
            bitCount_ += n;
            break;
        }
        // At least r bits are waiting here, so n cannot go below zero. With 30 bits held and n 5,
        // r is 2: two bits complete the word and the other three go round the loop into the
        // emptied accumulator.
        const u32 r = 32 - bitCount_;
        const u32 word = bitCount_ == 0 ? bits : accumulator_ << r | bits >> (32 - r);
        bitCount_ = 0;
        accumulator_ = 0;
        if (StoreWord(word) != NBX_SUCCESS)
            result = NBX_FAILURE;
        bits = r < 32 ? bits << r : 0;
        n -= r;
    }
    return result;
}

NBXError TAVIKEncodeContext::FlushBits() {
    if (bitCount_ > 0) {
        // Moves the held bits to the top: 5 bits are shifted up by 27. The check for zero avoids a
        // shift by 32. The next code then starts on a word boundary, as the decoding context
        // expects.
        const u32 word = accumulator_ << (32 - bitCount_);
        bitCount_ = 0;
        accumulator_ = 0;
        NBX_IGNORE_STATUS(StoreWord(word), "writeFailed_ records a failure");
    }
    // Also when empty: a further context sees the end of the data.
    NBX_IGNORE_STATUS(WriteBuffer(), "writeFailed_ records a failure");
    return writeFailed_ ? NBX_FAILURE : NBX_SUCCESS;
}

NBXError TAVIKEncodeContext::PrepareModelEncoding() {
    if (!model_) {
        void* block = nbxHeapAllocate(nullptr, sizeof(TAVIK::TAVIKNEncoder), 0);
        if (!block)
            return NBX_FAILURE;
        model_ = new (block) TAVIK::TAVIKNEncoder;
    }
    if (!model_->Prepare()) {
        prepared_ = Prepared::kNone;
        return NBX_FAILURE;
    }
    prepared_ = Prepared::kModel;
    return NBX_SUCCESS;
}

NBXError TAVIKEncodeContext::PrepareBitShuffle(const char* password) {
    return PrepareBitShuffle(password, TVQBshfBuffer::GetLibrarySettings());
}

NBXError TAVIKEncodeContext::PrepareBitShuffle(const char* password,
                                               const TVQBshfSettings& settings) {
    if (!shuffle_)
        shuffle_ = new TVQBshfBuffer;
    if (!shuffle_) {
        prepared_ = Prepared::kNone;
        return NBX_FAILURE;
    }
    shuffle_->SetKey(password, settings);
    // Bytes of a block that was not finished are dropped here.
    shufflePending_ = 0;
    prepared_ = Prepared::kShuffle;
    return NBX_SUCCESS;
}

u32 TAVIKEncodeContext::Code(const void* data, u32 n) {
    switch (prepared_) {
        case Prepared::kModel:
            return EncodeModelBytes(data, n);
        case Prepared::kShuffle:
            return EncodeShuffleBytes(data, n);
        default:
            return 0;
    }
}

NBXError TAVIKEncodeContext::Finish() {
    switch (prepared_) {
        case Prepared::kModel:
            return FinishModelCode();
        case Prepared::kShuffle:
            return FinishShuffle();
        default:
            return NBX_FAILURE;
    }
}

u32 TAVIKEncodeContext::EncodeModelBytes(const void* data, u32 n) {
    if (prepared_ != Prepared::kModel)
        return 0;
    // The encoder gets this context to write its bits to. The count returned does not show a
    // failed write; FinishModelCode reports it.
    model_->EncodeBytes(*this, static_cast<const u8*>(data), n);
    return n;
}

NBXError TAVIKEncodeContext::FinishModelCode() {
    if (prepared_ != Prepared::kModel)
        return NBX_FAILURE;
    model_->Finish(*this);
    return FlushBits();
}

u32 TAVIKEncodeContext::EncodeShuffleBytes(const void* data, u32 n) {
    if (prepared_ != Prepared::kShuffle || writeFailed_)
        return 0;
    const u8* bytes = static_cast<const u8*>(data);
    for (u32 i = 0; i < n; ++i) {
        shuffle_->inputBlock[shufflePending_++] = bytes[i];
        if (shufflePending_ < TVQBshfBuffer::kBlockSize)
            continue;
        // Reset before the output is stored, so a failure leaves no full block pending.
        shufflePending_ = 0;
        shuffle_->EncipherBlock();
        for (u8 byte : shuffle_->outputBlock) {
            // Counts the input byte that completed the block as taken. If it was the last of n,
            // the result looks complete, and the failure shows in writeFailed_ and the finish.
            if (StoreByte(byte) != NBX_SUCCESS)
                return i + 1;
        }
    }
    return n;
}

NBXError TAVIKEncodeContext::FinishShuffle() {
    if (prepared_ != Prepared::kShuffle)
        return NBX_FAILURE;
    // The added zeros complete exactly one block, which is then enciphered and stored. The true
    // length is not recorded, so the decoder hands these zeros out too. Nothing is added when the
    // data ended on a block boundary.
    if (shufflePending_ > 0) {
        // The last block is completed with zero bytes.
        static constexpr u8 kZeros[TVQBshfBuffer::kBlockSize] = {};
        NBX_IGNORE_STATUS(EncodeShuffleBytes(kZeros, TVQBshfBuffer::kBlockSize - shufflePending_),
                          "writeFailed_ records a failure");
    }
    return FlushBits();
}
