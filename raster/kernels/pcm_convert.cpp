// Frame-count scaling and format conversion. A conversion widens the source
// to 16-bit stereo frames, resamples them when the rates differ, and narrows
// them into the destination format.
#include <algorithm>
#include <cstring>

#include "raster/kernels/kernel_memory.h"
#include "raster/kernels/pcm_routines.h"
#include "raster/kernels/pcm_samples.h"

namespace {

using pcm::StereoFrame;

bool IsSupported(const PCMFormatFields& f) {
    return (f.channels == 1 || f.channels == 2) && (f.bits == 8 || f.bits == 16) && f.rate != 0;
}

// Neither operand reaches 2^32, so a + b - 1 cannot wrap.
u64 CeilDivide(u64 a, u64 b) {
    return (a + b - 1) / b;
}

// Larger source counts than this could not be held in a temporary buffer.
constexpr u64 kMostTemporaryFrames = u64{1} << 44;

// The temporary blocks of one conversion, returned to the global heap on
// every way out.
class TemporaryFrames {
public:
    TemporaryFrames() = default;
    ~TemporaryFrames() {
        if (block_)
            nbxHeapFree(nullptr, block_, 0);
    }
    TemporaryFrames(const TemporaryFrames&) = delete;
    TemporaryFrames& operator=(const TemporaryFrames&) = delete;

    // frames + 4 frames; false when the heap refuses.
    bool Allocate(u64 frames) {
        block_ = kernelAllocate(nullptr, (frames + 4) * sizeof(StereoFrame), 0);
        return block_ != nullptr;
    }
    StereoFrame* Frames() const { return static_cast<StereoFrame*>(block_); }

private:
    void* block_ = nullptr;
};

void Widen(const PCMFormatFields& format, const u8* source, u64 count, StereoFrame* out) {
    for (u64 i = 0; i < count; ++i) {
        if (format.channels == 1) {
            i32 v = pcm::LoadSample(source, i, format.bits);
            out[i] = pcm::MakeFrame(v, v);
        } else {
            out[i] = pcm::MakeFrame(pcm::LoadSample(source, 2 * i, format.bits),
                                    pcm::LoadSample(source, 2 * i + 1, format.bits));
        }
    }
    out[count] = out[count - 1];  // the one frame past the end that resampling may read
}

// Each output frame sums 2^j source frames, shifted right by j.
void Downsample(const StereoFrame* in, u32 j, u32 n, StereoFrame* out) {
    const u64 group = u64{1} << j;
    for (u64 i = 0; i < n; ++i) {
        i64 left = 0;
        i64 right = 0;
        for (u64 q = 0; q < group; ++q) {
            left += in[i * group + q].left;
            right += in[i * group + q].right;
        }
        out[i] = pcm::MakeFrame(static_cast<i32>(left >> j), static_cast<i32>(right >> j));
    }
}

// (t - s) >> k, with a negative result taking back the last bit shifted out.
i32 GroupStep(i32 s, i32 t, u32 k) {
    i32 d = t - s;
    i32 step = d >> k;
    if (step < 0)
        step += (d >> (k - 1)) & 1;
    return step;
}

i32 SaturatingAdd16(i32 a, i32 b) {
    return std::clamp(a + b, -32768, 32767);
}

// 2^k output frames per source frame, stepping linearly towards the next.
void Upsample(const StereoFrame* in, u32 k, u32 n, StereoFrame* out) {
    const u64 group = u64{1} << k;
    const u64 fullGroups = n >> k;
    i32 stepLeft = 0;
    i32 stepRight = 0;
    u64 o = 0;
    for (u64 g = 0; g < fullGroups; ++g) {
        // The last full group keeps the step of the group before it.
        if (g + 1 < fullGroups) {
            stepLeft = GroupStep(in[g].left, in[g + 1].left, k);
            stepRight = GroupStep(in[g].right, in[g + 1].right, k);
        }
        i32 left = in[g].left;
        i32 right = in[g].right;
        for (u64 q = 0; q < group; ++q) {
            out[o++] = pcm::MakeFrame(left, right);
            left = SaturatingAdd16(left, stepLeft);
            right = SaturatingAdd16(right, stepRight);
        }
    }
    while (o < n)
        out[o++] = in[fullGroups];
}

// Linear interpolation with 12-bit weights.
void Interpolate(const StereoFrame* in, u64 m, u32 n, StereoFrame* out) {
    const u64 step = (m << 16) / n;
    for (u64 i = 0; i < n; ++i) {
        u64 p = i * step;
        u64 a = p >> 16;
        i32 f = static_cast<i32>(p & 0xFFFF) >> 4;
        if (f == 0) {
            out[i] = in[a];
        } else {
            out[i] = pcm::MakeFrame(in[a].left + (((in[a + 1].left - in[a].left) * f) >> 12),
                                    in[a].right + (((in[a + 1].right - in[a].right) * f) >> 12));
        }
    }
}

void Narrow(const StereoFrame* in, u32 n, const PCMFormatFields& format, u8* destination) {
    for (u64 i = 0; i < n; ++i) {
        const StereoFrame& f = in[i];
        if (format.channels == 1) {
            if (format.bits == 8)
                destination[i] = static_cast<u8>(((f.left + f.right) >> 9) + 128);
            else
                pcm::StoreSample16(destination, i, (f.left + f.right) >> 1);
        } else if (format.bits == 8) {
            destination[2 * i] = static_cast<u8>((f.left >> 8) + 128);
            destination[2 * i + 1] = static_cast<u8>((f.right >> 8) + 128);
        } else {
            pcm::StoreSample16(destination, 2 * i, f.left);
            pcm::StoreSample16(destination, 2 * i + 1, f.right);
        }
    }
}

// k with to = from x 2^k, found by doubling the smaller rate; false when the
// rates are not a power of two apart.
bool PowerOfTwoApart(u32 from, u32 to, i32* k) {
    u64 small = std::min(from, to);
    const u64 large = std::max(from, to);
    i32 j = 0;
    while (small < large) {
        small *= 2;
        ++j;
    }
    if (small != large)
        return false;
    *k = from < to ? j : -j;
    return true;
}

}  // namespace

u32 pcmScaleFrameCount(const PCMFormat& formatA, const PCMFormat& formatB, u32 n, u32 direction) {
    if (n == 0)
        return 0;
    const u64 rateA = pcmReadFormat(formatA).rate;
    const u64 rateB = pcmReadFormat(formatB).rate;
    const u64 divisor = direction == 0 ? rateA : rateB;
    if (divisor == 0)
        return 0;
    const u64 product = u64{n} * (direction == 0 ? rateB : rateA);
    const u64 count = direction == 0 ? CeilDivide(product, divisor) : product / divisor;
    return static_cast<u32>(std::clamp<u64>(count, 1, 0xFFFFFFFFu));
}

i32 pcmConvertFormat(const PCMFormat& destinationFormat, void* destination,
                     const PCMFormat& sourceFormat, const void* source, u32 n) {
    if (n == 0)
        return kPCMSuccess;
    const PCMFormatFields to = pcmReadFormat(destinationFormat);
    const PCMFormatFields from = pcmReadFormat(sourceFormat);
    if (!IsSupported(to) || !IsSupported(from))
        return kPCMUnsupported;
    if (to.channels == from.channels && to.bits == from.bits && to.rate == from.rate) {
        std::memcpy(destination, source, std::size_t{n} * to.channels * (to.bits / 8));
        return kPCMSuccess;
    }
    const u64 m = CeilDivide(u64{n} * from.rate, to.rate);
    if (m > kMostTemporaryFrames)
        return kPCMUnsupported;

    // Both temporary buffers exist before anything is written.
    TemporaryFrames widened;
    TemporaryFrames resampled;
    const bool resampling = from.rate != to.rate;
    if (!widened.Allocate(m) || (resampling && !resampled.Allocate(n)))
        return kPCMUnsupported;

    Widen(from, static_cast<const u8*>(source), m, widened.Frames());
    const StereoFrame* frames = widened.Frames();
    if (resampling) {
        i32 k = 0;
        if (!PowerOfTwoApart(from.rate, to.rate, &k))
            Interpolate(widened.Frames(), m, n, resampled.Frames());
        else if (k < 0)
            Downsample(widened.Frames(), static_cast<u32>(-k), n, resampled.Frames());
        else
            Upsample(widened.Frames(), static_cast<u32>(k), n, resampled.Frames());
        frames = resampled.Frames();
    }
    Narrow(frames, n, to, static_cast<u8*>(destination));
    return kPCMSuccess;
}
