/*
 * Writes sound blocks in the coded forms that the tests decode, and works out the contents of
 * lossy blocks from a signal. For a lossy block Analyse comes first and fills in scales and
 * coefficients, then EncodeLossy writes them with one of three coders. Steps and EncodeLossy walk
 * the block's codes in the same order and pairs are matched by position alone, so a change to one
 * walk has to be made in the other. Order1WordWriter keeps its models from one Write to the next
 * until Reset.
 */
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <stdexcept>

#include "codec/sound/sound_kernels.h"
#include "codec/tests/kwa_test_encoder.h"

namespace kwa_test {

using TAVIK::ZGLFrequencyModel;

// ---- gamma runs ----

void WriteGammaWords(BitWriter& out, const std::vector<i16>& values) {
    if (values.empty())
        return;
    // Runs of zeros and nonzeros alternate, so one bit for the first kind is enough. The words 0,
    // 0, -3 give a 0 bit, the length 2, the length 1, then sign 1 and magnitude 3. Empty input
    // writes nothing, not even this bit.
    out.Put(values[0] != 0 ? 1 : 0, 1);
    for (std::size_t i = 0; i < values.size();) {
        const bool zeros = values[i] == 0;
        std::size_t end = i;
        while (end < values.size() && (values[end] == 0) == zeros)
            ++end;
        out.Gamma(static_cast<u32>(end - i));
        if (!zeros) {
            for (std::size_t k = i; k < end; ++k) {
                out.Put(values[k] < 0 ? 1 : 0, 1);
                // Widened to int before std::abs, so that -32768 gives 32768.
                out.Gamma(static_cast<u32>(std::abs(static_cast<int>(values[k]))));
            }
        }
        i = end;
    }
}

// ---- order-1 arithmetic words ----

void Order1WordWriter::Reset() {
    // One model for each preceding byte, 0 to 255, and model 256 for the word after an escape.
    // `current_` points into this vector, so it is set again once the vector has been refilled.
    models_.assign(257, ZGLFrequencyModel{});
    for (auto& m : models_)
        m.Initialize();
    low_.Initialize();
    high_.Initialize();
    run_.Initialize();
    current_ = &models_[0];
}

void Order1WordWriter::Code(BitWriter& out, ZGLFrequencyModel& m, i32 symbol) {
    const i32 i = m.FindSymbol(symbol);
    if (i < 0)
        throw std::logic_error("symbol missing from its model");
    coder_.EncodeSymbol(out, m, static_cast<u32>(i), m.CumulativeCount(static_cast<u32>(i)));
}

void Order1WordWriter::Write(BitWriter& out, const std::vector<i16>& data) {
    // The arithmetic coder starts afresh with each call, but the models and `current_` carry on
    // from the call before.
    coder_.Reset();
    for (std::size_t i = 0; i < data.size();) {
        const i16 v = data[i++];
        // Words beyond a signed byte are escaped and sent as high and low byte, each with its own
        // model: 300, 0x012C, becomes the escape, 0x01 and 0x2C.
        if (v < -128 || v > 127) {
            Code(out, *current_, ZGLFrequencyModel::kEscape);
            Code(out, high_, (v >> 8) & 0xFF);
            Code(out, low_, v & 0xFF);
            current_ = &models_[256];
            continue;
        }
        const u8 c = static_cast<u8>(v);
        Code(out, *current_, c);
        if (c == 0) {
            // Counts the zeros after the one just coded, up to 255. 300 zeros go out as a zero
            // with run 255 and a zero with run 43. A lone zero is followed by a run of 0.
            u32 run = 0;
            while (i + run < data.size() && data[i + run] == 0 && run < 255)
                ++run;
            Code(out, run_, static_cast<i32>(run));
            i += run;
        }
        current_ = &models_[c];
    }
}

void Order1WordWriter::Finish(BitWriter& out) {
    // Has to come before the next Write, which resets the coder.
    coder_.Finish(out);
}

// ---- lossless blocks ----

void SplitValue(u16 value, u8& high, u8& low) {
    // The high byte is inverted when bit 7 of the low byte is set, so values from -128 to 127 get
    // a high byte of 0. -2, 0xFFFE, splits into 0x00 and 0xFE, while 200 splits into 0xFF and
    // 0xC8.
    low = static_cast<u8>(value);
    high = static_cast<u8>((value >> 8) ^ ((low & 0x80) ? 0xFF : 0x00));
}

// Sends the differences between neighbouring samples modulo 256, channel after channel, each
// starting from 0. Samples 10, 250, 4 become 10, 240, 10.
Bytes EncodeLossless8(AdaptiveHuffmanWriter& writer, const std::vector<std::vector<u8>>& samples) {
    Bytes planar;
    for (const auto& channel : samples) {
        u8 previous = 0;
        for (u8 s : channel) {
            planar.push_back(static_cast<u8>(s - previous));
            previous = s;
        }
    }
    BitWriter out;
    writer.Write(out, planar);
    return out.Finish();
}

// Sends second differences modulo 65536: samples 100, 110, 125 have differences 100, 10, 15 and go
// out as 100, -90, 5. A channel's high bytes all come before its low bytes.
Bytes EncodeLossless16(AdaptiveHuffmanWriter& writer,
                       const std::vector<std::vector<i16>>& samples) {
    Bytes planar;
    for (const auto& channel : samples) {
        Bytes high, low;
        u16 previous = 0, previousDifference = 0;
        for (i16 s : channel) {
            const u16 d = static_cast<u16>(static_cast<u16>(s) - previous);
            const u16 v = static_cast<u16>(d - previousDifference);
            previous = static_cast<u16>(s);
            previousDifference = d;
            u8 h, l;
            SplitValue(v, h, l);
            high.push_back(h);
            low.push_back(l);
        }
        planar.insert(planar.end(), high.begin(), high.end());
        planar.insert(planar.end(), low.begin(), low.end());
    }
    BitWriter out;
    writer.Write(out, planar);
    return out.Finish();
}

// ---- lossy blocks ----

namespace {

// `codes` holds one code per block and channel, or one per block in the rotation code, where both
// channels share it.
u32 BlockCount(const LossyBlock& b) {
    return static_cast<u32>(b.codes.size() / (b.rotationCode ? 1 : b.channels));
}

// The steps of the synthesis in the order it runs them: which channel
// (-1: both, in the rotation code), kind, degree, pair and first
// coefficient.
enum class Kind { Prime, Regular, Tail };
// A run is a Prime, any number of Regular steps, even none, and a Tail, all of one degree.
struct Step {
    int channel;
    Kind kind;
    u32 degree;
    std::size_t pair;
    std::size_t coefficient;
};

// With degree 8, one channel and codes 0 and 1, the steps are Prime 8, Tail 8, Prime 7, Regular 7,
// Tail 7. They take 128 + 128 + 64 + 128 + 64 = 512 coefficients, 256 for each of the two blocks.
std::vector<Step> Steps(const LossyBlock& b) {
    const u32 blocks = BlockCount(b);
    const u32 lanes = b.rotationCode ? 1 : b.channels;
    const u32 width = b.rotationCode ? 2 : 1;  // channels per step
    std::vector<Step> steps;
    std::size_t pair = 0, coefficient = 0;
    u32 previous[2] = {0, 0};
    auto add = [&](int channel, Kind kind, u32 code) {
        const u32 d = b.degree - code;
        steps.push_back({channel, kind, d, pair++, coefficient});
        coefficient += width * (kind == Kind::Regular ? (1u << d) : (1u << d) / 2);
    };
    std::size_t next = 0;
    for (u32 blk = 0; blk < blocks; ++blk) {
        for (u32 c = 0; c < lanes; ++c) {
            const int channel = b.rotationCode ? -1 : static_cast<int>(c);
            const u32 code = b.codes[next++];
            // A new code changes the step length, so the channel's open run is closed with a Tail
            // of the old degree before a Prime opens the next. The first block has no run to
            // close.
            const bool change = blk == 0 || code != previous[c];
            if (blk > 0 && change)
                add(channel, Kind::Tail, previous[c]);
            for (u32 i = 0; i < (1u << code); ++i)
                add(channel, i == 0 && change ? Kind::Prime : Kind::Regular, code);
            previous[c] = code;
        }
    }
    if (blocks > 0)
        for (u32 c = 0; c < lanes; ++c)
            add(b.rotationCode ? -1 : static_cast<int>(c), Kind::Tail, previous[c]);
    return steps;
}

void PutPair(BitWriter& w, const Pair& p) {
    w.Put(p.weight, 32);
    w.Put(p.scale, 16);
}

}  // namespace

std::size_t PairCount(const LossyBlock& block) {
    return Steps(block).size();
}

std::size_t CoefficientCount(const LossyBlock& block) {
    // Prime and Tail carry half a step each, so a run has as many coefficients as output samples
    // and the total does not depend on the codes.
    return std::size_t{block.channels} * BlockCount(block) << block.degree;
}

Bytes EncodeLossy(const LossyBlock& b, AdaptiveHuffmanWriter* huffman, Order1WordWriter* order1) {
    BitWriter w;
    w.Put(b.firstBit, 1);
    const u32 blocks = BlockCount(b);
    const u32 lanes = b.rotationCode ? 1 : b.channels;
    std::size_t pair = 0, next = 0;
    auto putPair = [&](u32 rotationBits) {
        // Pairs beyond the end of `pairs` are sent as default ones, so a short list still gives a
        // complete block.
        const Pair p = pair < b.pairs.size() ? b.pairs[pair] : Pair{};
        ++pair;
        if (b.rotationCode)
            w.Put(p.rotation, rotationBits);
        PutPair(w, p);
    };
    u32 previous[2] = {0, 0};
    for (u32 blk = 0; blk < blocks; ++blk) {
        for (u32 c = 0; c < lanes; ++c) {
            const u32 code = b.codes[next++];
            w.Put(code, 2);
            const bool change = blk == 0 || code != previous[c];
            // Tail and Prime carry one 2-bit rotation, Regular two of them, for the even and the
            // odd coefficients.
            if (blk > 0 && change)
                putPair(2);
            for (u32 i = 0; i < (1u << code); ++i)
                putPair(i == 0 && change ? 2 : 4);
            previous[c] = code;
        }
    }
    if (blocks > 0)
        for (u32 c = 0; c < lanes; ++c)
            putPair(2);
    w.Put(b.lastBit, 1);

    // `order1` must be given for -16, and `huffman` for values other than -2 and -16.
    if (b.architecture == -2) {
        WriteGammaWords(w, b.coefficients);
    } else if (b.architecture == -16) {
        order1->Write(w, b.coefficients);
        order1->Finish(w);
    } else {
        // Column by column over rows of N values (2N in the rotation code).
        const std::size_t count = b.coefficients.size();
        const std::size_t rowLength = std::size_t{b.rotationCode ? 2u : 1u} << b.degree;
        const std::size_t rows = rowLength ? count / rowLength : 0;
        Bytes bytes(2 * count);
        for (std::size_t v = 0; v < count; ++v) {
            // With 2 rows of 4 values, v = 0, 1, 2 picks coefficients 0, 4, 1. High bytes fill the
            // first half of `bytes`, low bytes the second. The count has to be a multiple of the
            // row length.
            const std::size_t r = v % rows, i = v / rows;
            SplitValue(static_cast<u16>(b.coefficients[r * rowLength + i]), bytes[v],
                       bytes[count + v]);
        }
        huffman->Write(w, bytes);
    }
    return w.Finish();
}

// ---- analysis ----

namespace {

// The band weights of a pair before inversion, from the dequantisation rule.
std::vector<double> Weights(u32 d, u32 a, u32 s) {
    // d must be at least 6, or the shift is undefined. For d = 8, c is 4 and the band limits are
    // 2, 6, 12, 24, 48, 96 and 192.
    const u32 L = 1u << d, c = 1u << (d - 6);
    const u32 R[7] = {c / 2, 3 * c / 2, 3 * c, 6 * c, 12 * c, 24 * c, 48 * c};
    double W[8];
    // A field of 15 means weight 1 and two steps up halve it: 17 gives 0.5, 13 gives 2.
    for (u32 j = 1; j <= 6; ++j)
        W[j] = std::pow(2.0, -((static_cast<double>((a >> (5 * (j - 1))) & 31) - 15) / 2));
    W[7] = 1;
    std::vector<double> w(L, 1.0);
    for (u32 i = 0; i < L; ++i) {
        if (i < R[0])
            w[i] = W[1];
        for (u32 j = 1; j <= 6; ++j)
            if (i >= R[j - 1] && i < R[j])
                w[i] = W[j] + (W[j + 1] - W[j]) * (i - R[j - 1]) / (R[j] - R[j - 1]);
    }
    // The top two bits give a factor of 1, 1.5, 2 or 2.5 for coefficients 15, 31, 47 and so on.
    const double boost = (((a >> 30) & 3) + 2) / 2.0;
    for (u32 i = 15; i < L; i += 16)
        w[i] *= boost;
    // Replaces the boosted weight at L - 1. Analyse divides by a step proportional to the scale,
    // so a weight of `s` cancels it and the last coefficient is the same at any scale.
    w[L - 1] = s;
    return w;
}

// The matrix of P for degree d, column by column, from the stage itself.
const std::vector<std::vector<double>>& RotationMatrix(u32 d, const float* table) {
    // Keyed by the table's address, so a table must keep its place and contents while the cache is
    // in use.
    static std::map<std::pair<u32, const float*>, std::vector<std::vector<double>>> cache;
    auto& m = cache[{d, table}];
    if (m.empty()) {
        const u32 L = 1u << d;
        m.assign(L, std::vector<double>(L));
        for (u32 j = 0; j < L; ++j) {
            std::vector<float> x(L, 0.0f);
            // Feeding in unit vector j gives column j of P, which is kept as m[j].
            x[j] = 1.0f;
            zglRotatePairs(x.data(), table, d);
            for (u32 i = 0; i < L; ++i)
                m[j][i] = x[i];
        }
    }
    return m;
}

// (2 / L) times the forward cosine transform with X[0] halved: the inverse
// of the synthesis' final transform.
std::vector<double> InverseOfT(const std::vector<double>& out) {
    const std::size_t L = out.size();
    std::vector<double> y(L);
    for (std::size_t k = 0; k < L; ++k) {
        double s = 0;
        for (std::size_t l = 0; l < L; ++l)
            s += out[l] * std::cos((2.0 * l + 1) * k * std::numbers::pi / (2.0 * L));
        y[k] = (k ? s : s / 2) * 2 / L;
    }
    return y;
}

struct Run {
    std::vector<std::size_t> steps;  // indexes into the step list: prime ... tail
};

}  // namespace

// Works backwards through the synthesis from `signal`, which interleaves the channels and holds
// `samples` values for each. Weights and rotations are read from block.pairs and must be set
// beforehand; scales and coefficients are overwritten. `tables` is indexed by degree.
void Analyse(LossyBlock& block, const std::vector<i16>& signal, u32 samples,
             const float (*tables)[80]) {
    const std::vector<Step> steps = Steps(block);
    const u32 C = block.channels;
    block.pairs.resize(steps.size());
    block.coefficients.assign(CoefficientCount(block), 0);

    // Z vectors (after P, before the butterfly) of every step and channel.
    std::vector<std::vector<std::vector<double>>> z(steps.size(),
                                                    std::vector<std::vector<double>>(C));
    for (u32 c = 0; c < C; ++c) {
        // The channel's steps, in order, and its runs.
        std::vector<std::size_t> own;
        for (std::size_t s = 0; s < steps.size(); ++s)
            if (steps[s].channel < 0 || steps[s].channel == static_cast<int>(c))
                own.push_back(s);
        std::size_t position = 0;
        for (std::size_t at = 0; at < own.size();) {
            Run run;
            // Steps closes each lane's last run with a Tail, so this ends before `own` runs out.
            while (true) {
                run.steps.push_back(own[at]);
                if (steps[own[at++]].kind == Kind::Tail)
                    break;
            }
            const u32 L = 1u << steps[run.steps[0]].degree;
            const std::size_t M = run.steps.size() - 1;  // steps with output
            std::vector<std::vector<double>> A(M + 1), B(M + 1);
            for (std::size_t j = 1; j <= M; ++j) {
                std::vector<double> out(L);
                for (u32 i = 0; i < L; ++i) {
                    const std::size_t p = position + i;
                    out[i] = p < samples ? signal[p * C + c] : 0.0;
                }
                position += L;
                const std::vector<double> y = InverseOfT(out);
                A[j].resize(L / 2);
                B[j].resize(L / 2);
                for (u32 m = 0; m < L / 2; ++m) {
                    // Splits the pair so that y[2m] = A + B and y[2m + 1] = A - B. Step j - 1
                    // carries A of output j, and step j carries its B.
                    A[j][m] = (y[2 * m] + y[2 * m + 1]) / 2;
                    B[j][m] = (y[2 * m] - y[2 * m + 1]) / 2;
                }
            }
            for (std::size_t j = 0; j <= M; ++j) {
                std::vector<double>& v = z[run.steps[j]][c];
                v.assign(L, 0.0);
                for (u32 m = 0; m < L / 2; ++m) {
                    // A step joins B of its own output with A of the next. The Prime has no output
                    // of its own and the Tail no next one, so they fill the odd positions alone.
                    if (j == 0) {
                        v[2 * m + 1] = A[1][m];
                    } else if (j == M) {
                        v[2 * m + 1] = -B[M][m];
                    } else {
                        const double even = A[j + 1][m], odd = B[j][m];
                        v[2 * m] = even + odd;
                        v[2 * m + 1] = even - odd;
                    }
                }
            }
        }
    }

    // Undo P (its transpose), the channel rotation and the dequantisation.
    for (std::size_t s = 0; s < steps.size(); ++s) {
        const Step& st = steps[s];
        const u32 d = st.degree, L = 1u << d;
        const auto& P = RotationMatrix(d, tables[d]);
        // The channels the step covers: its own, or both in the rotation code.
        std::vector<u32> lanes;
        for (u32 c = 0; c < C; ++c)
            if (st.channel < 0 || st.channel == static_cast<int>(c))
                lanes.push_back(c);
        std::vector<std::vector<double>> x(C, std::vector<double>(L, 0.0));
        for (u32 c : lanes)
            for (u32 j = 0; j < L; ++j) {
                // P[j] is a column of P, so this multiplies by the transpose, which undoes a
                // rotation.
                double dot = 0;
                for (u32 i = 0; i < L; ++i)
                    dot += P[j][i] * z[s][c][i];
                x[c][j] = dot;
            }
        if (block.rotationCode) {
            const u32 field = block.pairs[s].rotation;
            // A Regular field of 6, binary 0110, gives even 1 and odd 2, angles of 22.5 and 45
            // degrees. At 45 degrees two equal channels end up wholly in channel 0.
            const u32 even = st.kind == Kind::Regular ? (field >> 2) & 3 : field & 3;
            const u32 odd = field & 3;
            for (u32 i = 0; i < L; ++i) {
                const double angle = ((i & 1) ? odd : even) * std::numbers::pi / 8;
                const double w0 = x[0][i], w1 = x[1][i];
                x[0][i] = w0 * std::cos(angle) + w1 * std::sin(angle);
                x[1][i] = w1 * std::cos(angle) - w0 * std::sin(angle);
            }
        }
        // The smallest scale that keeps the coefficients within 16 bits (the
        // last one does not depend on it).
        Pair& pair = block.pairs[s];
        const std::vector<double> unit = Weights(d, pair.weight, 1);
        double peak = 0;
        for (u32 c : lanes)
            for (u32 i = 0; i + 1 < L; ++i)
                peak = std::max(peak, std::abs(x[c][i]) * unit[i]);
        // With L = 128 the root is 0.125, so a peak of 15000 needs 15000 / 0.125 / 30000 = 4. The
        // peak is taken over the lanes together because they share one pair.
        const double scale = std::ceil(peak / std::sqrt(2.0 / L) / 30000.0);
        if (scale > 65535)
            throw std::range_error("scale beyond 16 bits");
        // Silence gives 0, and the scale is a factor of the divisor below.
        pair.scale = std::max<u32>(1, static_cast<u32>(scale));
        const std::vector<double> w = Weights(d, pair.weight, pair.scale);
        const double g = std::sqrt(2.0 / L) * pair.scale;
        const bool full = st.kind == Kind::Regular;
        const std::size_t need = full ? L : L / 2;
        for (std::size_t n = 0; n < lanes.size(); ++n) {
            const u32 c = lanes[n];
            const std::size_t base = st.coefficient + n * need;
            for (std::size_t k = 0; k < need; ++k) {
                // Prime and Tail send the odd positions: k = 0, 1, 2 reads 1, 3, 5.
                const u32 i = full ? static_cast<u32>(k) : static_cast<u32>(2 * k + 1);
                const double value = std::round(x[c][i] * w[i] / g);
                // The last coefficient can still get here, since no scale makes it smaller.
                if (std::abs(value) > 32767)
                    throw std::range_error("coefficient beyond 16 bits");
                block.coefficients[base + k] = static_cast<i16>(value);
            }
        }
    }
}

}  // namespace kwa_test
