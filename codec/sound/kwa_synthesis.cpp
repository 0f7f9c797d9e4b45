// The lossy KWA synthesis: per channel, each run of sub-blocks of one size
// starts with a prime step (no output), continues with regular steps that
// overlap each sub-block with the one before, and ends with a tail step.
#include <cmath>
#include <numbers>

#include "codec/sound/kwa_decoder.h"
#include "codec/sound/kwa_internal.h"
#include "codec/sound/sound_kernels.h"

namespace TAVIK {

class ZGLSoundDecoder::Synthesis {
public:
    Synthesis(ZGLSoundDecoder& decoder, i16* output, u32 samples, u32 blocks)
        : d_(decoder), output_(output), channelCount_(decoder.info_.channelCount) {
        const u32 n = 1u << decoder.info_.blockDegree;
        float* work = decoder.work_.GetData();
        for (u32 c = 0; c < channelCount_; ++c)
            channels_[c] = {work + c * n, samples, 0, 0, false};
        float* vectors = work + channelCount_ * n;
        x_ = vectors;
        y_ = vectors + 2 * n;
        t_ = vectors + 3 * n;
        scratch_ = vectors + 4 * n;
        coefficients_ = decoder.coefficients_.GetData();
        coefficientCount_ = channelCount_ * blocks * n;
    }

    [[nodiscard]] bool Run(u32 blocks) {
        return d_.rotationCode_ ? RunRotation(blocks) : RunPlain(blocks);
    }

private:
    enum class Step { Prime, Regular, Tail };

    struct ChannelState {
        float* history;
        u32 remaining;  // samples still to output
        u32 position;   // next output sample
        u32 code;       // sub-block code of the channel's current run
        bool running;   // a run is open (it ends with a tail step)
    };

    u32 Degree(u32 code) const { return d_.info_.blockDegree - code; }

    void SelectDegree(u32 d) {
        if (d_.degree_ != d)
            d_.SetSubBlockDegree(d);
    }

    [[nodiscard]] bool RunPlain(u32 blocks) {
        u32 next = 0;
        for (u32 b = 0; b < blocks; ++b) {
            for (u32 c = 0; c < channelCount_; ++c) {
                ChannelState& ch = channels_[c];
                const u32 code = d_.codes_[next++];
                bool first = false;
                if (!ch.running || code != ch.code) {
                    if (ch.running) {
                        SelectDegree(Degree(ch.code));
                        if (!PlainStep(Step::Tail, c))
                            return false;
                    }
                    first = true;
                }
                SelectDegree(Degree(code));
                for (u32 i = 0; i < (1u << code); ++i)
                    if (!PlainStep(i == 0 && first ? Step::Prime : Step::Regular, c))
                        return false;
                ch.code = code;
                ch.running = true;
            }
        }
        for (u32 c = 0; c < channelCount_; ++c) {
            if (!channels_[c].running)
                continue;
            SelectDegree(Degree(channels_[c].code));
            if (!PlainStep(Step::Tail, c))
                return false;
        }
        return true;
    }

    [[nodiscard]] bool RunRotation(u32 blocks) {
        ChannelState& ch = channels_[0];  // holds the shared code of both channels
        for (u32 b = 0; b < blocks; ++b) {
            const u32 code = d_.codes_[b];
            bool first = false;
            if (!ch.running || code != ch.code) {
                if (ch.running) {
                    SelectDegree(Degree(ch.code));
                    if (!RotationStep(Step::Tail))
                        return false;
                }
                first = true;
            }
            SelectDegree(Degree(code));
            for (u32 i = 0; i < (1u << code); ++i)
                if (!RotationStep(i == 0 && first ? Step::Prime : Step::Regular))
                    return false;
            ch.code = code;
            ch.running = true;
        }
        if (ch.running) {
            SelectDegree(Degree(ch.code));
            if (!RotationStep(Step::Tail))
                return false;
        }
        return true;
    }

    [[nodiscard]] bool PlainStep(Step step, u32 c) {
        u32 weight, scale;
        if (!TakePair(weight, scale, nullptr) || !Load(x_, step))
            return false;
        d_.Dequantize(x_, x_, weight, scale);
        Continue(step, c, x_);
        return true;
    }

    // Both channels share the pair; channel 0 dequantises into the first
    // half of the work vector and channel 1 into the second before the two
    // are rotated against each other.
    [[nodiscard]] bool RotationStep(Step step) {
        const u32 length = d_.length_;
        u32 weight, scale, field;
        if (!TakePair(weight, scale, &field) || !Load(x_, step) || !Load(x_ + length, step))
            return false;
        d_.Dequantize(x_, x_, weight, scale);
        d_.Dequantize(x_ + length, x_ + length, weight, scale);
        RotateChannels(x_, x_ + length, field, step);
        Continue(step, 0, x_);
        Continue(step, 1, x_ + length);
        return true;
    }

    [[nodiscard]] bool TakePair(u32& weight, u32& scale, u32* field) {
        if (pair_ >= d_.weightWords_.GetLength() || (field && pair_ >= d_.rotations_.GetLength())) {
            d_.errorText_ = "lossy KWA sound: side information missing";
            return false;
        }
        weight = d_.weightWords_[pair_];
        scale = d_.scales_[pair_];
        if (field)
            *field = d_.rotations_[pair_];
        ++pair_;
        return true;
    }

    // The step's coefficients as a vector of the sub-block length: all of it
    // for a regular step, the odd positions (even ones 0) otherwise.
    [[nodiscard]] bool Load(float* z, Step step) {
        const u32 length = d_.length_;
        const u32 need = step == Step::Regular ? length : length / 2;
        if (need > coefficientCount_ - coefficient_) {
            d_.errorText_ = "lossy KWA sound: coefficients missing";
            return false;
        }
        const i16* in = coefficients_ + coefficient_;
        coefficient_ += need;
        if (step == Step::Regular) {
            for (u32 i = 0; i < length; ++i)
                z[i] = in[i];
        } else {
            for (u32 m = 0; m < length / 2; ++m) {
                z[2 * m] = 0.0f;
                z[2 * m + 1] = in[m];
            }
        }
        return true;
    }

    // (x0, x1) -> (x0 cos - x1 sin, x1 cos + x0 sin) at every position, by
    // an angle in eighths of pi: a regular step's 4-bit field gives the even
    // positions' angle in its upper two bits and the odd ones' in the lower
    // two; the other steps' 2-bit field turns every position alike.
    void RotateChannels(float* x0, float* x1, u32 field, Step step) const {
        static const float kCos[4] = {1.0f, static_cast<float>(std::cos(std::numbers::pi / 8)),
                                      static_cast<float>(std::cos(std::numbers::pi / 4)),
                                      static_cast<float>(std::cos(3 * std::numbers::pi / 8))};
        static const float kSin[4] = {0.0f, static_cast<float>(std::sin(std::numbers::pi / 8)),
                                      static_cast<float>(std::sin(std::numbers::pi / 4)),
                                      static_cast<float>(std::sin(3 * std::numbers::pi / 8))};
        const u32 even = step == Step::Regular ? (field >> 2) & 3 : field & 3;
        const u32 odd = field & 3;
        for (u32 i = 0; i < d_.length_; ++i) {
            const u32 k = (i & 1) ? odd : even;
            const float u = x0[i], v = x1[i];
            x0[i] = u * kCos[k] - v * kSin[k];
            x1[i] = v * kCos[k] + u * kSin[k];
        }
    }

    static void Butterfly(float* z, u32 length) {
        for (u32 m = 0; m < length; m += 2) {
            const float a = z[m], b = z[m + 1];
            z[m] = (a + b) / 2;
            z[m + 1] = (a - b) / 2;
        }
    }

    // P, then the step's own pairing with the channel's history, then T.
    void Continue(Step step, u32 c, float* z) {
        ChannelState& ch = channels_[c];
        const u32 length = d_.length_;
        float* history = ch.history;
        zglRotatePairs(z, d_.rotationTable_, d_.degree_);
        if (step == Step::Prime) {
            for (u32 m = 0; m < length; m += 2)
                z[m] = z[m + 1];
            Butterfly(z, length);
            for (u32 i = 0; i < length; ++i)
                history[i] = z[i];
            return;
        }
        if (step == Step::Tail)
            for (u32 m = 0; m < length; m += 2)
                z[m] = -z[m + 1];
        Butterfly(z, length);
        for (u32 m = 0; m < length; m += 2) {
            y_[m] = history[m] + z[m + 1];
            y_[m + 1] = history[m] - z[m + 1];
        }
        if (step == Step::Regular)
            for (u32 i = 0; i < length; ++i)
                history[i] = z[i];
        zglFastInverseTransform(t_, y_, 1, scratch_, d_.degree_);
        const u32 count = ch.remaining < length ? ch.remaining : length;
        zglFloatToPCM16(output_ + std::size_t{ch.position} * channelCount_ + c, channelCount_, t_,
                        count);
        ch.position += count;
        ch.remaining -= count;
    }

    ZGLSoundDecoder& d_;
    i16* output_;
    u32 channelCount_;
    ChannelState channels_[2] = {};
    float* x_ = nullptr;
    float* y_ = nullptr;
    float* t_ = nullptr;
    float* scratch_ = nullptr;
    const i16* coefficients_ = nullptr;
    u32 coefficientCount_ = 0;
    u32 pair_ = 0;
    u32 coefficient_ = 0;
};

NBXError ZGLSoundDecoder::Synthesize(i16* output, u32 samples, u32 blocks) {
    if (!rotationTables_)
        return Fail("lossy KWA sound: no pair-rotation tables");
    Synthesis synthesis(*this, output, samples, blocks);
    return synthesis.Run(blocks) ? NBX_SUCCESS : NBX_FAILURE;
}

}  // namespace TAVIK
