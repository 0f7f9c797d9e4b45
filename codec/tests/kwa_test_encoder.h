// A test-side KWA encoder, written from the bit-level rules of the code:
// gamma runs of 16-bit values, order-1 arithmetic words, lossless blocks and the
// lossy block layout (side information, coefficient order). The lossy
// analysis (signal to coefficients) is the exact inverse of the synthesis
// for given pair-rotation tables.
#pragma once

#include <vector>

#include "base/types.h"
#include "codec/entropy/adaptive_tree.h"
#include "codec/entropy/frequency_model.h"
#include "codec/entropy/tavik_range_coder.h"
#include "testing/adaptive_huffman_writer.h"
#include "testing/bit_writer.h"

namespace kwa_test {

using Bytes = std::vector<u8>;

// Bits and adaptive Huffman bytes (trees of each previous byte, living on
// from block to block until Reset, as the decoder's do) come from testing/.
using nbx_test::AdaptiveHuffmanWriter;
using nbx_test::BitWriter;
using nbx_test::PackBits;

// Runs of zeros and runs of values, each run's length gamma-coded, each
// value a sign bit and a gamma-coded magnitude.
void WriteGammaWords(BitWriter& out, const std::vector<i16>& values);

// Order-1 arithmetic words (bytes of -128..127 with zero runs, an escape
// with high and low byte otherwise). The models live on until Reset; each
// block's code is ended with Finish.
class Order1WordWriter {
public:
    Order1WordWriter() { Reset(); }
    void Reset();
    void Write(BitWriter& out, const std::vector<i16>& values);
    void Finish(BitWriter& out);

private:
    void Code(BitWriter& out, TAVIK::ZGLFrequencyModel& model, i32 symbol);
    std::vector<TAVIK::ZGLFrequencyModel> models_;
    TAVIK::ZGLFrequencyModel low_{}, high_{}, run_{};
    TAVIK::ZGLFrequencyModel* current_ = nullptr;
    TAVIK::TAVIKRangeEncoder coder_;
};

// The 16-bit value as two coded bytes: high XOR the low byte's sign, low.
void SplitValue(u16 value, u8& high, u8& low);

// Lossless blocks: `samples` holds each channel's samples.
Bytes EncodeLossless8(AdaptiveHuffmanWriter& writer, const std::vector<std::vector<u8>>& samples);
Bytes EncodeLossless16(AdaptiveHuffmanWriter& writer, const std::vector<std::vector<i16>>& samples);

// One pair of side information and, in the stereo rotation code, its
// rotation field.
struct Pair {
    u32 weight = 0;
    u32 scale = 0;
    u32 rotation = 0;
};

// A lossy block as the decoder reads it: the codes (per block and channel,
// or per block in the rotation code), the pairs in reading order, and the
// coefficients in the order the synthesis takes them.
struct LossyBlock {
    u32 degree = 10;  // D
    u32 channels = 1;
    bool rotationCode = false;
    i32 architecture = -2;
    std::vector<u8> codes;
    std::vector<Pair> pairs;
    std::vector<i16> coefficients;
    // Test knobs for damaged data.
    u32 firstBit = 0;
    u32 lastBit = 0;
};

// Number of pairs the codes call for, and of coefficients.
std::size_t PairCount(const LossyBlock& block);
std::size_t CoefficientCount(const LossyBlock& block);

// The block's bits: 0, side information, 0, coefficients. The Huffman and
// arithmetic writers keep their statistics between calls.
Bytes EncodeLossy(const LossyBlock& block, AdaptiveHuffmanWriter* huffman = nullptr,
                  Order1WordWriter* order1 = nullptr);

// The inverse of the synthesis: coefficients (rounded, clamped to 16 bits)
// whose decoding gives `signal` (per channel, samples x channels
// interleaved) back up to the quantisation, for the block's codes and
// pairs. `tables` are the pair-rotation tables in use.
void Analyse(LossyBlock& block, const std::vector<i16>& signal, u32 samples,
             const float (*tables)[80]);

}  // namespace kwa_test
