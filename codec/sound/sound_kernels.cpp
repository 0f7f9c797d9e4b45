#include "codec/sound/sound_kernels.h"

#include <atomic>

#include "codec/transform/transform_cosine.h"
#include "codec/transform/transform_samples.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

std::atomic<const ZGLRotationTables*> g_rotationTables{nullptr};

// (u, v) -> (c u + s v, c v - s u) with the pair at pair[0] = s, pair[1] = c.
inline void Rotate(float& u, float& v, const float* pair) {
    const float s = pair[0], c = pair[1];
    const float lower = c * u + s * v;
    const float upper = c * v - s * u;
    u = lower;
    v = upper;
}

}  // namespace

const ZGLRotationTables* zglSetSoundRotationTables(const ZGLRotationTables* tables) {
    return g_rotationTables.exchange(tables);
}

const ZGLRotationTables* zglGetSoundRotationTables() {
    return g_rotationTables.load();
}

void zglRotatePairs(float* x, const float* table, u32 d) {
    const u32 groups = (1u << d) / 16;
    if (groups == 0)
        return;
    u32 t = 16;
    u32 position = 14;
    u32 g = groups;
    while (g > 8) {
        t *= 8;
        position += 14;
        g /= 8;
    }
    // First stage: neighbouring tops of the g coarsest groups, from the top.
    for (u32 k = g - 1; k-- > 0;)
        Rotate(x[t * (k + 1) - 1], x[t * (k + 2) - 1], table + position + 2 * k);
    // Radix-8 stages: in each group a chain of seven rotations from the top
    // element down, with the seven pairs before the position, last first.
    u32 top = t - 1;
    while (g <= groups) {
        t /= 8;
        const float* pairs = table + position - 14;
        for (u32 group = 0; group < g; ++group) {
            const u32 e = top + group * 8 * t;
            for (u32 r = 0; r < 7; ++r)
                Rotate(x[e - (r + 1) * t], x[e - r * t], pairs + 12 - 2 * r);
        }
        position -= 14;
        top -= 7 * t;
        g *= 8;
    }
}

void zglFastTransform(float* out, i32 step, float* in, float* scratch, u32 n) {
    tavikForwardCosineTransformPlain(out, step, in, scratch, n);
}

void zglFastInverseTransform(float* out, const float* in, i32 step, float* scratch, u32 n) {
    tavikCosineTransformPlain(out, in, step, scratch, n);
}

void zglFloatToPCM16(i16* out, u32 stride, const float* in, u32 count) {
    tavik_samples::FloatToInt16SSE(out, static_cast<i32>(stride), in, count);
}

void zglPCM16ToPCM8(i8* out, const i16* in, u32 count) {
    u32 i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= count; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi16(a, b));
    }
#endif
    for (; i < count; ++i)
        out[i] = static_cast<i8>(in[i] < -128 ? -128 : (in[i] > 127 ? 127 : in[i]));
}
