// Single polygons drawn with DrawPolygonImmediate by either stage set
// (coverage, depth order, texels 1:1, invisible and rejected polygons) and
// sprites prepared as image drawings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "raster/tests/support/polygon_fixture.h"

namespace {

using raster_test::PixelImage;
using raster_test::PolygonStage;

constexpr i32 kWidth = 64, kHeight = 48;
constexpr float kScale = 100.0f;

// A polygon of screen points at the projection scale (drawn 1:1).
E3DPolygonDescription ScreenPolygon(const std::vector<float>& xy, std::vector<float>& store,
                                    u32 additive, u32 flags = kE3DPolygonAtProjectionScale) {
    store.clear();
    for (std::size_t i = 0; i + 1 < xy.size(); i += 2)
        store.insert(store.end(), {xy[i], xy[i + 1], 0, 0});
    E3DPolygonDescription p{};
    p.flags = flags;
    p.colourPair[1] = additive;
    p.explicitVertices.count = static_cast<u32>(xy.size() / 2);
    p.explicitVertices.vertices = store.data();
    return p;
}

i32 Draw(PolygonStage& device, const E3DPolygonDescription& p) {
    const i32 prepared = device->entries.DrawPolygonImmediate(device.Get(), &p);
    EXPECT_EQ(device->entries.DrawPrepared(device.Get()), 0);
    return prepared;
}

// Every pixel the scan converter puts in a span is painted, and no other.
TEST(ImmediatePolygon, FlatTriangleCoversItsScanConversion) {
    const std::vector<float> triangles[] = {
        {10.25f, 5.5f, 50.75f, 20.0f, 20.5f, 40.25f},
        {3.0f, 3.0f, 60.0f, 3.0f, 3.0f, 44.0f},
        {-10.0f, 20.0f, 80.0f, 10.5f, 30.0f, 60.0f},  // clipped by the target
    };
    for (bool sse : {true, false}) {
        for (const auto& points : triangles) {
            SCOPED_TRACE(::testing::Message() << (sse ? "SSE " : "x87 ") << points[0]);
            PolygonStage device(sse, kWidth, kHeight, {32, 24, kScale});
            std::vector<float> store;
            ASSERT_EQ(Draw(device, ScreenPolygon(points, store, 0x00C08040u)), 0);
            std::vector<u8> rows(sizeof(E3DSpanList) + sizeof(E3DSpan) * kHeight);
            auto* list = reinterpret_cast<E3DSpanList*>(rows.data());
            const ZGLRect clip{0, 0, kWidth - 1, kHeight - 1};
            ASSERT_NE(e3dScanConvertPolygon(list, &clip, 3, points.data(), nullptr, nullptr),
                      nullptr);
            // A row covers the columns from its left end (a column cut by
            // 1/256 or more is left out) to its last pixel.
            i32 painted = 0;
            for (i32 y = 0; y < kHeight; ++y)
                for (i32 x = 0; x < kWidth; ++x) {
                    const E3DSpan* span = y >= list->firstRow && y <= list->lastRow
                                              ? &list->Rows()[y - list->firstRow]
                                              : nullptr;
                    const bool inside = span != nullptr &&
                                        x >= span->left + (span->leftFraction >= 0x100 ? 1 : 0) &&
                                        x <= span->right;
                    const u32 pixel = device.target.At(x, y);
                    painted += pixel != 0;
                    ASSERT_EQ(pixel & 0x00FFFFFF, inside ? 0x00C08040u : 0u) << x << ", " << y;
                }
            EXPECT_GT(painted, 100);
        }
    }
}

// With the depth buffer the nearer square wins whichever is drawn first;
// without it the later one covers the earlier.
TEST(ImmediatePolygon, NearerPolygonWinsInEitherOrder) {
    for (bool sse : {true, false}) {
        for (bool nearFirst : {true, false}) {
            SCOPED_TRACE(::testing::Message() << (sse ? "SSE " : "x87 ") << nearFirst);
            PolygonStage device(sse, kWidth, kHeight, {32, 24, kScale}, true);
            std::vector<float> nearStore, farStore;
            // View-space squares (x, y relative to the centre, z given).
            auto square = [](std::vector<float>& store, float z, float h, u32 colour) {
                store.clear();
                const float corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
                for (const auto& corner : corners)
                    store.insert(store.end(),
                                 {corner[0] * z / kScale, corner[1] * z / kScale, z, 0});
                E3DPolygonDescription p{};
                p.flags = kE3DPolygonCentred | kE3DPolygonDepthBuffer;
                p.colourPair[1] = colour;
                p.explicitVertices.count = 4;
                p.explicitVertices.vertices = store.data();
                return p;
            };
            const E3DPolygonDescription nearer = square(nearStore, 50, 10, 0x000000FFu);
            const E3DPolygonDescription farther = square(farStore, 200, 16, 0x0000FF00u);
            Draw(device, nearFirst ? nearer : farther);
            Draw(device, nearFirst ? farther : nearer);
            EXPECT_EQ(device.target.At(32, 24) & 0xFFFFFF, 0x0000FFu);  // both cover it
            EXPECT_EQ(device.target.At(32 + 13, 24) & 0xFFFFFF, 0x00FF00u);
            EXPECT_EQ(device.target.At(32 + 20, 24), 0u);

            // Without flag 0x4 the depth buffer is left alone: the far one
            // drawn last covers the near one.
            PolygonStage flat(sse, kWidth, kHeight, {32, 24, kScale}, true);
            E3DPolygonDescription n = nearer, f = farther;
            n.flags &= ~kE3DPolygonDepthBuffer;
            f.flags &= ~kE3DPolygonDepthBuffer;
            Draw(flat, n);
            Draw(flat, f);
            EXPECT_EQ(flat.target.At(32, 24) & 0xFFFFFF, 0x00FF00u);
            EXPECT_EQ(flat.depthImage.At(32, 24), 0x7F000000u);
        }
    }
}

// The whole texture placed at its anchor facing the eye: one texel per pixel.
TEST(ImmediatePolygon, TextureSpaceQuadMapsTexelsOneToOne) {
    auto texel = [](i32 x, i32 y) {
        return static_cast<u32>(x * 7) | static_cast<u32>(y * 5) << 8 | ((x ^ y) & 1u) << 23;
    };
    for (bool sse : {true, false}) {
        for (bool transformed : {false, true}) {
            SCOPED_TRACE(::testing::Message() << (sse ? "SSE " : "x87 ") << transformed);
            PolygonStage device(sse, kWidth, kHeight, {32, 24, kScale});
            E3DTexture* texture = e3dCreateTexture(formatRGB, 20, 12, 32, 0);
            ASSERT_NE(texture, nullptr);
            for (i32 y = 0; y < 12; ++y)
                for (i32 x = 0; x < 20; ++x) {
                    const u32 value = texel(x, y);
                    std::memcpy(texture->rows[y] + 4 * x, &value, 4);
                }
            E3DPolygonDescription p{};
            p.flags = kE3DPolygonTextureSpace | kE3DPolygonAtProjectionScale;
            p.colourPair[0] = 0x00FFFFFF;
            p.texture = texture;
            // Texel (0, 0) lands on screen (10, 8); a transform of the
            // identity puts it there too.
            p.textureSpace.position[0] = 10;
            p.textureSpace.position[1] = 8;
            E3DMatrix identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
            if (transformed)
                p.textureSpace.transform = &identity;
            ASSERT_EQ(Draw(device, p), 0);
            i32 matched = 0;
            for (i32 y = 0; y < kHeight; ++y)
                for (i32 x = 0; x < kWidth; ++x) {
                    const u32 pixel = device.target.At(x, y) & 0xFFFFFF;
                    const bool inside = x >= 10 && x < 29 && y > 8 && y < 19;
                    if (inside) {
                        ASSERT_EQ(pixel, texel(x - 10, y - 8)) << x << ", " << y;
                        ++matched;
                    } else if (x < 10 || x > 29 || y < 8 || y > 19) {
                        ASSERT_EQ(pixel, 0u) << x << ", " << y;
                    }
                }
            EXPECT_EQ(matched, 19 * 10);
            EXPECT_EQ(e3dReleaseTexture(texture), 0);
        }
    }
}

TEST(ImmediatePolygon, InvisibleAndRejectedPolygonsPaintNothing) {
    for (bool sse : {true, false}) {
        PolygonStage device(sse, kWidth, kHeight, {32, 24, kScale});
        std::vector<float> store;
        E3DPolygonDescription p = ScreenPolygon({10, 10, 40, 10, 40, 40}, store, 0x00FFFFFFu);
        p.opacity = 256;
        EXPECT_EQ(Draw(device, p), 0);
        p.opacity = 0;
        p.explicitVertices.count = 2;
        EXPECT_EQ(Draw(device, p), 0);
        p.explicitVertices.vertices = nullptr;
        p.explicitVertices.count = 3;
        EXPECT_EQ(Draw(device, p), 0);
        p.flags |= kE3DPolygonTextureSpace;  // the whole texture, but there is none
        p.textureSpace.count = 0;
        EXPECT_EQ(Draw(device, p), 0);
        EXPECT_EQ(device->entries.DrawPolygonImmediate(device.Get(), nullptr), 0);
        EXPECT_EQ(device->entries.DrawPrepared(device.Get()), 0);
        for (u32 pixel : device.target.pixels)
            ASSERT_EQ(pixel, 0u);
        // The stack heap is emptied after every polygon: a thousand draws
        // take no more than the first.
        p = ScreenPolygon({10, 10, 40, 10, 40, 40}, store, 0x00FFFFFFu);
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(device->entries.DrawPolygonImmediate(device.Get(), &p), 0);
        EXPECT_EQ(device->entries.DrawPrepared(device.Get()), 0);
        EXPECT_NE(device.target.At(30, 15), 0u);
    }
}

// A sprite: an image stretched over its projected size around its anchor.
struct SpriteScene {
    PolygonStage device;
    PixelImage image{4, 2, 0xFF336699u};
    float position[3] = {0, 0, kScale};
    float size[2] = {8, 4};
    E3DSurfaceMaterial material{};
    std::vector<u64> block = std::vector<u64>(16);

    explicit SpriteScene(bool sse, bool depth)
        : device(sse, kWidth, kHeight, {32, 24, kScale}, depth) {}

    i32 Prepare(float angle, float anchorX, float anchorY, const void* picture) {
        auto* primitive = reinterpret_cast<E3DPrimitive*>(block.data());
        primitive->kind = kE3DPrimitiveSprite;
        primitive->material = &material;
        auto* sprite = reinterpret_cast<E3DPrimitiveSprite*>(primitive + 1);
        *sprite = {};
        sprite->position = position;
        sprite->size = size;
        sprite->anchor[0] = anchorX;
        sprite->anchor[1] = anchorY;
        sprite->angle = angle;
        sprite->image = picture;
        E3DRenderEntry* entry =
            device->entries.PreparePrimitive(device.Get(), device.Heap(), primitive);
        EXPECT_NE(entry, nullptr);
        entry = device->entries.ProjectEntry(device.Get(), device.Heap(), entry);
        EXPECT_NE(entry, nullptr);
        return device->entries.PrepareDraw(device.Get(), entry);
    }
    // The bounding box of the painted pixels.
    ZGLRect Painted() {
        ZGLRect box{kWidth, kHeight, -1, -1};
        for (i32 y = 0; y < kHeight; ++y)
            for (i32 x = 0; x < kWidth; ++x)
                if (device.target.At(x, y) != 0) {
                    box.left = std::min(box.left, x);
                    box.top = std::min(box.top, y);
                    box.right = std::max(box.right, x);
                    box.bottom = std::max(box.bottom, y);
                }
        return box;
    }
};

TEST(SpriteDraw, ImageCoversTheProjectedSizeAroundTheAnchor) {
    struct Case {
        float angle, anchorX, anchorY;
        ZGLRect box;
    };
    // Rows take the pixels below an edge: (top, bottom], [left, right).
    const Case cases[] = {
        {0, 0.5f, 0.5f, {28, 23, 35, 26}},
        {0, 0, 0, {32, 25, 39, 28}},
        {0, 1, 1, {24, 21, 31, 24}},
        {1.5707963705062866f, 0.5f, 0.5f, {30, 21, 33, 28}},  // a quarter turn
    };
    // A device origin moves the sprite as it moves every projected point.
    for (bool sse : {true, false}) {
        for (const E3DPoint origin : {E3DPoint{0, 0}, E3DPoint{5, -3}}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(::testing::Message() << (sse ? "SSE " : "x87 ") << c.angle << " "
                                                  << c.anchorX << " origin " << origin.x);
                SpriteScene scene(sse, false);
                E3DImageDevice& part = scene.device->imageDevice;
                ASSERT_EQ(part.entries.SetOrigin(&part, &origin), 0);
                ASSERT_EQ(scene.Prepare(c.angle, c.anchorX, c.anchorY, &scene.image.descriptor), 0);
                ASSERT_EQ(scene.device->entries.DrawPrepared(scene.device.Get()), 0);
                const ZGLRect box = scene.Painted();
                EXPECT_EQ(box.left, c.box.left + origin.x);
                EXPECT_EQ(box.top, c.box.top + origin.y);
                EXPECT_EQ(box.right, c.box.right + origin.x);
                EXPECT_EQ(box.bottom, c.box.bottom + origin.y);
                EXPECT_EQ(
                    scene.device.target.At((box.left + box.right) / 2, (box.top + box.bottom) / 2),
                    0xFF336699u);
            }
        }
    }
}

TEST(SpriteDraw, DepthTestAndMissingImage) {
    for (bool sse : {true, false}) {
        SpriteScene scene(sse, true);
        // Something nearer than the sprite already covers the middle.
        for (i32 y = 0; y < kHeight; ++y)
            for (i32 x = 0; x < 32; ++x)
                scene.device.depthImage.At(x, y) = 0;
        ASSERT_EQ(scene.Prepare(0, 0.5f, 0.5f, &scene.image.descriptor), 0);
        ASSERT_EQ(scene.device->entries.DrawPrepared(scene.device.Get()), 0);
        EXPECT_EQ(scene.device.target.At(30, 23), 0u);
        EXPECT_EQ(scene.device.target.At(33, 23), 0xFF336699u);
        // A material without the depth buffer (0x20000) is drawn over it.
        scene.material.flags = 0x20000;
        ASSERT_EQ(scene.Prepare(0, 0.5f, 0.5f, &scene.image.descriptor), 0);
        ASSERT_EQ(scene.device->entries.DrawPrepared(scene.device.Get()), 0);
        EXPECT_EQ(scene.device.target.At(30, 23), 0xFF336699u);
        // No image and no main texture: 3, and nothing is prepared.
        EXPECT_EQ(scene.Prepare(0, 0.5f, 0.5f, nullptr), 3);
        EXPECT_EQ(scene.device->entries.DrawPrepared(scene.device.Get()), 1);
    }
}

}  // namespace
