// A scene of general primitives for comparing pictures drawn in different
// ways: slanted triangles at slanting depths with a colour per corner (some
// half transparent), perspective-textured quads, a coloured mesh, a textured
// fogged floor plane and a fog light. Every value the rasteriser carries
// from row to row (edge positions, colours, depth, texture coordinates,
// fog) changes down the picture.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "pixel/image_buffer.h"
#include "raster/queue/render_polygon.h"

namespace raster_test {

// Builds a fixed set of primitives in view space and hands them to a render queue, so that each
// queue fed from one scene gets the same input. The constructor fills a texture, sets two
// materials, then takes positions and colours from a constant-seed sequence. Add and AddMesh write
// each primitive into its own heap block and store its opacity at the same index; AddTo passes
// everything on in a fixed order. The blocks point at the scene's materials and arrays, so the
// scene must outlive their use.
class GeneralScene {
public:
    // For a projection of scale 100 centred on the target.
    GeneralScene(i32 width, i32 height) {
        texture_ = e3dCreateTexture(formatRGB, 32, 32, 32, 0);
        EXPECT_NE(texture_, nullptr);
        if (texture_ != nullptr)
            for (i32 y = 0; y < 32; ++y)
                for (i32 x = 0; x < 32; ++x) {
                    // Red grows with x and green with y, up to 31 * 8 = 248, while blue flips
                    // between two levels in 4 by 4 checks. A shifted or swapped texture coordinate
                    // therefore changes the colour.
                    const u32 texel = 0xFF000000u | static_cast<u32>(x * 8) << 16 |
                                      static_cast<u32>(y * 8) << 8 | ((x ^ y) & 4 ? 0xC0u : 0x20u);
                    std::memcpy(texture_->rows[y] + 4 * x, &texel, 4);
                }
        coloured_.defaultMultiplier = 0;
        textured_.flags = 0x1000;
        textured_.defaultMultiplier = 0xFFFFFFFFu;
        textured_.mainTexture = texture_;
        // Both slots hold the same texture, so a choice between them cannot alter the picture.
        textured_.mainTextureFar = texture_;
        textured_.lodDistance = 1e30f;

        const float w = static_cast<float>(width), h = static_cast<float>(height);
        u32 seed = 4242;
        auto next = [&seed](float lo, float hi) {
            // The unsigned product wraps by definition, so the sequence repeats exactly. Adding,
            // removing or reordering a call changes every later value.
            seed = seed * 1103515245u + 12345u;
            return lo + (hi - lo) * static_cast<float>((seed >> 8) & 0xFFFF) / 65535.0f;
        };
        // A point of the view space seen at screen offset (sx, sy) from the
        // centre at depth z.
        auto at = [](float sx, float sy, float z) {
            // Undoes the projection: offset 50 at depth 200 gives 50 * 200 / 100 = 100, which
            // projects back to 100 * 100 / 200 = 50.
            return std::vector<float>{sx * z / 100.0f, sy * z / 100.0f, z};
        };
        for (int i = 0; i < 30; ++i) {
            std::vector<float> xyz;
            std::vector<u32> extra;
            // Corners reach 0.7 of the width and height from the centre but the target ends at
            // 0.5, so triangles can cross its edges and need clipping.
            for (int k = 0; k < 3; ++k) {
                const std::vector<float> p =
                    at(next(-0.7f * w, 0.7f * w), next(-0.7f * h, 0.7f * h), next(40, 250));
                xyz.insert(xyz.end(), p.begin(), p.end());
                // The colour reuses the low 24 bits of the seed left by this corner's position,
                // with the top byte forced to 0xFF.
                extra.insert(extra.end(), {0, 0xFF000000u | (seed & 0xFFFFFF)});
            }
            Add(&coloured_, kE3DPrimitiveColours, xyz, extra, i % 4 == 3 ? 128 : 0);
        }
        for (int i = 0; i < 6; ++i) {
            const float sx = next(-0.5f * w, 0.3f * w), sy = next(-0.5f * h, 0.3f * h);
            const float size = next(0.2f, 0.5f) * h;
            // The left side sits at zNear and the right side at least 20 deeper, so depth changes
            // across the quad.
            const float zNear = next(40, 120), zFar = zNear + next(20, 200);
            std::vector<float> xyz;
            for (const auto& p : {at(sx, sy, zNear), at(sx + size, sy, zFar),
                                  at(sx + size, sy + size, zFar), at(sx, sy + size, zNear)})
                xyz.insert(xyz.end(), p.begin(), p.end());
            const float reach = next(1, 3);
            std::vector<u32> uv;
            // Four (u, v) pairs in the corner order used above. Reach is at least 1, so
            // coordinates can run past one texture width.
            for (const float c : {0.0f, 0.0f, reach, 0.0f, reach, reach, 0.0f, reach})
                uv.push_back(Bits(c));
            Add(&textured_, kE3DPrimitiveTextured, xyz, uv, 0);
        }
        AddMesh(at(-0.3f * w, -0.2f * h, 60), at(0.35f * w, -0.1f * h, 180),
                at(0.1f * w, 0.45f * h, 90), at(-0.4f * w, 0.3f * h, 70));
        // A floor below the eye, fogged towards the horizon.
        floor_ = std::make_unique<Block>(64);
        auto* p = floor_->Header();
        *p = E3DPrimitive{kE3DPrimitivePlane, &textured_, 0, 0};
        auto* plane = reinterpret_cast<E3DPrimitivePlane*>(p + 1);
        // These are pointers into this object, not copies.
        plane->origin = floorOrigin_;
        plane->axisA = floorA_;
        plane->axisB = floorB_;
        plane->fogDensity = 0.004f;
        plane->fogColour = 0x00405060u;
        fog_.type = kE3DLightFog;
        fog_.colour[0] = 200;
        fog_.colour[1] = 180;
        fog_.colour[2] = 160;
        fog_.value = 400;
        fog_.start = 60;
    }
    ~GeneralScene() {
        // The constructor's EXPECT does not stop on failure, so the texture may still be null
        // here.
        if (texture_ != nullptr) {
            EXPECT_EQ(e3dReleaseTexture(texture_), 0);
        }
    }
    // A copy would release the texture twice and leave its blocks pointing into the first scene.
    GeneralScene(const GeneralScene&) = delete;
    GeneralScene& operator=(const GeneralScene&) = delete;

    // The fog light and every primitive, into an attached queue.
    void AddTo(E3DRenderPolygon& queue) const {
        // A failed ASSERT returns from this function only; the caller carries on with a partly
        // filled queue.
        ASSERT_EQ(queue.SetLights(1, &fog_), 0);
        ASSERT_EQ(queue.AddPrimitive(floor_->Header(), nullptr, 0, 0, nullptr), 0);
        for (size_t i = 0; i < primitives_.size(); ++i)
            ASSERT_EQ(
                queue.AddPrimitive(primitives_[i]->Header(), nullptr, opacities_[i], 0, nullptr),
                0);
    }

private:
    // A primitive with its data in one block.
    struct Block {
        explicit Block(size_t words) : words(words, 0) {}
        E3DPrimitive* Header() { return reinterpret_cast<E3DPrimitive*>(words.data()); }
        // Eight-byte words keep the header and the pointers in the records that follow it aligned.
        std::vector<u64> words;
        std::vector<float> positions;
        std::vector<float> normals;
    };

    static u32 Bits(float f) {
        u32 u;
        std::memcpy(&u, &f, 4);
        return u;
    }

    void Add(const E3DSurfaceMaterial* material, u32 kind, const std::vector<float>& xyz,
             const std::vector<u32>& extra, i32 opacity) {
        const u32 count = static_cast<u32>(xyz.size() / 3);
        // A triangle gets 2 + 4 * 3 = 14 words, 112 bytes, for the header and the vertex records
        // directly behind it.
        auto block = std::make_unique<Block>(2 + 4 * count);
        // Both arrays must reach full size before the loop takes addresses in them, as growth
        // would move the data. Moving the unique_ptr later leaves them in place.
        block->positions = xyz;
        block->normals.assign(xyz.size(), 0.0f);
        E3DPrimitive* p = block->Header();
        *p = E3DPrimitive{kind, material, count, 0};
        auto* v = reinterpret_cast<E3DPrimitiveVertex*>(p + 1);
        for (u32 i = 0; i < count; ++i) {
            // Depth grows away from the eye, so a normal of (0, 0, -1) points back towards it.
            block->normals[3 * i + 2] = -1;
            v[i].position = &block->positions[3 * i];
            v[i].normal = &block->normals[3 * i];
            // Two words per vertex: zero and a colour for the triangles, or the float bits of u
            // and v for the quads.
            v[i].extra[0] = extra[2 * i];
            v[i].extra[1] = extra[2 * i + 1];
        }
        primitives_.push_back(std::move(block));
        opacities_.push_back(opacity);
    }

    // Two triangles sharing an edge, a colour pair per corner.
    void AddMesh(const std::vector<float>& a, const std::vector<float>& b,
                 const std::vector<float>& c, const std::vector<float>& d) {
        auto block = std::make_unique<Block>(32);
        // Mesh positions take four floats each, unlike the three that Add uses.
        for (const auto* p : {&a, &b, &c, &d})
            block->positions.insert(block->positions.end(), {(*p)[0], (*p)[1], (*p)[2], 0});
        E3DPrimitive* p = block->Header();
        *p = E3DPrimitive{kE3DPrimitiveMesh | kE3DPrimitiveColours, &coloured_, 4, 0};
        auto* m = reinterpret_cast<E3DPrimitiveMesh*>(p + 1);
        m->positions = block->positions.data();
        m->normals = nullptr;
        auto* records = reinterpret_cast<u32*>(m + 1);
        const u32 colours[] = {0xFFFF2010u, 0xFF10FF20u, 0xFF2010FFu, 0xFFF0F0F0u};
        for (int i = 0; i < 4; ++i) {
            records[2 * i] = 0;
            records[2 * i + 1] = colours[i];
        }
        // The list's size in bytes including this word, the face count, then for each face its
        // corner count and indices. Both faces use corners 0 and 2, the shared edge.
        const u32 faces[] = {4 * 10, 2, 3, 0, 1, 2, 3, 0, 2, 3};
        // Four vertices of two words each put the face list at word 8; a different vertex count
        // would move it.
        std::memcpy(records + 8, faces, sizeof(faces));
        primitives_.push_back(std::move(block));
        // Keeps the two vectors in step, since AddTo reads them by one index.
        opacities_.push_back(0);
    }

    E3DTexture* texture_ = nullptr;
    E3DSurfaceMaterial coloured_{};
    E3DSurfaceMaterial textured_{};
    std::vector<std::unique_ptr<Block>> primitives_;
    std::vector<i32> opacities_;
    std::unique_ptr<Block> floor_;
    float floorOrigin_[3] = {0, 40, 0};
    float floorA_[3] = {16, 0, 0};
    float floorB_[3] = {0, 0, 16};
    E3DLightEntry fog_{};
};

}  // namespace raster_test
