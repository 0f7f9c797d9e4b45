// The shading core: the unlit path, ambient, diffuse and highlight levels,
// light sides, fog and transparency, opaque and coloured shadows with the
// origin rules, refraction misses, and two facing mirrors whose result
// shows how deep the recursion went.
#include "raster/raytrace/ray_shade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "raster/raytrace/ray_query.h"
#include "raster/tests/support/ray_mesh.h"

namespace {

using nbx_test::Facing;
using nbx_test::Point;
using nbx_test::RayMesh;

struct Pair {
    u32 factor;
    u32 colour;
    bool operator==(const Pair&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Pair& p) {
    return out << std::hex << "(" << p.factor << ", " << p.colour << ")";
}

// A device with lights and object sets, and one surface to shade.
class Scene {
public:
    Scene() : device_(std::make_unique<E3DPolygonDevice>()) {
        device_->materialMask = ~u32{0};
        for (int c = 0; c < 4; ++c)
            device_->ambientWeight[c] = 256;
        device_->rayMaxDistance = 10;
        device_->rayInverseDistance = 0.1f;
        device_->raySecondaryDistance = 100;
        surface.flags = 1;
        surface.diffusion = 256;
    }

    E3DPolygonDevice& device() { return *device_; }

    // A directional light travelling along the unit vector (x, y, z).
    void AddDirectional(float x, float y, float z, i16 grey = 255) {
        E3DDirectionalLight light{};
        const float travel[3] = {x, y, z};
        for (int i = 0; i < 3; ++i) {
            light.direction[i] = static_cast<i16>(std::lround(travel[i] * 256));
            light.directionF[i] = travel[i] * 256;
            light.colour[i] = grey;
        }
        directionals_.push_back(light);
        device_->directionalLights = directionals_.data();
        device_->directionalCount = static_cast<u32>(directionals_.size());
    }
    void AddPoint(float x, float y, float z, float intensity, u16 grey = 255) {
        points_.push_back(E3DPointLight{{x, y, z}, intensity, {grey, grey, grey}, 0});
        device_->pointLights = points_.data();
        device_->pointCount = static_cast<u32>(points_.size());
    }
    // A spot light at (x, y, z) pointing along +z or -z.
    void AddSpot(float x, float y, float z, float range, float axisZ, float angle,
                 float gradation) {
        E3DSpotLight light{};
        light.point = E3DPointLight{{x, y, z}, range, {255, 255, 255}, 0};
        light.axis[2] = axisZ;
        light.angle = angle;
        light.gradation = gradation;
        spots_.push_back(light);
        device_->spotLights = spots_.data();
        device_->spotCount = static_cast<u32>(spots_.size());
    }
    // A tint light at (0, 0, z) pointing along +z: R C0, G A0, B 80.
    void AddTint(float z, float factor) {
        E3DTintLight light{};
        light.position[2] = z;
        light.axis[2] = 1;
        light.factor = factor;
        const u16 colour[3] = {0xC0, 0xA0, 0x80};
        std::memcpy(light.colour, colour, sizeof colour);
        tints_.push_back(light);
        device_->tintLights = tints_.data();
        device_->tintCount = static_cast<u32>(tints_.size());
    }
    void SetShadowCasters(std::vector<E3DMeshRecord*> meshes) {
        shadowPackets_ = Packets(meshes);
        shadowList_ = List(shadowPackets_);
        device_->shadowSetList = shadowList_.data();
        device_->shadowSetListCount = static_cast<u32>(shadowList_.size());
    }
    void SetScene(std::vector<E3DMeshRecord*> meshes) {
        scenePackets_ = Packets(meshes);
        sceneList_ = List(scenePackets_);
        device_->sceneSetList = sceneList_.data();
        device_->sceneSetListCount = static_cast<u32>(sceneList_.size());
    }

    // Shades one sample seen from the origin; the face normal is the normal.
    Pair Shade(Pair in, Point normal, Point position, u32 depth, const u32* texel = nullptr,
               E3DMeshRecord* origin = nullptr, u32 originTriangle = 0) {
        E3DShadeView view{};
        std::memcpy(view.faceNormal, normal.data(), sizeof view.faceNormal);
        view.originObject = origin;
        view.originTriangle = originTriangle;
        u32 pair[2] = {in.factor, in.colour};
        EXPECT_EQ(e3dShadeSamples(device_.get(), &surface, normal.data(), position.data(), pair,
                                  texel, 1, &view, depth),
                  0);
        return Pair{pair[0], pair[1]};
    }

    E3DSurfaceAttribute surface{};

private:
    static std::vector<E3DSpherePacket> Packets(const std::vector<E3DMeshRecord*>& meshes) {
        std::vector<E3DSpherePacket> packets((meshes.size() + 3) / 4);
        e3dFillSpherePackets(packets.data(), meshes.data(), static_cast<u32>(meshes.size()));
        return packets;
    }
    static std::vector<const E3DSpherePacket*> List(const std::vector<E3DSpherePacket>& packets) {
        std::vector<const E3DSpherePacket*> list;
        for (const E3DSpherePacket& p : packets)
            list.push_back(&p);
        return list;
    }

    std::unique_ptr<E3DPolygonDevice> device_;
    std::vector<E3DDirectionalLight> directionals_;
    std::vector<E3DPointLight> points_;
    std::vector<E3DSpotLight> spots_;
    std::vector<E3DTintLight> tints_;
    std::vector<E3DSpherePacket> shadowPackets_, scenePackets_;
    std::vector<const E3DSpherePacket*> shadowList_, sceneList_;
};

// The sample most tests shade: on the plane z = 5, facing the eye.
constexpr Point kFacing = {0, 0, -1, 0};
constexpr Point kAt = {0, 0, 5, 1};

TEST(RayShadeUnlit, PairsKeptOrBlendedWithTheTexel) {
    Scene scene;
    scene.surface.flags = 0x1000;
    const u32 texel = 0xFF402010;
    const Pair in{0x00000010, 0x00808080};
    // Colour: c x 255 / 256 + (f + 1) x t / 256 per byte, factor 255 - alpha.
    const auto model = [&](int c) {
        const int f = (in.factor >> (8 * c)) & 255, t = (texel >> (8 * c)) & 255;
        const int col = (in.colour >> (8 * c)) & 255;
        return std::min(255, ((col * 2 * (255 * 128)) >> 16) + (((f + 1) * 2 * (t * 128)) >> 16));
    };
    u32 colour = 0;
    for (int c = 0; c < 4; ++c)
        colour |= static_cast<u32>(model(c)) << (8 * c);
    EXPECT_EQ(scene.Shade(in, kFacing, kAt, 3, &texel), (Pair{0, colour}));
    EXPECT_EQ(scene.Shade(in, kFacing, kAt, 3), in);
    scene.surface.flags = 0;
    EXPECT_EQ(scene.Shade(in, kFacing, kAt, 3, &texel), in);
}

// One lit sample per case: the case sets the scene up, then the result.
TEST(RayShadeLit, LevelsSidesFogAndTransparency) {
    struct Case {
        const char* name;
        std::function<void(Scene&)> setUp;
        Pair in;
        Point normal;
        Pair out;
    } cases[] = {
        {"ambient 1.0 passes the colour",
         [](Scene& s) { s.surface.ambient = 256; },
         {0, 0x40302010},
         kFacing,
         {0, 0x40302010}},
        {"ambient scale 0 in alpha",
         [](Scene& s) {
             s.surface.ambient = 256;
             s.device().ambientWeight[3] = 0;
         },
         {0, 0x40302010},
         kFacing,
         {0, 0x00302010}},
        // 4096 x 255 >> 10 = 4080; the level above 256 goes to the colour.
        {"diffusion 4096 white light head on",
         [](Scene& s) {
             s.surface.diffusion = 4096;
             s.AddDirectional(0, 0, 1);
         },
         {0x01010101, 0},
         kFacing,
         {(128 * 2 * 4080 >> 16) * 0x010101u, 0x00FFFFFF}},
        {"light from behind a two-sided face",
         [](Scene& s) { s.AddDirectional(0, 0, -1); },
         {0xFFFFFFFF, 0},
         kFacing,
         {0, 0}},
        // Normal away from the eye: the viewer sees the back, lit by a point
        // light on that side (I = 1024, level 255).
        {"point light on the seen back side",
         [](Scene& s) { s.AddPoint(0, 0, 2, 3); },
         {0x00FFFFFF, 0},
         {0, 0, 1, 0},
         {0x00FEFEFE, 0}},
        // A spot takes no more than its range's light, and its cone's share.
        {"spot light on the seen back side, nearer than its range",
         [](Scene& s) { s.AddSpot(0, 0, 2, 6, 1, 0.5f, 0); },
         {0x00FFFFFF, 0},
         {0, 0, 1, 0},
         {0x00FEFEFE, 0}},
        // Share 0.5: I = 512, level 127, factor 255 x 127 / 128 -> 126.
        {"spot light, half its soft edge",
         [](Scene& s) { s.AddSpot(0, 0, 2, 3, 1, 0.5f, 1); },
         {0x00FFFFFF, 0},
         {0, 0, 1, 0},
         {0x007E7E7E, 0}},
        {"spot light pointing away",
         [](Scene& s) { s.AddSpot(0, 0, 2, 3, -1, 0.5f, 0); },
         {0x00FFFFFF, 0},
         {0, 0, 1, 0},
         {0, 0}},
        {"one-sided: the back is not lit",
         [](Scene& s) {
             s.AddPoint(0, 0, 2, 3);
             s.surface.flags |= 0x10000;
         },
         {0x00FFFFFF, 0},
         {0, 0, 1, 0},
         {0, 0}},
        // Specular 64, size 0, at the mirror direction: h = 4096, adds 63.
        {"highlight at the mirror direction",
         [](Scene& s) {
             s.surface.diffusion = 0;
             s.surface.specular = 64;
             s.AddDirectional(0, 0, 1);
         },
         {0, 0},
         kFacing,
         {0, 0x003F3F3F}},
        {"specular size 256 gives no highlight",
         [](Scene& s) {
             s.surface.diffusion = 0;
             s.surface.specular = 4096;
             s.surface.specularSize = 300;
             s.AddDirectional(0, 0, 1);
         },
         {0, 0},
         kFacing,
         {0, 0}},
        {"fog not reached",
         [](Scene& s) {
             s.surface.ambient = 256;
             s.device().fogFactor = 25.6f;
             s.device().fogStart = 5;
         },
         {0xFFFFFFFF, 0x40302010},
         kFacing,
         {0xFFFFFFFF, 0x40302010}},
        {"fog halfway",
         [](Scene& s) {
             s.surface.ambient = 256;
             s.device().fogFactor = 25.6f;              // f = 128 at depth 5
             const u16 fog[4] = {0xC0, 0xA0, 0x80, 0};  // R, G, B, fourth
             std::memcpy(s.device().fogColour, fog, sizeof fog);
         },
         {0xFFFFFFFF, 0x40302010},
         kFacing,
         {0x7F7F7F7F, 0x20786048}},
        {"fog full",
         [](Scene& s) {
             s.surface.ambient = 256;
             s.device().fogFactor = 256;
             const u16 fog[4] = {0xC0, 0xA0, 0x80, 7};
             std::memcpy(s.device().fogColour, fog, sizeof fog);
         },
         {0xFFFFFFFF, 0x40302010},
         kFacing,
         {0, 0x07C0A080}},
        // A tint light behind the eye: a = the depth 5, f = 5 / 10, L = 128;
        // the colour's fourth byte stays.
        {"tint halfway",
         [](Scene& s) {
             s.surface.ambient = 256;
             s.AddTint(-1, 0.1f);
         },
         {0xFFFFFFFF, 0x40302010},
         kFacing,
         {0x7F7F7F7F, 0x40786048}},
        {"tint all the way",
         [](Scene& s) {
             s.surface.ambient = 256;
             s.AddTint(-1, 0.5f);
         },
         {0xFFFFFFFF, 0x40302010},
         kFacing,
         {0, 0x00C0A080}},
        {"no tint on a material without tints",
         [](Scene& s) {
             s.surface.ambient = 256;
             s.surface.flags |= 0x10000000;
             s.AddTint(-1, 0.5f);
         },
         {0xFFFFFFFF, 0x40302010},
         kFacing,
         {0xFFFFFFFF, 0x40302010}},
        {"transparency 256 untextured",
         [](Scene& s) {
             s.surface.ambient = 256;
             s.surface.transparency = 256;
         },
         {0x10101010, 0x40302010},
         kFacing,
         {0xFFFFFFFF, 0}},
        {"deepness 256 head on",
         [](Scene& s) {
             s.surface.ambient = 256;
             s.surface.angularTransparency = 256;
         },
         {0x10101010, 0x40302010},
         kFacing,
         {0xFFFFFFFF, 0}},
        {"transparency 128 halves",
         [](Scene& s) {
             s.surface.ambient = 256;
             s.surface.transparency = 128;
         },
         {0, 0x40806020},
         kFacing,
         {0xFF808080, 0x00403010}},
    };
    for (const Case& c : cases) {
        Scene scene;
        c.setUp(scene);
        EXPECT_EQ(scene.Shade(c.in, c.normal, kAt, 3), c.out) << c.name;
    }
}

TEST(RayShadeLit, DegenerateSamplesKeepTheirPairsAndSpareTheOthers) {
    Scene scene;
    scene.surface.ambient = 256;
    const float normals[12] = {0, 0, 0, 0, 0, 0, -1, 0, 0, 0, -1, 0};
    const float positions[12] = {0, 0, 5, 1, 0, 0, 5, 1, 0, 0, 0, 1};
    u32 pairs[6] = {1, 2, 0, 0x00302010, 3, 4};
    E3DShadeView view{};
    e3dShadeSamples(&scene.device(), &scene.surface, normals, positions, pairs, nullptr, 3, &view,
                    2);
    const u32 expected[6] = {1, 2, 0, 0x00302010, 3, 4};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pairs[i], expected[i]) << i;
}

// An occluder at z = 3 between the sample at z = 5 and a light from -z.
TEST(RayShadeShadows, OpaqueAndColouredShadowsAndTheOriginRules) {
    // The own mesh: triangle 0 under the sample, triangle 1 at z = 3.
    RayMesh own(
        {{-1, -1, 5, 1}, {1, -1, 5, 1}, {0, 1, 5, 1}, {-1, -1, 3, 1}, {1, -1, 3, 1}, {0, 1, 3, 1}},
        {{0, 1, 2}, {3, 4, 5}});
    E3DSurfaceAttribute glass{};
    glass.flags = 1;
    glass.transparency = 256;
    own.record()->material = &glass;
    const u32 pairs[12] = {};
    own.record()->colourPairs = const_cast<u32*>(pairs);
    const float epsilon = 5.0f / 1024;  // the shadow ray leaves the surface by |z| / 1024
    const float h = 2 - epsilon;
    // I = 1024 (diffusion 1.0 head on); the level from Id, then the factor of
    // an input factor 255 = level x 255 / 256.
    const auto factor = [](i32 id) {
        const i32 level = (255 * id) >> 10;
        return static_cast<u32>((255 * 128 * (2 * level)) >> 16) * 0x010101u;
    };
    const i32 opaqueId = static_cast<i32>(std::nearbyint(0.1f * h * 1024));
    const i32 colouredF = static_cast<i32>(std::nearbyint(16384 * 0.1f * h));
    struct Case {
        const char* name;
        u32 rayFlags, surfaceFlags, depth;
        u32 factor;
    } cases[] = {
        {"opaque", 0, 1, 3, factor(opaqueId)},
        {"depth 0 casts no shadow rays", 0, 1, 0, factor(1024)},
        {"the own mesh casts no shadow", 0, 0x2000001, 3, factor(1024)},
        {"coloured through clear glass", 2, 1, 3, factor((1024 * 4 * 16383) >> 16)},
    };
    for (const Case& c : cases) {
        Scene scene;
        scene.AddDirectional(0, 0, 1);
        scene.SetShadowCasters({own.record()});
        scene.device().rayFlags = c.rayFlags;
        scene.surface.flags = c.surfaceFlags;
        EXPECT_EQ(scene.Shade({0x00FFFFFF, 0}, kFacing, kAt, c.depth, nullptr, own.record(), 0),
                  (Pair{c.factor, 0}))
            << c.name;
    }
    // Opaque glass (factor colour 0) in coloured shadows: F = 16384 x h / 10.
    glass.transparency = 0;
    Scene scene;
    scene.AddDirectional(0, 0, 1);
    scene.SetShadowCasters({own.record()});
    scene.device().rayFlags = 2;
    EXPECT_EQ(scene.Shade({0x00FFFFFF, 0}, kFacing, kAt, 3, nullptr, own.record(), 0),
              (Pair{factor((1024 * 4 * colouredF) >> 16), 0}));
}

TEST(RayShadeSecondary, RefractionMissClearsTheFactorAndKeepsTheColour) {
    struct Case {
        u32 flags, depth;
        Pair out;
    } cases[] = {
        {0x41, 1, {0, 0x00302010}},
        {0x41, 0, {0xFFFFFFFF, 0x00302010}},
        {0x01, 1, {0xFFFFFFFF, 0x00302010}},
    };
    for (const Case& c : cases) {
        Scene scene;
        scene.surface.ambient = 256;
        scene.surface.refractionIndex = 1;
        scene.surface.flags = c.flags;
        EXPECT_EQ(scene.Shade({0xFFFFFFFF, 0x00302010}, kFacing, kAt, c.depth), c.out)
            << std::hex << c.flags << " " << c.depth;
    }
}

// Straight through glass of index 1 to a wall at z = 20 lit by the ambient
// level: the wall's colour comes in scaled by the glass's level 255; a
// one-sided wall at z = 15 seen from its back is passed through, a
// two-sided one is what the ray meets.
TEST(RayShadeSecondary, RefractedRaysShadeTheSurfaceTheyMeet) {
    E3DSurfaceAttribute wallSurface{};
    wallSurface.flags = 1;
    wallSurface.ambient = 256;
    const auto wall = [&](float z, u32 colour, u32 flags) {
        auto mesh = std::make_unique<RayMesh>(
            std::vector<Point>{{-50, -50, z, 1}, {50, -50, z, 1}, {0, 50, z, 1}},
            std::vector<nbx_test::Corners>{{0, 1, 2}});
        mesh->record()->material = &wallSurface;
        mesh->record()->colourFlags = flags;
        for (int v = 0; v < 3; ++v)
            mesh->pairs[2 * v + 1] = colour;
        mesh->record()->colourPairs = mesh->pairs;
        return mesh;
    };
    auto back = wall(20, 0x00804000, 1);
    struct Case {
        const char* name;
        u32 frontFlags;
        u32 colour;
    } cases[] = {
        {"no front wall", 0, 0x00AF5F10},
        {"one-sided front wall seen from behind", 0x10001, 0x00AF5F10},
        {"two-sided front wall", 1, 0x00001F00 + 0x00302010},
    };
    for (const Case& c : cases) {
        auto front = wall(15, 0x00002000, c.frontFlags);
        Scene scene;
        scene.surface.ambient = 256;
        scene.surface.refractionIndex = 1;
        scene.surface.flags = 0x41;
        std::vector<E3DMeshRecord*> meshes{back->record()};
        if (c.frontFlags != 0)
            meshes.push_back(front->record());
        scene.SetScene(meshes);
        EXPECT_EQ(scene.Shade({0xFFFFFFFF, 0x00302010}, kFacing, kAt, 2), (Pair{0, c.colour}))
            << c.name;
    }
}

// Mirrors at z = 10 (blue) and z = -10 (green) facing each other: a full
// mirror shows the colour of the last surface the recursion reached, so
// the parity of the depth shows, up to the deepest recursion allowed.
TEST(RayShadeSecondary, FacingMirrorsEndAtTheDepth) {
    E3DSurfaceAttribute mirror{};
    mirror.flags = 0x21;
    mirror.ambient = 256;
    mirror.reflection = 256;
    const auto plane = [](float z) {
        return std::make_unique<RayMesh>(
            std::vector<Point>{{-50, -50, z, 1}, {50, -50, z, 1}, {0, 50, z, 1}},
            std::vector<nbx_test::Corners>{{0, 1, 2}});
    };
    auto blue = plane(10);
    auto green = plane(-10);
    u32 bluePairs[6] = {0, 0xFF, 0, 0xFF, 0, 0xFF};
    u32 greenPairs[6] = {0, 0xFF00, 0, 0xFF00, 0, 0xFF00};
    blue->record()->material = &mirror;
    blue->record()->colourPairs = bluePairs;
    blue->record()->colourFlags = 0x21;
    green->record()->material = &mirror;
    green->record()->colourPairs = greenPairs;
    green->record()->colourFlags = 0x21;
    struct Case {
        u32 depth;
        u32 colour;
    } cases[] = {{0, 0xFF},  {1, 0xFF00}, {2, 0xFF},     {3, 0xFF00},
                 {16, 0xFF}, {17, 0xFF},  {100000, 0xFF}};
    for (const Case& c : cases) {
        Scene scene;
        scene.surface = mirror;
        scene.SetScene({blue->record(), green->record()});
        scene.SetShadowCasters({blue->record(), green->record()});
        scene.AddDirectional(0, 0.6f, 0.8f, 0);  // dark: it only casts shadow rays
        scene.device().rayFlags = 2;
        scene.device().rayExtraHits = 100000;
        const Pair out =
            scene.Shade({0, 0xFF}, kFacing, {0, 0, 10, 1}, c.depth, nullptr, blue->record(), 0);
        EXPECT_EQ(out.colour & 0xFFFFFF, c.colour) << c.depth;
    }
}

TEST(RayShadeSecondary, PolygonSamplesUseTheCurrentTriangleAndTheRayDepth) {
    Scene scene;
    scene.surface.ambient = 256;
    scene.surface.refractionIndex = 1;
    scene.surface.flags = 0x41;
    const float normal[4] = {0, 0, -1, 0};
    const float position[4] = {0, 0, 5, 1};
    for (u32 depth : {0u, 2u}) {
        scene.device().rayDepth = depth;
        u32 pair[2] = {0xFFFFFFFF, 0x00302010};
        EXPECT_EQ(e3dShadePolygonSamples(&scene.device(), &scene.surface, normal, position, pair, 1,
                                         nullptr),
                  0);
        EXPECT_EQ(pair[0], depth == 0 ? 0xFFFFFFFFu : 0u) << depth;
        EXPECT_EQ(pair[1], 0x00302010u);
    }
}

}  // namespace
