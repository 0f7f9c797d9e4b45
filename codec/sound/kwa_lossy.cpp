// The lossy KWA code: side information, coefficients and dequantisation.
// The synthesis that turns them into samples is in kwa_synthesis.cpp.
#include <cmath>

#include "codec/sound/kwa_decoder.h"
#include "codec/sound/kwa_internal.h"

namespace TAVIK {

namespace kwa {

// Takes bits from the top of currentWord, refilling whenever it runs dry, so a field may straddle
// words: with 5 bits left, a 16-bit read takes those 5, refills and adds 11 below them. When the
// data ends part way, value stays untouched, but the bits already taken are gone.
bool ReadBits(ZGLDecodeBitStream& stream, u32 n, u32& value) {
    u64 result = 0;
    while (n > 0) {
        if (!stream.bitsLeft && stream.Refill() != NBX_SUCCESS)
            return false;
        const u32 k = n < stream.bitsLeft ? n : stream.bitsLeft;
        result = (result << k) | (stream.currentWord >> (32 - k));
        // Shifting a 32-bit word by 32 is undefined, so a whole word taken at once is cleared
        // instead. The right shift above needs no such case, as k is at least 1 here.
        stream.currentWord = k == 32 ? 0 : stream.currentWord << k;
        stream.bitsLeft -= k;
        n -= k;
    }
    value = static_cast<u32>(result);
    return true;
}

}  // namespace kwa

namespace {

constexpr const char* kSideInformationEnds = "lossy KWA sound: the side information ends early";

}  // namespace

// Weight word and scale go to the same index of two parallel lists. The synthesis walks them, and
// the rotation fields, with a single counter, so one pair must be read for each step, in step
// order.
bool ZGLSoundDecoder::ReadPair(ZGLDecodeBitStream& stream) {
    u32 weight = 0, scale = 0;
    if (!kwa::ReadBits(stream, 32, weight) || !kwa::ReadBits(stream, 16, scale)) {
        errorText_ = kSideInformationEnds;
        return false;
    }
    // The lists grow with the pairs read: a block of eight sub-blocks and
    // its tail always fit, and the data bounds how far they grow.
    if (weightWords_.Add(weight) < 0 || scales_.Add(scale) < 0) {
        errorText_ = "KWA sound: out of memory";
        return false;
    }
    return true;
}

// Reads the pairs in the order in which the synthesis will take its steps, so the run logic here
// and in RunPlain and RunRotation must change together.
bool ZGLSoundDecoder::ReadSideInformation(ZGLDecodeBitStream& stream, u32 blocks) {
    NBX_IGNORE_STATUS(codes_.SetLength(0), "shortening never fails");
    NBX_IGNORE_STATUS(rotations_.SetLength(0), "shortening never fails");
    NBX_IGNORE_STATUS(weightWords_.SetLength(0), "shortening never fails");
    NBX_IGNORE_STATUS(scales_.SetLength(0), "shortening never fails");
    // In the rotation code both channels share one sub-block code and one pair per step.
    const u32 channels = rotationCode_ ? 1 : info_.channelCount;
    const u32 degree = info_.blockDegree;
    u32 previous[2] = {0, 0};

    auto readRotation = [&](u32 bits) {
        u32 field = 0;
        if (!kwa::ReadBits(stream, bits, field)) {
            errorText_ = kSideInformationEnds;
            return false;
        }
        if (rotations_.Add(static_cast<u8>(field)) < 0) {
            errorText_ = "KWA sound: out of memory";
            return false;
        }
        return true;
    };

    for (u32 b = 0; b < blocks; ++b) {
        for (u32 c = 0; c < channels; ++c) {
            u32 code = 0;
            if (!kwa::ReadBits(stream, 2, code)) {
                errorText_ = kSideInformationEnds;
                return false;
            }
            // A code splits the block into 2^code sub-blocks of degree - code: with degree 8, code
            // 2 gives four of 64 values, while code 3 would give degree 5 and is refused.
            if (degree - code < kMinimumSubBlockDegree) {
                errorText_ = "lossy KWA sound: a sub-block code gives a degree below 6";
                return false;
            }
            // Block 0 opens a run in each channel even if its code equals the initial 0 in
            // previous.
            const bool change = b == 0 || code != previous[c];
            if (b > 0 && change) {
                // The tail of the previous sub-block size.
                if ((rotationCode_ && !readRotation(2)) || !ReadPair(stream))
                    return false;
            }
            for (u32 i = 0; i < (1u << code); ++i) {
                // A prime step has a single angle for all positions (2 bits), a regular one
                // separate angles for even and odd positions (4 bits). Going from code 0 to code 2
                // thus reads fields of 2 (the tail), 2, 4, 4 and 4 bits.
                if (rotationCode_ && !readRotation(i == 0 && change ? 2 : 4))
                    return false;
                if (!ReadPair(stream))
                    return false;
            }
            if (codes_.Add(static_cast<u8>(code)) < 0) {
                errorText_ = "KWA sound: out of memory";
                return false;
            }
            previous[c] = code;
        }
    }
    // The runs still open at the end get their tails here, in channel order. Without blocks no run
    // was opened.
    if (blocks > 0) {
        for (u32 c = 0; c < channels; ++c)
            if ((rotationCode_ && !readRotation(2)) || !ReadPair(stream))
                return false;
    }
    return true;
}

// Fills coefficients_ in the order the synthesis consumes it. Prime and tail steps take half a
// sub-block each, so a run of n sub-blocks uses exactly n sub-blocks' worth and the total needs no
// extra for the tails.
bool ZGLSoundDecoder::ReadCoefficients(ZGLDecodeBitStream& stream, const KWABlockHeader& header,
                                       u32 rows, u32 rowLength) {
    const u64 total = u64{rows} * rowLength;
    const bool huffman = info_.architecture == kArchitectureHuffman ||
                         info_.architecture == kArchitectureHuffmanAlternative;
    // Huffman data passes through bytes_, two bytes per value, so its limit is half as many
    // values.
    if (total > SSystem::kMaxArrayLength || (huffman && 2 * total > SSystem::kMaxArrayLength)) {
        errorText_ = "KWA sound: block too large";
        return false;
    }
    const u32 count = static_cast<u32>(total);
    // The buffers grow as values decode, not with the block's count.
    auto decoded = [this](kwa::Decoded result) {
        if (result == kwa::Decoded::kComplete)
            return true;
        errorText_ = result == kwa::Decoded::kNoMemory
                         ? "KWA sound: out of memory"
                         : "lossy KWA sound: the coefficients end early";
        return false;
    };

    // This path returns before the reset point check, so it can start at any block.
    if (info_.architecture == kArchitectureGamma) {
        gamma_.Initialize();
        return decoded(kwa::DecodeGrowing(
            coefficients_, count, [this](i16* at, u32 n) { return gamma_.DecodeWords(at, n); }));
    }
    // Such a block continues with the statistics of earlier ones and cannot be decoded without
    // them.
    if (!header.IsResetPoint() && !statisticsReady_) {
        errorText_ = "KWA sound: a block before the first reset point";
        return false;
    }
    if (!PrepareStatistics(header)) {
        errorText_ = "KWA sound: out of memory";
        return false;
    }
    if (info_.architecture == kArchitectureArithmetic) {
        if (!header.IsResetPoint()) {
            // The models keep their statistics; the coder starts afresh.
            arithmetic_.code = stream.GetBits(32);
            arithmetic_.range = ZGLTAVIKDecodeContext::kInitialRange;
            arithmetic_.zeroBytes = 0;
            arithmetic_.pastEnd = 0;
        }
        return decoded(kwa::DecodeGrowing(coefficients_, count, [this](i16* at, u32 n) {
            return arithmetic_.DecodeWords(at, n);
        }));
    }
    // Huffman: all high bytes, then all low bytes, of values that come
    // column by column: stream value i x rows + r is row r, column i.
    if (!decoded(kwa::DecodeGrowing(bytes_, 2 * count,
                                    [this](u8* at, u32 n) { return huffman_.DecodeBytes(at, n); })))
        return false;
    if (!kwa::EnsureLength(coefficients_, count)) {
        errorText_ = "KWA sound: out of memory";
        return false;
    }
    const u8* bytes = bytes_.GetData();
    i16* coefficients = coefficients_.GetData();
    // With 2 rows of 4, v = 5 is row 1, column 2 and lands at index 6, from high byte 5 and low
    // byte 13. Zero rows give a zero count, so the division is never reached.
    for (u32 v = 0; v < count; ++v) {
        const u32 r = v % rows, i = v / rows;
        coefficients[std::size_t{r} * rowLength + i] =
            static_cast<i16>(kwa::CombineBytes(bytes[v], bytes[count + v]));
    }
    return true;
}

// Works in place, as the synthesis calls it: each value is read before its own slot is written.
// The sub-block degree must be selected first, since length_ has to match the vector.
void ZGLSoundDecoder::Dequantize(float* out, const float* in, u32 weightWord, u32 scale) {
    const u32 length = length_;
    float* w = bandWeights_.GetData();
    if (scale == 0) {
        // The scale cancels in the last value (1 / s times s) and zeroes the
        // rest; its limit keeps 0 x infinity out of the output.
        for (u32 i = 0; i + 1 < length; ++i)
            out[i] = 0.0f;
        out[length - 1] = static_cast<float>(std::sqrt(2.0 / length) * in[length - 1]);
        return;
    }
    const double g = std::sqrt(2.0 / length) * scale;
    double level[8];
    for (u32 j = 1; j <= 6; ++j) {
        // Six 5-bit fields from the lowest bits up, in half powers of two: 15 gives level 1, 17
        // gives 1/2 and 13 gives 2.
        const u32 e = (weightWord >> (5 * (j - 1))) & 31;
        level[j] = 1.0 / std::exp2((static_cast<double>(e) - 15.0) / 2.0);
    }
    // The last ramp ends at 1, where the flat part above the bands continues.
    level[7] = 1.0;
    u32 i = 0;
    for (; i < bands_[0] && i < length; ++i)
        w[i] = static_cast<float>(level[1]);
    // Weights run linearly from one level to the next: between positions 8 and 16 with levels 1
    // and 0.5, position 12 gets 0.75. An empty band runs no iteration and so never divides by
    // zero.
    for (u32 j = 1; j <= 6; ++j) {
        const u32 from = bands_[j - 1], to = bands_[j];
        for (; i < to && i < length; ++i)
            w[i] =
                static_cast<float>(level[j] + (level[j + 1] - level[j]) * (i - from) / (to - from));
    }
    for (; i < length; ++i)
        w[i] = 1.0f;
    // The top two bits select 1, 1.5, 2 or 2.5. Weights divide, so a larger boost makes every 16th
    // value smaller.
    const double boost = (((weightWord >> 30) & 3) + 2) / 2.0;
    for (u32 k = 15; k < length; k += 16)
        w[k] = static_cast<float>(w[k] * boost);
    // Must follow the boost, which also hits the last position. The scale then cancels there: for
    // 64 values the last gain is sqrt(2/64), about 0.177, whatever the scale.
    w[length - 1] = static_cast<float>(scale);
    for (u32 k = 0; k < length; ++k)
        out[k] = static_cast<float>((1.0 / w[k]) * g * in[k]);
}

NBXError ZGLSoundDecoder::DecodeLossy(ZGLDecodeBitStream& stream, const KWABlockHeader& header,
                                      i16* output) {
    const u32 degree = info_.blockDegree;
    const u32 channels = info_.channelCount;
    // Rounds up to whole blocks: 5000 samples at degree 11 make 3 blocks, or 6144 values per
    // channel, of which the synthesis outputs the first 5000. The 64-bit sum cannot wrap, and the
    // size check below has to precede the narrowing casts.
    const u64 blocks = (u64{header.samples} + (1u << degree) - 1) >> degree;
    const u64 rounded = blocks << degree;  // S
    if (u64{channels} * rounded * 2 > SSystem::kMaxArrayLength)
        return Fail("KWA sound: block too large");
    if (header.samples > capacity_)
        capacity_ = header.samples;

    if (stream.GetBit() != 0)
        return Fail("lossy KWA sound: the block does not start with a 0 bit");
    // The callee has already set errorText_, so the failure is passed on without Fail, which would
    // need a text of its own.
    if (!ReadSideInformation(stream, static_cast<u32>(blocks)))
        return NBX_FAILURE;
    if (stream.GetBit() != 0)
        return Fail("lossy KWA sound: the side information does not end with a 0 bit");

    // Rows of the coefficient layout: a block and channel each (N values),
    // or in the stereo rotation code a block each (2N values).
    const u32 rows = static_cast<u32>(rotationCode_ ? blocks : blocks * channels);
    // Half as many rows of twice the length leave the total unchanged; the shape matters only to
    // the Huffman reordering.
    const u32 rowLength = (rotationCode_ ? 2u : 1u) << degree;
    if (!ReadCoefficients(stream, header, rows, rowLength))
        return NBX_FAILURE;
    return Synthesize(output, header.samples, static_cast<u32>(blocks));
}

}  // namespace TAVIK
