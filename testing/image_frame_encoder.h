// Test-side encoders of the image decoder's codes, written from the
// bit-level rules: gamma runs, order-1 arithmetic bytes, and whole lossless
// and lossy frames (bits and adaptive Huffman bytes come from testing/).
// Header-only, so that tests, fuzz seeds and benchmarks share it.
#pragma once

#include <array>
#include <cstring>
#include <vector>

#include "codec/entropy/adaptive_tree.h"
#include "codec/entropy/frequency_model.h"
#include "codec/entropy/tavik_range_coder.h"
#include "testing/adaptive_huffman_writer.h"
#include "testing/bit_writer.h"
#include "testing/xorshift_random.h"

namespace image_test {

using Bytes = std::vector<u8>;

using nbx_test::Random;

// ---- bits ----

using nbx_test::BitWriter;

// Signed bytes as the gamma context reads them after Initialize: the first
// run's kind (1 values, 0 zeros), then each run's length and, for a run of
// values, each value's sign bit and magnitude.
inline void GammaRuns(BitWriter& out, const std::vector<i8>& values) {
    out.Bit(!values.empty() && values[0] != 0 ? 1 : 0);
    std::size_t i = 0;
    while (i < values.size()) {
        const bool zeros = values[i] == 0;
        std::size_t j = i;
        while (j < values.size() && (values[j] == 0) == zeros)
            ++j;
        out.Gamma(static_cast<u32>(j - i));
        if (!zeros) {
            for (std::size_t k = i; k < j; ++k) {
                const int v = values[k];
                out.Bit(v < 0 ? 1 : 0);
                out.Gamma(static_cast<u32>(v < 0 ? -v : v));
            }
        }
        i = j;
    }
}

inline std::vector<i8> AsSigned(const Bytes& bytes) {
    return std::vector<i8>(bytes.begin(), bytes.end());
}

// ---- adaptive Huffman ----

using nbx_test::AdaptiveHuffmanWriter;

// ---- order-1 arithmetic ----

// The order-1 context's models as Prepare leaves them, coded through the
// range coder of the TAVIK codes.
class Order1Coder {
public:
    explicit Order1Coder(BitWriter& out) : out_(out), models_(257) {
        for (auto& m : models_)
            m.Initialize();
        run_.Initialize();
        current_ = &models_[0];
    }
    // One symbol in a model of the caller's (the decoder's own model).
    void Symbol(TAVIK::ZGLFrequencyModel& model, i32 symbol) {
        const i32 i = model.FindSymbol(symbol);
        coder_.EncodeSymbol(out_, model, static_cast<u32>(i),
                            model.CumulativeCount(static_cast<u32>(i)));
    }
    // Bytes [from, to) of `all`, zero runs (at most 255) looking ahead.
    void Bytes(const std::vector<u8>& all, std::size_t from, std::size_t to) {
        for (std::size_t p = from; p < to; ++p) {
            if (skip_ > 0) {
                --skip_;
                continue;
            }
            const u8 c = all[p];
            Symbol(*current_, c);
            if (c == 0) {
                u32 r = 0;
                while (p + 1 + r < all.size() && all[p + 1 + r] == 0 && r < 255)
                    ++r;
                Symbol(run_, static_cast<i32>(r));
                skip_ = r;
            }
            current_ = &models_[c];
        }
    }
    void Finish() { coder_.Finish(out_); }

private:
    BitWriter& out_;
    std::vector<TAVIK::ZGLFrequencyModel> models_;
    TAVIK::ZGLFrequencyModel run_;
    TAVIK::ZGLFrequencyModel* current_;
    TAVIK::TAVIKRangeEncoder coder_;
    u32 skip_ = 0;
};

// ---- lossless frames ----

// The four arrangement tables, from their definitions: entry i is where the
// i-th symbol of a block goes (plane c, row y, column x at c*A + y*S + x).
inline std::vector<u32> ArrangementTable(u32 which, u32 channels, u32 side) {
    const u32 area = side * side;
    std::vector<u32> t;
    switch (which) {
        case 0:
            for (u32 i = 0; i < channels * area; ++i)
                t.push_back(i);
            break;
        case 1:
            for (u32 c = 0; c < channels; ++c)
                for (u32 x = 0; x < side; ++x)
                    for (u32 y = 0; y < side; ++y)
                        t.push_back(c * area + y * side + x);
            break;
        case 2:
            for (u32 y = 0; y < side; ++y)
                for (u32 x = 0; x < side; ++x)
                    for (u32 c = 0; c < channels; ++c)
                        t.push_back(c * area + y * side + x);
            break;
        default:
            for (u32 x = 0; x < side; ++x)
                for (u32 y = 0; y < side; ++y)
                    for (u32 c = 0; c < channels; ++c)
                        t.push_back(c * area + y * side + x);
            break;
    }
    return t;
}

// The forward form of a colour operation: every target plane minus the
// source plane (the inverse of the decoder's additions).
inline void ForwardColour(u32 code, u8* block, u32 area) {
    struct Op {
        int target1, target2, source;
    };
    static const Op ops[16] = {
        {-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}, {1, -1, 0},
        {2, -1, 0},   {1, 2, 0},    {-1, -1, -1}, {0, -1, 1},   {2, -1, 1},   {0, 2, 1},
        {-1, -1, -1}, {0, -1, 2},   {1, -1, 2},   {0, 1, 2},
    };
    const Op& op = ops[code & 15];
    for (int target : {op.target1, op.target2}) {
        if (target < 0)
            continue;
        for (u32 i = 0; i < area; ++i)
            block[target * area + i] =
                static_cast<u8>(block[target * area + i] - block[op.source * area + i]);
    }
}

// The prediction state the decoder keeps, run forwards: turns a block's
// samples into its symbols for operation `op`.
struct LosslessBlockEncoder {
    u32 channels, side;
    std::vector<u8> lineBuffer;  // per block column: channels x side
    std::vector<u8> leftColumn;  // channels x side
    std::vector<u32> tables[4];

    LosslessBlockEncoder(u32 c, u32 s, u32 blocksAcross)
        : channels(c), side(s), lineBuffer(blocksAcross * c * s), leftColumn(c * s) {
        for (u32 i = 0; i < 4; ++i)
            tables[i] = ArrangementTable(i, c, s);
    }
    void StartRow() { std::fill(leftColumn.begin(), leftColumn.end(), 0); }

    std::vector<u8> Encode(u32 op, std::vector<u8> block, u32 blockColumn) {
        const u32 s = side, a = s * s, n = channels * a;
        if (op == 0)
            return block;
        u8* line = lineBuffer.data() + blockColumn * channels * s;
        // Vertical: differences down each plane, the first row against the line.
        for (u32 c = 0; c < channels; ++c) {
            u8* plane = block.data() + c * a;
            std::vector<u8> last(plane + (s - 1) * s, plane + s * s);
            for (u32 y = s; y-- > 1;)
                for (u32 x = 0; x < s; ++x)
                    plane[y * s + x] = static_cast<u8>(plane[y * s + x] - plane[(y - 1) * s + x]);
            for (u32 x = 0; x < s; ++x)
                plane[x] = static_cast<u8>(plane[x] - line[c * s + x]);
            std::copy(last.begin(), last.end(), line + c * s);
        }
        // Horizontal: the left entry takes each row's last value.
        for (u32 r = 0; r < channels * s; ++r) {
            u8* row = block.data() + r * s;
            const u8 last = row[s - 1];
            if (op & 0x40) {
                for (u32 j = s; j-- > 1;)
                    row[j] = static_cast<u8>(row[j] - row[j - 1]);
                row[0] = static_cast<u8>(row[0] - leftColumn[r]);
            }
            leftColumn[r] = last;
        }
        if (channels >= 3)
            ForwardColour(op & 15, block.data(), a);
        const u32 arrangement = (op >> 4) & 3;
        if (arrangement == 0)
            return block;
        std::vector<u8> symbols(n);
        for (u32 i = 0; i < n; ++i)
            symbols[i] = block[tables[arrangement][i]];
        return symbols;
    }
};

struct LosslessSetup {
    u32 channels = 3;
    u32 degree = 3;
    i32 architecture = -1;
    bool operationTable = false;
    bool grey = false;   // format type 2: every block uses 0xC0
    u32 b0 = 1, b3 = 0;  // the accepted header pairs are (1, 0), (8, 8), (16, 8)
};

// A lossless frame of `planes` (channels planes of width x height samples,
// row order) with one operation code per block (ignored below 3 channels).
inline Bytes EncodeLossless(const LosslessSetup& setup, const std::vector<std::vector<u8>>& planes,
                            u32 width, u32 height, const std::vector<u32>& operations) {
    const u32 c = setup.channels, s = 1u << setup.degree, a = s * s, n = c * a;
    const u32 across = (width + s - 1) / s, down = (height + s - 1) / s;
    LosslessBlockEncoder encoder(c, s, across);
    std::vector<u8> all;  // the symbols of every block in order
    std::vector<u32> ops;
    for (u32 by = 0; by < down; ++by) {
        encoder.StartRow();
        for (u32 bx = 0; bx < across; ++bx) {
            const u32 op = c < 3 ? (setup.grey ? 0xC0 : 0) : operations[by * across + bx];
            std::vector<u8> block(n, 0);  // samples beyond the image are 0
            for (u32 p = 0; p < c; ++p)
                for (u32 y = 0; y < s; ++y)
                    for (u32 x = 0; x < s; ++x)
                        if (bx * s + x < width && by * s + y < height)
                            block[p * a + y * s + x] = planes[p][(by * s + y) * width + bx * s + x];
            const std::vector<u8> symbols = encoder.Encode(op, block, bx);
            all.insert(all.end(), symbols.begin(), symbols.end());
            ops.push_back(op);
        }
    }

    BitWriter out;
    out.Put(setup.b0, 8);
    out.Put(0, 8);
    out.Put(setup.operationTable ? 1 : 0, 8);
    out.Put(setup.b3, 8);
    AdaptiveHuffmanWriter huffman;
    TAVIK::ZGLAdaptiveTree opTree;
    opTree.Initialize();
    const bool table = setup.operationTable && c > 2;
    if (table) {
        for (u32 op : ops) {
            if (setup.architecture == -1)
                out.Put(op & 15, 4);
            else
                AdaptiveHuffmanWriter::Symbol(out, opTree, op, false, false);
        }
    }
    out.Bit(0);
    const u32 blocks = across * down;
    if (setup.architecture == -1) {
        if (setup.operationTable) {
            GammaRuns(out, AsSigned(all));
        } else {
            for (u32 b = 0; b < blocks; ++b) {
                if (c > 2)
                    out.Put(ops[b] & 15, 4);
                GammaRuns(out, std::vector<i8>(all.begin() + b * n, all.begin() + (b + 1) * n));
            }
        }
    } else if (setup.architecture == -4) {
        huffman.Reset(true);
        for (u32 b = 0; b < blocks; ++b) {
            if (c > 2 && !table)
                AdaptiveHuffmanWriter::Symbol(out, opTree, ops[b], true, false);
            huffman.Write(out, all, b * n, (b + 1) * n);
        }
    } else {
        Order1Coder order1(out);
        TAVIK::ZGLFrequencyModel model;
        model.Initialize();
        for (u32 b = 0; b < blocks; ++b) {
            if (c > 2)
                order1.Symbol(model, static_cast<i32>(ops[b]));
            order1.Bytes(all, b * n, (b + 1) * n);
        }
        order1.Finish();
    }
    return out.Finish();
}

// ---- lossy frames ----

// Coefficients of one 8 x 8 block in coding (zig-zag) order.
using Coefficients = std::array<i8, 64>;

// The interleaved symbols of one macroblock: coefficient i of block k at
// i * B + k; with `dcPrediction`, the DC of the 2nd to 4th block of each
// group of four is sent as its difference from the group's first.
inline std::vector<u8> MacroblockSymbols(const std::vector<Coefficients>& blocks,
                                         const std::vector<int>& groupFirst, bool dcPrediction) {
    const std::size_t b = blocks.size();
    std::vector<u8> out(b * 64);
    for (std::size_t k = 0; k < b; ++k) {
        for (u32 i = 0; i < 64; ++i) {
            int v = blocks[k][i];
            if (i == 0 && dcPrediction && groupFirst[k] >= 0 &&
                groupFirst[k] != static_cast<int>(k))
                v -= blocks[groupFirst[k]][0];
            out[i * b + k] = static_cast<u8>(v);
        }
    }
    return out;
}

struct LossyFrameData {
    u32 b1 = 0;  // bit 0: side data present; bit 2: ask for a half-pel frame
    u32 b2 = 0;  // 1: code this frame with transformation 1
    u8 params[128] = {};
    std::vector<i8> scales;      // 2 per macroblock of the coding grid
    std::vector<u8> types;       // per macroblock of the image grid (with b1 bit 0)
    std::vector<i8> vectors;     // dx1, dy1, dx2, dy2 per macroblock, absolute
    u32 across = 0;              // the image grid, for the vector differences
    std::vector<u8> rowSymbols;  // all rows' symbols, row after row
    bool checkBit = false;       // a set check bit makes the frame invalid
    u32 b0 = 40;
};

// The vectors as sent: the decoder sums down the columns, then along the
// rows, so each value is sent as its 2-D difference.
inline std::vector<i8> VectorDifferences(const std::vector<i8>& v, u32 across) {
    const std::size_t down = across ? v.size() / 4 / across : 0;
    std::vector<i8> d(v.size());
    auto at = [&](std::size_t r, std::size_t u, u32 k) -> int {
        return v[(r * across + u) * 4 + k];
    };
    for (std::size_t r = 0; r < down; ++r)
        for (std::size_t u = 0; u < across; ++u)
            for (u32 k = 0; k < 4; ++k) {
                int x = at(r, u, k);
                if (r > 0)
                    x -= at(r - 1, u, k);
                if (u > 0)
                    x -= at(r, u - 1, k);
                if (r > 0 && u > 0)
                    x += at(r - 1, u - 1, k);
                d[(r * across + u) * 4 + k] = static_cast<i8>(static_cast<u8>(x));
            }
    return d;
}

inline Bytes EncodeLossy(const LossyFrameData& f) {
    BitWriter out;
    out.Put(f.b0, 8);
    out.Put(f.b1, 8);
    out.Put(f.b2, 8);
    out.Put(0, 8);
    out.Bit(f.checkBit ? 1 : 0);
    AdaptiveHuffmanWriter huffman(false);
    TAVIK::ZGLAdaptiveTree paramTree;
    paramTree.Initialize();
    for (u32 i = 0; i < 128; ++i)
        AdaptiveHuffmanWriter::Symbol(out, paramTree, f.params[i], false, false);
    GammaRuns(out, f.scales);
    if (f.b1 & 1) {
        GammaRuns(out, std::vector<i8>(f.types.begin(), f.types.end()));
        GammaRuns(out, VectorDifferences(f.vectors, f.across));
    }
    huffman.Write(out, f.rowSymbols);
    return out.Finish();
}

}  // namespace image_test
