// The adaptive range coder of the TAVIK codes over frequency models. The
// bit end is a template parameter so that the byte-stream contexts and the
// contexts over bit streams share one coder and write the same bits.
//
// Encoder window: high (upper 16 bits) and low (lower 16 bits) of a 32-bit
// value; range is 16 bits. Bits leaving the window are held in `pending`
// until no carry can reach them: -1 nothing held, k >= 0 a 0-bit followed by
// k 1-bits.
#pragma once

#include <bit>

#include "codec/entropy/frequency_model.h"

namespace TAVIK {

// Sink: PutBits(u32 bits, u32 n) appending the top n bits of
// bits (n 1-32), most significant first.
class TAVIKRangeEncoder {
public:
    static constexpr u32 kInitialRange = 0xFFFF;

    void Reset() {
        low_ = 0;
        range_ = kInitialRange;
        high_ = 0;
        pending_ = -1;
    }

    // Codes the entry at index of model (cumulative: the occurrences in front
    // of it) and then counts it in the model.
    template <class Sink>
    void EncodeSymbol(Sink& sink, ZGLFrequencyModel& model, u32 index, u32 cumulative) {
        const u32 total = model.total;
        const u32 range = range_;
        low_ += (cumulative * range + total - 1) / total;
        range_ = model.entries[index].occurrence * range / total;
        if (low_ & 0x10000) {
            ++high_;
            if (high_ & 0x10000) {
                // The carry turns the held 0 into 1 and its 1-bits into 0s.
                NBX_IGNORE_STATUS(sink.PutBits(0x80000000u, 1),
                                  "the sink keeps what it cannot write yet; its flush reports a "
                                  "write that never succeeds");
                --pending_;
                if (pending_ > 0) {
                    PutRun(sink, 0, static_cast<u32>(pending_));
                    pending_ = 0;
                }
            }
            high_ &= 0xFFFF;
            low_ &= 0xFFFF;
        }
        while (range_ < 0x8000) {
            low_ <<= 1;
            range_ <<= 1;
            high_ = high_ << 1 | (low_ >> 16 & 1);
            if (high_ & 0x10000) {
                ++pending_;
            } else {
                if (pending_ >= 0)
                    PutHeld(sink);
                pending_ = 0;
            }
            low_ &= 0xFFFF;
            high_ &= 0xFFFF;
        }
        model.IncreaseSymbol(index);
    }

    // Ends the code: the held bits, then the 16 bits of high and of low. The
    // caller flushes its bit end afterwards.
    template <class Sink>
    void Finish(Sink& sink) {
        if (pending_ >= 0)
            PutHeld(sink);
        pending_ = -1;
        NBX_IGNORE_STATUS(sink.PutBits(high_ << 16, 16),
                          "the sink keeps what it cannot write yet; its flush reports a write that "
                          "never succeeds");
        NBX_IGNORE_STATUS(sink.PutBits(low_ << 16, 16),
                          "the sink keeps what it cannot write yet; its flush reports a write that "
                          "never succeeds");
    }

    u32 GetLow() const { return low_; }
    u32 GetRange() const { return range_; }
    u32 GetHigh() const { return high_; }
    i32 GetPending() const { return pending_; }

private:
    // A run of equal bits, in pieces of at most 16.
    template <class Sink>
    static void PutRun(Sink& sink, u32 bit, u32 count) {
        const u32 bits = bit ? 0xFFFFFFFFu : 0u;
        while (count > 0) {
            const u32 k = count < 16 ? count : 16;
            NBX_IGNORE_STATUS(sink.PutBits(bits, k),
                              "the sink keeps what it cannot write yet; its flush reports a write "
                              "that never succeeds");
            count -= k;
        }
    }
    template <class Sink>
    void PutHeld(Sink& sink) {
        NBX_IGNORE_STATUS(sink.PutBits(0, 1),
                          "the sink keeps what it cannot write yet; its flush reports a write that "
                          "never succeeds");
        PutRun(sink, 1, static_cast<u32>(pending_));
    }

    u32 low_ = 0;
    u32 range_ = kInitialRange;
    u32 high_ = 0;
    i32 pending_ = -1;
};

// Decoder of the byte-stream contexts. Reader: bool TakeBits(u32 n, u32*
// bits) for n 1-15, false when the data ends before n bits.
//
// `code` is the distance of the coded value from the bottom of the current
// interval; for a sound stream it stays below range.
template <class Reader>
class TAVIKRangeDecoder {
public:
    static constexpr u32 kInitialRange = 0xFFFF;

    void Reset(u32 code) {
        code_ = code;
        range_ = kInitialRange;
    }

    // Index of the entry of model that the code falls into, or -1 (the code
    // lies outside the model's counts, the range collapsed, or bits were
    // needed and the data has ended). The model is not changed.
    i32 DecodeIndex(Reader& reader, const ZGLFrequencyModel& model) {
        const u32 total = model.total;
        const u32 range = range_;
        u32 cumulative;
        const i32 found = model.FindCount(static_cast<u64>(code_) * total / range, &cumulative);
        if (found < 0)
            return -1;
        const u32 i = static_cast<u32>(found);
        code_ -= (cumulative * range + total - 1) / total;
        range_ = model.entries[i].occurrence * range / total;
        if (range_ == 0)
            return -1;
        if (range_ < 0x8000) {
            const u32 shift = static_cast<u32>(std::countl_zero(range_)) - 16;
            u32 bits;
            if (!reader.TakeBits(shift, &bits))
                return -1;
            code_ = code_ << shift | bits;
            range_ <<= shift;
        }
        return static_cast<i32>(i);
    }

    u32 GetCode() const { return code_; }
    u32 GetRange() const { return range_; }

private:
    u32 code_ = 0;
    u32 range_ = kInitialRange;
};

}  // namespace TAVIK
