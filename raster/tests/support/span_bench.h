// A polygon device on a small target with a depth image, set up to run
// span stages on one row: the span, its fragments, the target and depth
// rows and a texture made in code.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "raster/spans/span_stages.h"
#include "raster/tests/support/polygon_fixture.h"

namespace raster_test {

inline u32 Bits(float f) {
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}
inline float Float(u32 b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// A polygon record as the stage selectors read it.
inline E3DRenderEntry SpanPolygon(u32 kind, i32 opacity, const E3DSurfaceMaterial* material,
                                  u32 count, const u32* colourPairs) {
    E3DRenderEntry entry{};
    entry.kind = kind;
    entry.opacity = opacity;
    entry.material = material;
    entry.outputCount = count;
    entry.colourPairs = const_cast<u32*>(colourPairs);
    return entry;
}

class SpanBench {
public:
    explicit SpanBench(bool sse = true, i32 width = 64, i32 height = 8)
        : stage(sse, width, height, E3DProjection{32.0f, static_cast<float>(height / 2), 100.0f},
                true),
          sse_(sse) {
        d = stage.Get();
        E3DSurfaceMaterial none{};
        EXPECT_EQ(e3dAttachDrawTargets(d, &none, nullptr, nullptr), 0);
        Row(0);
    }
    ~SpanBench() {
        if (texture_ != nullptr) {
            EXPECT_EQ(e3dReleaseTexture(texture_), 0);
        }
        if (second_ != nullptr) {
            EXPECT_EQ(e3dReleaseTexture(second_), 0);
        }
    }
    SpanBench(const SpanBench&) = delete;
    SpanBench& operator=(const SpanBench&) = delete;

    // The stages draw into this row of the target and the depth image.
    void Row(i32 y) {
        row_ = y;
        d->lineY = y;
        d->targetRow = reinterpret_cast<u8*>(&stage.target.At(0, y));
        d->depthRow = reinterpret_cast<u8*>(&stage.depthImage.At(0, y));
    }
    // A span as a driver of this form loads it.
    void Span(i32 left, i32 right, u32 leftFrac = 0, u32 rightFrac = 0xFFFF) {
        d->spanLeft = left;
        d->spanLeftFrac = leftFrac;
        d->spanRight = right;
        d->spanRightFrac = rightFrac;
        d->spanLeftEven = left & ~1;
        d->spanEndEven = ((right + 1) & ~1) + (sse_ ? 2 : 0);
    }
    E3DFragmentPair& Pair(i32 x) { return d->fragmentBuffer[(x - d->spanLeftEven) / 2]; }
    void Fragment(i32 x, u32 factor, u32 colour, float depth) {
        Pair(x).factor[x & 1] = factor;
        Pair(x).colour[x & 1] = colour;
        Pair(x).depth[x & 1] = depth;
    }
    u32& Pixel(i32 x) { return stage.target.At(x, row_); }
    u32& Depth(i32 x) { return stage.depthImage.At(x, row_); }

    // A mapping with u = u0 + x, v = v0, Q = 1, depth 1 (texel scale 1).
    void Mapping(float u0, float v0, float uStep = 1.0f) {
        d->uvLine[0] = u0;
        d->uvLine[1] = v0;
        d->uvStepX[0] = uStep;
        d->uvStepX[1] = 0;
        d->qLine = 1;
        d->qStepX = 0;
        d->depthScale = 1;
        d->texelScale = 1;
        d->uvLineD[0] = u0;
        d->uvLineD[1] = v0;
        d->uvStepXD[0] = uStep;
        d->uvStepXD[1] = 0;
        d->qLineD = 1;
        d->qStepXD = 0;
        d->depthScaleD = 1;
        d->texelScaleD = 1;
    }
    // Colour words that stay constant along the span (as bytes), in the
    // form a driver of this set stores them.
    void Colours(u32 a, u32 b) {
        for (int k = 0; k < 4; ++k) {
            const i32 bias = sse_ && k < 3 ? 0x2000 : 0;
            d->colorAStart[k] = static_cast<i16>(((a >> (8 * k)) & 0xFF) * 128 - bias);
            d->colorBStart[k] = static_cast<i16>(((b >> (8 * k)) & 0xFF) * 128 - bias);
            d->colorAStep[k] = 0;
            d->colorBStep[k] = 0;
        }
    }
    // A texture whose texel (x, y) is texel(x, y), bound as the first (and
    // optionally second) texture.
    template <class Texel>
    E3DTexture* Texture(i32 width, i32 height, Texel texel, u32 format = formatRGB,
                        bool second = false) {
        E3DTexture* t = e3dCreateTexture(format, width, height, 32, 0);
        EXPECT_NE(t, nullptr);
        for (i32 y = 0; y < height; ++y)
            for (i32 x = 0; x < width; ++x) {
                const u32 value = texel(x, y);
                std::memcpy(t->rows[y] + 4 * x, &value, 4);
            }
        (second ? second_ : texture_) = t;
        material.blendWord2 = 0;
        EXPECT_EQ(e3dAttachDrawTargets(d, &material, texture_, second_), 0);
        Row(row_);
        return t;
    }

    PolygonStage stage;
    E3DPolygonDevice* d = nullptr;
    E3DSurfaceMaterial material{};

private:
    bool sse_;
    i32 row_ = 0;
    E3DTexture* texture_ = nullptr;
    E3DTexture* second_ = nullptr;
};

}  // namespace raster_test
