// The geometry stages of both forms: preparing primitives into entries,
// near clipping and projection, plane polygons, bounds, vertex lighting and
// modulation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "raster/tests/support/polygon_fixture.h"

namespace {

using raster_test::PolygonStage;

// A primitive block: the header, then its kind's data.
class Primitive {
public:
    Primitive(u32 kind, const E3DSurfaceMaterial* material, u32 count) : words_(512) {
        E3DPrimitive* p = Header();
        p->kind = kind;
        p->material = material;
        p->count = count;
    }
    E3DPrimitive* Header() { return reinterpret_cast<E3DPrimitive*>(words_.data()); }
    template <class T>
    T* Data() {
        return reinterpret_cast<T*>(Header() + 1);
    }

private:
    std::vector<u64> words_;
};

// A polygon of the given positions (x, y, z triples) with normals facing
// the eye.
struct GeometryStagesPolygon {
    std::vector<float> positions;
    std::vector<float> normals;
    Primitive primitive;
    GeometryStagesPolygon(const E3DSurfaceMaterial* material, std::vector<float> xyz, u32 kind = 0)
        : positions(std::move(xyz)),
          normals(positions.size(), 0.0f),
          primitive(kind, material, static_cast<u32>(positions.size() / 3)) {
        auto* v = primitive.Data<E3DPrimitiveVertex>();
        for (size_t i = 0; i < positions.size() / 3; ++i) {
            normals[3 * i + 2] = -1;
            v[i].position = &positions[3 * i];
            v[i].normal = &normals[3 * i];
            v[i].extra[0] = 0xFFFFFFFFu;
            v[i].extra[1] = 0;
        }
    }
    E3DPrimitive* Get() { return primitive.Header(); }
};

E3DSurfaceMaterial LitMaterial() {
    E3DSurfaceMaterial m{};
    m.flags = 1;
    m.defaultMultiplier = 0xFFFFFFFFu;
    m.diffusion = 256;
    return m;
}

TEST(GeometryStages, PolygonPlaneComesFromSpreadVertices) {
    for (bool sse : {true, false}) {
        PolygonStage stage(sse);
        const E3DSurfaceMaterial m = LitMaterial();
        // Vertex 2 of the quadrilateral lies off the plane of 0, 1 and 3.
        GeometryStagesPolygon quad(&m, {-1, -1, 10, 1, -1, 10, 1, 1, 14, -1, 1, 10});
        E3DRenderEntry* e = stage->entries.PreparePrimitive(stage.Get(), stage.Heap(), quad.Get());
        ASSERT_NE(e, nullptr);
        const float p0[4] = {-1, -1, 10, 0}, p1[4] = {1, -1, 10, 0}, p3[4] = {-1, 1, 10, 0};
        float want[4];
        ASSERT_TRUE(e3dTrianglePlane(p0, p1, p3, want));
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(std::fabs(e->plane[k]), std::fabs(want[k]), 1e-6) << k;
        EXPECT_FLOAT_EQ(e->centre[2], 11.0f);
        GeometryStagesPolygon triangle(&m, {-1, -1, 10, 1, -1, 12, 0, 1, 10});
        e = stage->entries.PreparePrimitive(stage.Get(), stage.Heap(), triangle.Get());
        ASSERT_NE(e, nullptr);
        const float t0[4] = {-1, -1, 10, 0}, t1[4] = {1, -1, 12, 0}, t2[4] = {0, 1, 10, 0};
        ASSERT_TRUE(e3dTrianglePlane(t0, t1, t2, want));
        EXPECT_NEAR(std::fabs(e->plane[3]), std::fabs(want[3]), 1e-5);
    }
}

// A mesh of four vertices with the given x and z ranges.
struct Mesh {
    std::vector<float> positions;
    Primitive primitive;
    Mesh(const E3DSurfaceMaterial* material, float x0, float x1, float z0, float z1, u32 kind)
        : positions{x0, -1, z0, 0, x1, -1, z0, 0, x1, 1, z1, 0, x0, 1, z1, 0},
          primitive(kE3DPrimitiveMesh | kind, material, 4) {
        auto* mesh = primitive.Data<E3DPrimitiveMesh>();
        mesh->positions = positions.data();
        mesh->normals = nullptr;
        auto* records = reinterpret_cast<float*>(mesh + 1);
        for (int i = 0; i < 8; ++i)
            records[i] = static_cast<float>(i);
        const u32 faces[] = {4 * 7, 1, 4, 0, 1, 2, 3};
        std::memcpy(records + 8, faces, sizeof(faces));
    }
    E3DPrimitive* Get() { return primitive.Header(); }
};

TEST(GeometryStages, RejectionsAtTheFormsEdges) {
    const E3DSurfaceMaterial m = LitMaterial();
    struct Case {
        const char* name;
        float x0, x1, z0, z1;
        bool keptX87, keptSSE;
    };
    // Near 1, far 100; clip right 63 with centre 32 and scale 100: a left
    // edge at x = 0.31 x z projects onto column 63.
    const Case cases[] = {
        {"nearest vertex at far", -1, 1, 100, 120, false, false},
        {"farthest vertex at near", -1, 1, 0.5f, 1, false, false},
        {"inside", -1, 1, 5, 6, true, true},
        {"left edge on the right clip column", 3.1f, 5, 10, 10, false, true},
    };
    for (bool sse : {false, true}) {
        PolygonStage stage(sse);
        ASSERT_EQ(stage->entries.SetZClipRange(stage.Get(), 1, 100), 0);
        for (const Case& c : cases) {
            Mesh mesh(&m, c.x0, c.x1, c.z0, c.z1, 0);
            E3DRenderEntry* e =
                stage->entries.PreparePrimitive(stage.Get(), stage.Heap(), mesh.Get());
            EXPECT_EQ(e != nullptr, sse ? c.keptSSE : c.keptX87)
                << c.name << (sse ? " SSE" : " x87");
        }
        // A sprite exactly at far: kept by the x87 form only.
        const float at[3] = {0, 0, 100}, size[2] = {2, 2};
        Primitive sprite(kE3DPrimitiveSprite, &m, 0);
        auto* s = sprite.Data<E3DPrimitiveSprite>();
        s->position = at;
        s->size = size;
        EXPECT_EQ(
            stage->entries.PreparePrimitive(stage.Get(), stage.Heap(), sprite.Header()) != nullptr,
            !sse);
        // Edge on: the plane through the eye.
        GeometryStagesPolygon edge(&m, {0, -1, 5, 0, 1, 5, 0, 0, 10});
        EXPECT_EQ(stage->entries.PreparePrimitive(stage.Get(), stage.Heap(), edge.Get()), nullptr);
        // Mesh centre and radius by form.
        Mesh mesh(&m, -1, 3, 4, 8, 0);
        E3DRenderEntry* e = stage->entries.PreparePrimitive(stage.Get(), stage.Heap(), mesh.Get());
        ASSERT_NE(e, nullptr);
        EXPECT_FLOAT_EQ(e->centre[0], 1.0f);
        const float diagonal = std::sqrt(16.0f + 4.0f + 16.0f);
        EXPECT_FLOAT_EQ(e->block3.mesh.radius, sse ? diagonal / 2 : diagonal);
    }
}

TEST(GeometryStages, RejectedPrimitivesLeaveTheHeapAsItWas) {
    PolygonStage stage(true);
    const E3DSurfaceMaterial m = LitMaterial();
    GeometryStagesPolygon two(&m, {0, 0, 5, 1, 0, 5});
    void* before = nbxStackHeapAllocate(stage.Heap(), 16);
    nbxStackHeapLeave(stage.Heap(), before);
    EXPECT_EQ(stage->entries.PreparePrimitive(stage.Get(), stage.Heap(), two.Get()), nullptr);
    EXPECT_EQ(nbxStackHeapAllocate(stage.Heap(), 16), before);
}

TEST(GeometryStages, UntexturedMeshDropsItsCoordinatesButFindsItsFaces) {
    PolygonStage stage(true);
    const E3DSurfaceMaterial m = LitMaterial();  // no 0x1000
    Mesh mesh(&m, -1, 1, 5, 6, kE3DPrimitiveTextured);
    E3DRenderEntry* e = stage->entries.PreparePrimitive(stage.Get(), stage.Heap(), mesh.Get());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind & kE3DPrimitiveTextured, 0u);
    EXPECT_EQ(e->block3.mesh.texCoords, nullptr);
    const auto* faces = static_cast<const u32*>(e->block3.mesh.faceBlock);
    EXPECT_EQ(faces[1], 1u);
    EXPECT_EQ(faces[2], 4u);
    EXPECT_EQ(faces[6], 3u);
    EXPECT_EQ(e->colourPairs[0], 0xFFFFFFFFu);
}

TEST(GeometryStages, NearClippingCutsAtTheNearPlane) {
    const E3DSurfaceMaterial unlit{};
    struct Case {
        const char* name;
        std::vector<float> xyz;
        i32 count;  // -1: rejected
    };
    const Case cases[] = {
        {"none behind", {-1, -1, 5, 1, -1, 5, 0, 1, 9}, 3},
        {"one at near", {-1, -1, 2, 1, -1, 5, 0, 1, 9}, 3},
        {"one behind", {-1, -1, 1, 1, -1, 5, 0, 1, 9}, 4},
        {"two behind", {-1, -1, 1, 1, -1, 1.5f, 0, 1, 9}, 3},
        {"three behind", {-1, -1, 1, 1, -1, 1.5f, 0, 1, 1.9f}, -1},
    };
    for (bool sse : {false, true}) {
        PolygonStage stage(sse);
        ASSERT_EQ(stage->entries.SetZClipRange(stage.Get(), 2, 100), 0);
        for (const Case& c : cases) {
            GeometryStagesPolygon p(&unlit, c.xyz);
            E3DRenderEntry* e = stage->entries.PreparePrimitive(stage.Get(), stage.Heap(), p.Get());
            ASSERT_NE(e, nullptr) << c.name;
            e = stage->entries.ProjectEntry(stage.Get(), stage.Heap(), e);
            ASSERT_EQ(e != nullptr, c.count >= 0) << c.name;
            if (e == nullptr)
                continue;
            EXPECT_EQ(e->outputCount, static_cast<u32>(c.count)) << c.name;
            for (u32 i = 0; i < e->outputCount; ++i) {
                const float z = e->positions[4 * i + 2];
                EXPECT_GE(z, 2.0f) << c.name;
                EXPECT_NEAR(e->projectedPoints[2 * i], e->positions[4 * i] * 100 / z + 32, 1e-3);
            }
        }
    }
}

TEST(GeometryStages, PlanePolygonsByHorizon) {
    struct Case {
        const char* name;
        float nx, ny, nz, d;
        bool kept;
        float corners[8];  // expected points; NaN: not checked
    };
    constexpr float L = 0, T = 0, R = 63, B = 47;
    // The projection's centre row is row 0, so a level plane's horizon
    // lies on the top row.
    const Case cases[] = {
        {"level, seen above: horizon edge kept (strict)",
         0,
         1,
         0,
         1,
         true,
         {L, T, R, T, R, 0, L, 0}},
        {"level, seen below: the whole rectangle", 0, 1, 0, -1, true, {L, T, R, T, R, B, L, B}},
        {"face on, d and nz opposite", 0, 0, 1, -5, true, {L, T, R, T, R, B, L, B}},
        {"face on, same signs", 0, 0, 1, 5, false, {}},
        {"vertical, left of x = 32 + 100 x 0.2", 1, 0, -0.2f, 1, true, {L, T, 52, T, 52, B, L, B}},
        {"vertical, right part", 1, 0, -0.2f, -1, true, {52, T, R, T, R, B, 52, B}},
        {"vertical, off the right", 1, 0, -0.4f, -1, false, {}},
    };
    for (bool sse : {false, true}) {
        PolygonStage stage(sse, 64, 48, {32.0f, 0.0f, 100.0f});
        for (const Case& c : cases) {
            E3DRenderEntry entry{};
            entry.kind = kE3DPrimitivePlane;
            const float plane[4] = {c.nx, c.ny, c.nz, c.d};
            std::memcpy(entry.plane, plane, sizeof(plane));
            E3DRenderEntry* e = stage->entries.ProjectEntry(stage.Get(), stage.Heap(), &entry);
            ASSERT_EQ(e != nullptr, c.kept) << c.name;
            if (e == nullptr)
                continue;
            ASSERT_EQ(e->outputCount, 4u);
            for (int k = 0; k < 8; ++k)
                EXPECT_FLOAT_EQ(e->projectedPoints[k], c.corners[k]) << c.name << " " << k;
            EXPECT_EQ(e->colourPairs[0], 0xFFFFFFu);
        }
    }
}

TEST(GeometryStages, BoundsOfEntries) {
    for (bool sse : {false, true}) {
        PolygonStage stage(sse);
        ZGLRect r{};
        ASSERT_EQ(stage->entries.GetEntriesBounds(stage.Get(), &r, nullptr, 0), 0);
        EXPECT_EQ(r.left, 63 - 2);
        EXPECT_EQ(r.top, 47 - 2);
        EXPECT_EQ(r.right, 0 + 2);
        EXPECT_EQ(r.bottom, 0 + 2);
        // A sprite left of and above the origin, and a polygon.
        E3DRenderEntry sprite{};
        sprite.kind = kE3DPrimitiveSprite;
        sprite.block1.sprite.projectedX = -10.25f;
        sprite.block1.sprite.projectedY = -3.0f;
        sprite.block2.sprite[0] = 4;
        sprite.block2.sprite[1] = 2;
        sprite.block2.sprite[2] = 0.5f;
        sprite.block2.sprite[3] = 1;
        float points[6] = {5, 6, 70, 8, 9, 50};
        E3DRenderEntry polygon{};
        polygon.outputCount = 3;
        polygon.projectedPoints = points;
        E3DRenderEntry* list[] = {&sprite, &polygon};
        ASSERT_EQ(stage->entries.GetEntriesBounds(stage.Get(), &r, list, 2), 0);
        EXPECT_EQ(r.left, -14);  // -12.25 - 2 rounds to -14
        EXPECT_EQ(r.top, -7);
        EXPECT_EQ(r.right, 72);
        EXPECT_EQ(r.bottom, 52);
    }
}

// One vertex at (0, 0, 10) facing the eye, a white vertex pair.
u32 LightOne(PolygonStage& stage, const E3DSurfaceMaterial& m, u32 multiplier = 0xFFFFFFFFu,
             u32 additive = 0, float z = 10) {
    const float normal[4] = {0, 0, -1, 0}, position[4] = {0, 0, z, 0};
    u32 pair[2] = {multiplier, additive};
    EXPECT_EQ(stage->entries.LightVertices(stage.Get(), &m, normal, position, pair, 1), 0);
    return pair[0];
}

TEST(GeometryStages, DirectionalAndPointLights) {
    for (bool sse : {false, true}) {
        PolygonStage stage(sse);
        E3DSurfaceMaterial m = LitMaterial();
        // A white light travelling away from the eye: fully facing.
        E3DLightEntry light{};
        light.type = kE3DLightDirectional;
        light.colour[0] = light.colour[1] = light.colour[2] = 255;
        light.value = 1;
        light.vector[2] = 1;
        ASSERT_EQ(stage->entries.SetLightEntries(stage.Get(), nullptr, 1, &light), 0);
        // lit 255: multiplier 255 x 255 >> 8 = 254; the fourth byte is the
        // x87 form's untouched 0xFF and the SSE form's unlit 0.
        EXPECT_EQ(LightOne(stage, m), sse ? 0x00FEFEFEu : 0xFFFEFEFEu);
        // From behind: not lit (ambient 0).
        light.vector[2] = -1;
        ASSERT_EQ(stage->entries.SetLightEntries(stage.Get(), nullptr, 1, &light), 0);
        m.flags |= 0x10000;  // one-sided
        EXPECT_EQ(LightOne(stage, m) & 0xFFFFFF, 0u);
        // A point light at the eye whose range equals the distance.
        E3DLightEntry point{};
        point.type = kE3DLightPoint;
        point.colour[0] = point.colour[1] = point.colour[2] = 255;
        point.value = 10;
        ASSERT_EQ(stage->entries.SetLightEntries(stage.Get(), nullptr, 1, &point), 0);
        EXPECT_EQ(LightOne(stage, m) & 0xFFFFFF, 0xFEFEFEu);
        // A normal too long for a float's square (or not finite) lights
        // nothing rather than overflowing.
        for (float huge : {1e38f, INFINITY, NAN}) {
            const float normal[4] = {0, 0, huge, 0}, position[4] = {0, 0, 10, 0};
            u32 pair[2] = {0xFFFFFFFFu, 0};
            ASSERT_EQ(stage->entries.LightVertices(stage.Get(), &m, normal, position, pair, 1), 0);
            EXPECT_EQ(pair[0] & 0xFFFFFF, 0u) << huge;  // away, or no normal at all
        }
        // An unlit material leaves the pair.
        E3DSurfaceMaterial unlit = m;
        unlit.flags = 0x10000;
        EXPECT_EQ(LightOne(stage, unlit, 0x12345678u), 0x12345678u);
    }
}

// A shadow map of float depths in front of a vertex: the SSE form skips the
// light where the map is nearer than the vertex, the x87 form has no
// shadows.
TEST(GeometryStages, ShadowMapsHideDirectionalLights) {
    struct Case {
        float depth;
        float x;  // the vertex's x: -20 lands left of the map
        bool sse;
        bool lit;
    };
    const Case cases[] = {{5, 0.5f, true, false},
                          {20, 0.5f, true, true},
                          {5, -20, true, true},
                          {5, 0.5f, false, true}};
    for (const Case& c : cases) {
        PolygonStage stage(c.sse);
        const E3DSurfaceMaterial m = LitMaterial();
        float depths[4] = {c.depth, c.depth, c.depth, c.depth};
        E3DImageDescriptor map{};
        map.size = kE3DTextureSize;
        map.pixels = reinterpret_cast<u8*>(depths);
        map.width = map.height = 2;
        map.depth = 32;
        map.pitch = 8;
        // Origin at the eye, axis and light along +z, image plane at z = 1.
        E3DProjectedTexture projector{};
        const float vectors[5][4] = {
            {0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}};
        std::memcpy(projector.vectors, vectors, sizeof(vectors));
        projector.texture = &map;
        E3DLightEntry light{};
        light.type = kE3DLightDirectional | kE3DLightProjected;
        light.colour[0] = light.colour[1] = light.colour[2] = 255;
        light.value = 1;
        light.vector[2] = 1;
        light.extra = &projector;
        ASSERT_EQ(stage->entries.SetLightEntries(stage.Get(), nullptr, 1, &light), 0);
        const float normal[4] = {0, 0, -1, 0}, position[4] = {c.x, 0.5f, 10, 0};
        u32 pair[2] = {0xFFFFFFFFu, 0};
        ASSERT_EQ(stage->entries.LightVertices(stage.Get(), &m, normal, position, pair, 1), 0);
        EXPECT_EQ(pair[0] & 0xFFFFFF, c.lit ? 0xFEFEFEu : 0u)
            << c.depth << " " << c.x << " " << c.sse;
    }
}

TEST(GeometryStages, FogAndFade) {
    for (bool sse : {false, true}) {
        PolygonStage stage(sse);
        E3DSurfaceMaterial m = LitMaterial();
        m.ambient = 256;  // lit 256 without lights
        E3DLightEntry fog{};
        fog.type = kE3DLightFog;
        fog.colour[0] = 10;  // R
        fog.colour[1] = 20;
        fog.colour[2] = 30;
        fog.value = 10;  // 256 / 10 per unit
        fog.start = 0;
        ASSERT_EQ(stage->entries.SetLightEntries(stage.Get(), nullptr, 1, &fog), 0);
        const float normal[4] = {0, 0, -1, 0}, position[4] = {0, 0, 10, 0};
        u32 pair[2] = {0xFFFFFFFFu, 0};
        ASSERT_EQ(stage->entries.LightVertices(stage.Get(), &m, normal, position, pair, 1), 0);
        EXPECT_EQ(pair[0] & 0xFFFFFF, 0u);
        EXPECT_EQ(pair[1] & 0xFFFFFF, 0x0A141Eu);  // B 30, G 20, R 10
        // A fog length of 0: beyond the start everything is fog, at the
        // start (0 x infinity) nothing is.
        fog.value = 0;
        fog.start = 10;
        ASSERT_EQ(stage->entries.SetLightEntries(stage.Get(), nullptr, 1, &fog), 0);
        const float at[4] = {0, 0, 10, 0}, beyond[4] = {0, 0, 11, 0};
        u32 pairs[4] = {0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0};
        ASSERT_EQ(stage->entries.LightVertices(stage.Get(), &m, normal, at, pairs, 1), 0);
        ASSERT_EQ(stage->entries.LightVertices(stage.Get(), &m, normal, beyond, pairs + 2, 1), 0);
        EXPECT_EQ(pairs[0] & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_EQ(pairs[3] & 0xFFFFFF, 0x0A141Eu);
        // A fade of 256 or more to clear: multiplier 256 (255), additive 0;
        // the x87 form then moves the multiplier's overflow (1) into the
        // additive colour.
        ASSERT_EQ(stage->entries.SetLightEntries(stage.Get(), nullptr, 0, nullptr), 0);
        m.transparency = 300;
        u32 faded[2] = {0x10203040u, 0x50505050u};
        ASSERT_EQ(stage->entries.LightVertices(stage.Get(), &m, normal, position, faded, 1), 0);
        EXPECT_EQ(faded[0] & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_EQ(faded[1] & 0xFFFFFF, sse ? 0u : 0x010101u);
        // The x87 form never touches the fourth bytes.
        if (!sse) {
            EXPECT_EQ(faded[0] >> 24, 0x10u);
            EXPECT_EQ(faded[1] >> 24, 0x50u);
        }
    }
}

// Spot lights: the point light's falloff held to at most its range's
// light, times the cone's share (0 on the cone, rising over the soft edge).
// A white light at the eye, the vertex facing it; lit 255 gives the
// multiplier 255 x 255 >> 8 = 254.
TEST(GeometryStages, SpotLightsLightOnlyTheirCone) {
    struct Case {
        const char* name;
        u32 type;
        float range;
        float axisZ;
        float angle;
        float gradation;
        float x, z;    // the vertex, 10 from the eye
        u32 mul, add;  // B, G, R of the pair; x87 where the forms differ
        u32 addX87;
    };
    const Case cases[] = {
        {"point", kE3DLightPoint, 10, 1, 0, 0, 0, 10, 0xFEFEFE, 0, 0},
        {"spot on its axis", kE3DLightSpot, 10, 1, 0.5f, 0, 0, 10, 0xFEFEFE, 0, 0},
        // Share (1 - 0.5) / 1: p = 32768, I = 512, lit 127, multiplier 126.
        {"spot on its soft edge", kE3DLightSpot, 10, 1, 0.5f, 1, 0, 10, 0x7E7E7E, 0, 0},
        {"spot exactly at its cone", kE3DLightSpot, 10, 1, 0.8f, 0, 6, 8, 0, 0, 0},
        // p = 256 x 0.8 x 256 = 52429: I = 819, lit 203, multiplier 202.
        {"point beside the axis", kE3DLightPoint, 10, 1, 0.8f, 0, 6, 8, 0xCACACA, 0, 0},
        {"spot pointing away", kE3DLightSpot, 10, -1, 0.5f, 0, 0, 10, 0, 0, 0},
        // Range 20 at 10: the point's lit 510 overflows into the additive
        // colour (SSE: 510 - 256; x87: the multiplier 508 less 255); the
        // spot takes no more than its range's light.
        {"point beyond its range", kE3DLightPoint, 20, 1, 0, 0, 0, 10, 0xFFFFFF, 0xFEFEFE,
         0xFDFDFD},
        {"spot beyond its range", kE3DLightSpot, 20, 1, 0.5f, 0, 0, 10, 0xFEFEFE, 0, 0},
    };
    for (bool sse : {false, true}) {
        PolygonStage stage(sse);
        const E3DSurfaceMaterial m = LitMaterial();
        for (const Case& c : cases) {
            E3DLightEntry light{};
            light.type = c.type;
            light.colour[0] = light.colour[1] = light.colour[2] = 255;
            light.value = c.range;
            light.axis[2] = c.axisZ;
            light.angle = c.angle;
            light.gradation = c.gradation;
            ASSERT_EQ(stage->entries.SetLightEntries(stage.Get(), nullptr, 1, &light), 0);
            const float normal[4] = {0, 0, -1, 0}, position[4] = {c.x, 0, c.z, 0};
            u32 pair[2] = {0xFFFFFFFFu, 0};
            ASSERT_EQ(stage->entries.LightVertices(stage.Get(), &m, normal, position, pair, 1), 0);
            EXPECT_EQ(pair[0] & 0xFFFFFF, c.mul) << c.name << " " << sse;
            EXPECT_EQ(pair[1] & 0xFFFFFF, sse ? c.add : c.addX87) << c.name << " " << sse;
        }
    }
}

// Tint lights blend the lit colours toward their colour by factor x a, a
// the cosine between their axis and the way to the vertex, or the vertex's
// depth for a light behind the eye: the multiplier x (256 - L) >> 8, the
// additive colour (x (256 - L) >> 8) + (colour x L >> 8), L = round(256 f);
// from f = 1 the multiplier is 0 and the additive colour the light's.
TEST(GeometryStages, TintLightsBlendTowardTheirColour) {
    struct Case {
        const char* name;
        float z;           // the light's position on the axis
        float axisZ;       //
        float brightness;  // factor = 1 / brightness
        u32 materialFlags;
        u32 mul, add;  // B, G, R
    };
    // Lit 256 keeps the vertex pair: multiplier C0 80 40, additive 40 20 10
    // (R, G, B); the light's colour is 40 80 C0.
    const Case cases[] = {
        // Behind the eye: a = depth 10, f = 10 / 20, L = 128.
        {"behind the eye, halfway", -1, 1, 20, 0, 0x604020, 0x405068},
        {"behind the eye, all the way", -1, 1, 5, 0, 0, 0x4080C0},
        // In front of the eye: a = 1, f = 1 / 2.
        {"in front, halfway", 5, 1, 2, 0, 0x604020, 0x405068},
        {"the vertex behind the light", 20, 1, 2, 0, 0xC08040, 0x402010},
        {"a material without tints", -1, 1, 20, 0x10000000, 0xC08040, 0x402010},
    };
    for (bool sse : {false, true}) {
        PolygonStage stage(sse);
        for (const Case& c : cases) {
            E3DSurfaceMaterial m = LitMaterial();
            m.ambient = 256;
            m.flags |= c.materialFlags;
            E3DLightEntry light{};
            light.type = kE3DLightTint;
            light.colour[0] = 0x40;  // R
            light.colour[1] = 0x80;
            light.colour[2] = 0xC0;
            light.value = c.brightness;
            light.vector[2] = c.z;
            light.axis[2] = c.axisZ;
            ASSERT_EQ(stage->entries.SetLightEntries(stage.Get(), nullptr, 1, &light), 0);
            const float normal[4] = {0, 0, -1, 0}, position[4] = {0, 0, 10, 0};
            u32 pair[2] = {0x00C08040u, 0x00402010u};
            ASSERT_EQ(stage->entries.LightVertices(stage.Get(), &m, normal, position, pair, 1), 0);
            EXPECT_EQ(pair[0], c.mul) << c.name << " " << sse;
            EXPECT_EQ(pair[1], c.add) << c.name << " " << sse;
        }
    }
}

// Environment mapping: D = V + 2 (V . n) n through the inverse view, x and
// y from -1..1 onto the image's columns and rows (rounded); the additive
// colour becomes E x (M + 1) / 256 + A and the multiplier 0. Flag 0x4000
// reads the device's image (given with the view), 0x2000 the material's;
// the x87 form maps neither.
TEST(GeometryStages, EnvironmentImagesOfTheDeviceAndTheMaterial) {
    // 3 x 3 texels: B = 100 + 50 u, G = 100 + 50 v, R = 250.
    raster_test::PixelImage environmentPixels(3, 3);
    for (i32 v = 0; v < 3; ++v)
        for (i32 u = 0; u < 3; ++u)
            environmentPixels.At(u, v) = 0x00FA0000u | u32(100 + 50 * v) << 8 | u32(100 + 50 * u);
    raster_test::PixelImage materialPixels(1, 1, 0x00404040u);
    E3DTexture environment{}, own{};
    static_cast<E3DImageDescriptor&>(environment) = environmentPixels.descriptor;
    static_cast<E3DImageDescriptor&>(own) = materialPixels.descriptor;

    struct Case {
        const char* name;
        bool sse;
        u32 flags;
        bool deviceImage;
        float x, y, z;  // the vertex; its normal faces the eye
        u32 mul, add;
    };
    // The vertex pair: multiplier 128 (x 129 / 256), additive 10; lit 256.
    // (1, 1): B, G 150 -> 75 + 10, R 250 -> 125 + 10.
    const Case cases[] = {
        {"device image, straight ahead: (1, 1)", true, 0x4001, true, 0, 0, 10, 0, 0x00875555},
        {"device image, right: u 1.6 -> 2", true, 0x4001, true, 6, 0, 8, 0, 0x0087556E},
        {"device image, left: u 0.4 -> 0", true, 0x4001, true, -6, 0, 8, 0, 0x0087553C},
        {"device image, above: v 0", true, 0x4001, true, 0, -6, 8, 0, 0x00873C55},
        {"no device image: unmapped", true, 0x4001, false, 0, 0, 10, 0x00808080, 0x000A0A0A},
        // 64 x 129 >> 8 = 32, + 10.
        {"material image", true, 0x2001, true, 0, 0, 10, 0, 0x002A2A2A},
        {"both: the device's first", true, 0x6001, true, 0, 0, 10, 0, 0x00875555},
        {"the material's without a device image", true, 0x6001, false, 0, 0, 10, 0, 0x002A2A2A},
        {"x87: none", false, 0x6001, true, 0, 0, 10, 0x80808080, 0x0A0A0A0A},
    };
    for (const Case& c : cases) {
        PolygonStage stage(c.sse);
        ASSERT_EQ(stage->entries.SetLightEntries(stage.Get(), nullptr, 0, nullptr), 0);
        const E3DMatrix identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
        const E3DViewExtra extra = {c.deviceImage ? &environment : nullptr, {}};
        ASSERT_EQ(stage->entries.SetView(stage.Get(), &identity, &extra), 0);
        E3DSurfaceMaterial m = LitMaterial();
        m.flags = c.flags;
        m.ambient = 256;
        m.mainTexture = &own;
        const float normal[4] = {0, 0, -1, 0}, position[4] = {c.x, c.y, c.z, 0};
        u32 pair[2] = {0x80808080u, 0x0A0A0A0Au};
        ASSERT_EQ(stage->entries.LightVertices(stage.Get(), &m, normal, position, pair, 1), 0);
        EXPECT_EQ(pair[0], c.mul) << c.name;
        EXPECT_EQ(pair[1], c.add) << c.name;
    }
}

TEST(GeometryStages, ModulationOfALitEntry) {
    for (bool sse : {false, true}) {
        PolygonStage stage(sse);
        u32 pairs[4] = {0x80808080u, 0x40404040u, 0x80808080u, 0x40404040u};
        E3DRenderEntry e{};
        e.kind = kE3DPrimitiveTextured;
        e.opacity = 128;
        e.outputCount = 2;
        e.colourPairs = pairs;
        const u32 modulation[2] = {0x7F7F7F7Fu, 0x10101010u};
        ASSERT_EQ(stage->entries.ModulateEntry(stage.Get(), &e, modulation, 128), 0);
        EXPECT_EQ(e.opacity, 192);
        // additive 16 + 64 x 128 / 256 = 48; the textured multiplier 64.
        EXPECT_EQ(pairs[1], sse ? 0x30303030u : 0x40303030u);
        EXPECT_EQ(pairs[0], sse ? 0x40404040u : 0x80808080u);
        e.opacity = 300;
        ASSERT_EQ(stage->entries.ModulateEntry(stage.Get(), &e, nullptr, 0), 0);
        EXPECT_EQ(e.opacity, 256);
    }
}

}  // namespace
