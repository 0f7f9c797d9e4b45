// A software renderer attached to a small ARGB target and float z-buffer,
// with the camera at the origin looking along +z and the projection centre
// at pixel (0, 0), so a camera-space point (x, y, d) at the screen
// distance d lands on pixel (x, y). Meshes are built in model space (the
// identity transformation makes it camera space).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/object/smart_image.h"
#include "render3d/material.h"
#include "render3d/software/software_renderer.h"

namespace ZerovaGL::testing {

inline constexpr u32 kSceneBackground = 0x11223344;
inline constexpr float kSceneDistance = 100.0f;

struct SceneMesh {
    std::vector<float> positions;
    std::vector<float> uvs;
    std::vector<S3DColor> colours;
    std::vector<u32> indices;

    void Add(float x, float y, float z, S3DColor c = {}, float u = 0, float v = 0) {
        positions.insert(positions.end(), {x, y, z, 1.0f});
        colours.push_back(c);
        uvs.insert(uvs.end(), {u, v});
    }
    void Triangle(u32 a, u32 b, u32 c) { indices.insert(indices.end(), {a, b, c}); }
    u32 VertexCount() const { return static_cast<u32>(positions.size() / 4); }
    u32 TriangleCount() const { return static_cast<u32>(indices.size() / 3); }
};

inline void SetShading(S3DMaterial& material, u64 flags, S3DColor base = {0xFFFFFF, 0}) {
    S3DSurfaceAttribute surface;
    surface.flagsShading = flags;
    surface.colorBase = base;
    material.SetSurfaceAttribute(surface);
}

class SoftwareScene {
public:
    ZGLSmartImage target;
    ZGLSmartImage depth;
    i32 width;
    i32 height;

    SoftwareScene(S3DSoftwareRenderer& r, i32 w, i32 h) : width(w), height(h), renderer(r) {
        EXPECT_EQ(target.CreateImage(w, h, formatARGB, 32, 0, 1, 0), 0);
        EXPECT_EQ(depth.CreateImage(w, h, formatARGB, 32, 0, 1, 0), 0);
        Fill(target, kSceneBackground);
        const float far = 1e30f;
        u32 bits;
        std::memcpy(&bits, &far, 4);
        Fill(depth, bits);
        EXPECT_EQ(renderer.AttachTargetImage(&target, &depth, nullptr), 0);
        const S3DProjectionScreen screen = {0, 0, kSceneDistance};
        EXPECT_EQ(renderer.SetProjectionScreen(&screen, 1.0), 0);
    }

    // The images go before the renderer that holds them locked.
    ~SoftwareScene() { (void)renderer.DetachTargetImage(); }

    // The target's pixels, row by row.
    std::vector<u32> Pixels() { return Read(target); }
    std::vector<u32> Depths() { return Read(depth); }
    u32 At(i32 x, i32 y) { return Pixels()[static_cast<size_t>(y * width + x)]; }

private:
    S3DSoftwareRenderer& renderer;

    std::vector<u32> Read(ZGLSmartImage& image) {
        ZGLImageBufferInfo info;
        const u8* p = image.LockBuffer(&info, ZGLImageObject::lockRead, nullptr);
        std::vector<u32> out(static_cast<size_t>(width * height));
        if (p) {
            for (i32 y = 0; y < height; ++y)
                std::memcpy(&out[static_cast<size_t>(y * width)], p + y * info.pitchLine,
                            static_cast<size_t>(width) * 4);
            (void)image.UnlockBuffer(0);
        }
        return out;
    }
    void Fill(ZGLSmartImage& image, u32 value) {
        ZGLImageBufferInfo info;
        u8* p = image.LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
        ASSERT_NE(p, nullptr);
        for (i32 y = 0; y < height; ++y)
            for (i32 x = 0; x < width; ++x)
                std::memcpy(p + y * info.pitchLine + 4 * x, &value, 4);
        ASSERT_EQ(image.UnlockBuffer(ZGLImageObject::lockWrite), 0);
    }
};

}  // namespace ZerovaGL::testing
