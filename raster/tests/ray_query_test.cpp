// The ray queries: sorted insertion, object sets and lists with their lane
// limits, cluster culling of large meshes against a brute-force model,
// origin, excluded and reach rules, culling of sets, and the surface sample
// at a hit (weights, normals, colours, texels).
#include "raster/raytrace/ray_query.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "raster/tests/support/ray_mesh.h"
#include "testing/xorshift_random.h"

namespace {

using nbx_test::Corners;
using nbx_test::Facing;
using nbx_test::Point;
using Mesh = nbx_test::RayMesh;

// Unit length along +z, so a hit's distance equals the z difference between origin and surface.
// The fourth component is 0 because this is a direction; origins carry 1.
constexpr float kForward[4] = {0, 0, 1, 0};

// The triangle field carries the arrival number, which lets the tests tell apart hits at equal
// distance.
E3DHit HitAt(float distance, u32 triangle) {
    return E3DHit{{0, 0, 0}, nullptr, triangle, distance};
}

TEST(RayHitList, SortedInsertionKeepsTheNearestInArrivalOrderOfTies) {
    // With three slots, 5, 2 and 9 settle as 2, 5, 9. The second 2 goes behind the first and
    // pushes out 9, then 1 goes to the front and pushes out 5, leaving arrivals 4, 1 and 3.
    E3DHitListOf<3> list;
    const float arrivals[] = {5, 2, 9, 2, 1};
    for (u32 i = 0; i < 5; ++i)
        e3dInsertHit(&list.list, HitAt(arrivals[i], i));
    ASSERT_EQ(list.list.count, 3u);
    const float distances[] = {1, 2, 2};
    const u32 order[] = {4, 1, 3};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list.hits[i].distance, distances[i]);
        EXPECT_EQ(list.hits[i].triangle, order[i]);
    }

    // A single slot keeps the running minimum: 2 replaces 5, the later 2 is a tie and is dropped,
    // and 1 replaces the first 2.
    E3DHitListOf<1> nearest;
    for (u32 i = 0; i < 5; ++i)
        e3dInsertHit(&nearest.list, HitAt(arrivals[i], i));
    EXPECT_EQ(nearest.list.count, 1u);
    EXPECT_EQ(nearest.hits[0].triangle, 4u);

    // With no slots to fill, the insertion must leave the list as it is.
    E3DHitList none{};
    e3dInsertHit(&none, HitAt(1, 0));
    EXPECT_EQ(none.count, 0u);
}

// Random arrivals against a stable sort of the same hits.
TEST(RayHitList, MatchesAStableSortTruncatedToTheCapacity) {
    nbx_test::Random random(7);
    for (int round = 0; round < 200; ++round) {
        E3DHitListOf<6> list;
        // The capacity varies from 1 to 6 while the storage stays at six slots, so a list may be
        // used below its full size.
        list.list.capacity = 1 + random.Below(6);
        std::vector<E3DHit> all;
        const u32 n = random.Below(12);
        for (u32 i = 0; i < n; ++i) {
            // Only five distinct distances occur among up to eleven hits, so ties are frequent.
            // They are whole numbers, which compare exactly as floats.
            all.push_back(HitAt(static_cast<float>(random.Below(5)), i));
            e3dInsertHit(&list.list, all.back());
        }
        // Equal distances keep their arrival order here, so the front of the sorted hits is what
        // the bounded list should hold. An unstable sort could swap ties and break the comparison
        // by triangle number.
        std::stable_sort(all.begin(), all.end(),
                         [](const E3DHit& a, const E3DHit& b) { return a.distance < b.distance; });
        ASSERT_EQ(list.list.count, std::min<u32>(n, list.list.capacity));
        for (u32 i = 0; i < list.list.count; ++i)
            EXPECT_EQ(list.hits[i].triangle, all[i].triangle);
    }
}

// Meshes one behind the other along +z, in a set and in a list.
TEST(RayObjectSet, LaneLimitsOfSetsAndNullLanesOfLists) {
    std::vector<std::unique_ptr<Mesh>> meshes;
    std::vector<E3DMeshRecord*> records;
    for (int i = 0; i < 8; ++i) {
        // The depth grows with the index, so nearest-first order is also the order of the records.
        meshes.push_back(Facing(0, 0, 2.0f + i));
        records.push_back(meshes.back()->record());
    }
    E3DSpherePacket packets[2];
    e3dFillSpherePackets(packets, records.data(), 8);
    const float origin[4] = {0.1f, 0.1f, 0, 1};
    struct Case {
        // All eight lanes hold meshes on the ray. Counts such as 1, 5 and 7 end inside a packet,
        // where the next lane would add a hit if the object count were ignored.
        u32 objects;
        u32 hits;
    } cases[] = {{0, 0}, {1, 1}, {4, 4}, {5, 5}, {7, 7}, {8, 8}};
    for (const Case& c : cases) {
        E3DHitListOf<10> list;
        list.list.maxDistance = 100;
        // A stale count: the query has to start again from zero by itself, which the case without
        // objects shows.
        list.list.count = 99;
        e3dIntersectObjectSet(packets, c.objects, &list.list, kForward, origin);
        ASSERT_EQ(list.list.count, c.hits) << c.objects;
        for (u32 i = 0; i < c.hits; ++i) {
            EXPECT_EQ(list.hits[i].object, records[i]);
            EXPECT_NEAR(list.hits[i].distance, 2.0f + i, 1e-5f);
            EXPECT_NEAR(list.hits[i].point[2], 2.0f + i, 1e-5f);
        }
    }
    // Five objects in a list: the null lanes of the second packet are skipped.
    E3DSpherePacket five[2];
    e3dFillSpherePackets(five, records.data(), 5);
    const E3DSpherePacket* list[] = {&five[0], &five[1]};
    E3DHitListOf<10> hits;
    hits.list.maxDistance = 100;
    // This form takes a packet count and no object count, so only a null lane can tell it that a
    // mesh is absent.
    e3dIntersectObjectList(list, 2, &hits.list, kForward, origin);
    EXPECT_EQ(hits.list.count, 5u);
    // The list still holds five hits from the previous query, and an empty packet list must clear
    // them too.
    e3dIntersectObjectList(list, 0, &hits.list, kForward, origin);
    EXPECT_EQ(hits.list.count, 0u);
}

TEST(RayObjectSet, OriginExcludedAndReachRules) {
    // Two triangles of one mesh at z = 2 and z = 4, another mesh at z = 3.
    Mesh own(
        {{-1, -1, 2, 1}, {1, -1, 2, 1}, {0, 1, 2, 1}, {-1, -1, 4, 1}, {1, -1, 4, 1}, {0, 1, 4, 1}},
        {{0, 1, 2}, {3, 4, 5}});
    auto other = Facing(0, 0, 3);
    E3DMeshRecord* records[] = {own.record(), other->record()};
    E3DSpherePacket packets[1];
    e3dFillSpherePackets(packets, records, 2);
    // Seen from z = 2, triangle 0 lies at distance 0, the other mesh at 1 and triangle 1 at 2. The
    // cases below follow from these three numbers.
    const float origin[4] = {0.1f, 0.1f, 2, 1};  // on triangle 0
    struct Case {
        const char* name;
        // The minimum binds only the origin object: 2.1 removes its triangle at 2 but leaves the
        // other mesh at 1. The lower limit is inclusive and the upper one exclusive, so a hit at
        // exactly maxDistance is lost.
        float minDistance, maxDistance;
        E3DMeshRecord* excluded;
        std::vector<std::pair<E3DMeshRecord*, u32>> hits;
    } cases[] = {
        {"all", 0, 10, nullptr, {{other->record(), 0}, {own.record(), 1}}},
        {"own nearer than min", 2.1f, 10, nullptr, {{other->record(), 0}}},
        {"own at min", 2.0f, 10, nullptr, {{other->record(), 0}, {own.record(), 1}}},
        {"excluded own", 0, 10, own.record(), {{other->record(), 0}}},
        {"excluded other", 0, 10, other->record(), {{own.record(), 1}}},
        {"reach exactly at the hit", 0, 1.0f, nullptr, {}},
        {"reach just past the hit", 0, 1.0001f, nullptr, {{other->record(), 0}}},
    };
    for (const Case& c : cases) {
        E3DHitListOf<4> list;
        list.list.minDistance = c.minDistance;
        list.list.maxDistance = c.maxDistance;
        list.list.originObject = own.record();
        // Object and triangle together name the one triangle to skip. The rest of the same mesh
        // can still be hit unless excludedObject rules out the whole mesh.
        list.list.originTriangle = 0;
        list.list.excludedObject = c.excluded;
        e3dIntersectObjectSet(packets, 2, &list.list, kForward, origin);
        // A mismatch has to end the test here, because the loop below indexes the expected hits by
        // the list's count.
        ASSERT_EQ(list.list.count, c.hits.size()) << c.name;
        for (u32 i = 0; i < list.list.count; ++i) {
            EXPECT_EQ(list.hits[i].object, c.hits[i].first) << c.name;
            EXPECT_EQ(list.hits[i].triangle, c.hits[i].second) << c.name;
        }
    }
    // Without an origin object the triangle under the origin is hit at 0.
    E3DHitListOf<4> list;
    list.list.maxDistance = 10;
    e3dIntersectObjectSet(packets, 2, &list.list, kForward, origin);
    ASSERT_EQ(list.list.count, 3u);
    EXPECT_EQ(list.hits[0].distance, 0.0f);
}

// A grid of triangles in the plane z = 5 (two per cell), one ray through the
// centroid of each triangle: the nearest hit is that triangle.
TEST(RayMesh, EveryTriangleOfAClusteredMeshIsFound) {
    // The counts lie on both sides of 4 and 128, so grouping that dropped a remainder would lose
    // the last triangles.
    for (u32 count : {1u, 4u, 5u, 127u, 128u, 130u, 260u}) {
        for (bool clusters : {true, false}) {
            std::vector<Point> positions;
            std::vector<Corners> triangles;
            for (u32 i = 0; i < count; ++i) {
                // Sixteen triangles to a row, spaced 2 apart with legs of 1.5. Triangle 17, for
                // example, starts at (2, 2).
                const float x = static_cast<float>(i % 16) * 2;
                const float y = static_cast<float>(i / 16) * 2;
                // Read before the insertion, so triangle i owns vertices 3i to 3i + 2. The rays
                // below rely on this when they take positions[i * 3] as its first corner.
                const u32 base = static_cast<u32>(positions.size());
                positions.insert(positions.end(),
                                 {{x, y, 5, 1}, {x + 1.5f, y, 5, 1}, {x, y + 1.5f, 5, 1}});
                triangles.push_back({base, base + 1, base + 2});
            }
            Mesh mesh(positions, triangles, clusters);
            for (u32 i = 0; i < count; ++i) {
                // For a right triangle with legs of 1.5 the centroid is (0 + 1.5 + 0) / 3 = 0.5
                // from the right-angled corner on both axes.
                const float origin[4] = {positions[i * 3][0] + 0.5f, positions[i * 3][1] + 0.5f, 0,
                                         1};
                // Two slots, so that a second, false hit would show in the count instead of being
                // dropped.
                E3DHitListOf<2> list;
                list.list.maxDistance = 100;
                e3dIntersectMesh(mesh.record(), &list.list, kForward, origin);
                ASSERT_EQ(list.list.count, 1u) << count << " " << i;
                EXPECT_EQ(list.hits[0].triangle, i);
                EXPECT_FLOAT_EQ(list.hits[0].distance, 5.0f);
            }
            // Between the triangles nothing is hit, not even by the empty lanes.
            const float gap[4] = {1.8f, 1.8f, 0, 1};
            // The first triangle ends at the line x + y = 1.5 and its neighbours start at 2, so
            // (1.8, 1.8), with a sum of 3.6, lies in none of them.
            E3DHitListOf<2> list;
            list.list.maxDistance = 100;
            e3dIntersectMesh(mesh.record(), &list.list, kForward, gap);
            EXPECT_EQ(list.list.count, 0u) << count;
        }
    }
}

// Random triangles and rays against a double-precision model, away from
// the edges where the tolerance decides.
TEST(RayMesh, RandomRaysAgreeWithADoubleModel) {
    // The fixed seed makes every run the same, so the round number printed on failure identifies
    // the case.
    nbx_test::Random random(99);
    // Yields -10 to 10 in steps of 0.01.
    const auto coordinate = [&random] { return static_cast<float>(random.Below(2001)) / 100 - 10; };
    for (int round = 0; round < 400; ++round) {
        Point a{coordinate(), coordinate(), coordinate(), 1};
        Point b{coordinate(), coordinate(), coordinate(), 1};
        Point c{coordinate(), coordinate(), coordinate(), 1};
        Mesh mesh({a, b, c}, {{0, 1, 2}});
        const float origin[4] = {coordinate(), coordinate(), coordinate(), 1};
        // Aim at a random barycentric point, sometimes outside.
        const double wb = static_cast<double>(random.Below(1401)) / 1000 - 0.2;
        // Both weights run from -0.2 to 1.2 and the third is what remains to 1. Weights of 0.7 and
        // 0.6 leave -0.3 for corner a, which puts the target outside.
        const double wc = static_cast<double>(random.Below(1401)) / 1000 - 0.2;
        double target[3], d[3];
        for (int i = 0; i < 3; ++i)
            target[i] = a[i] + (b[i] - a[i]) * wb + (c[i] - a[i]) * wc;
        double length = 0;
        for (int i = 0; i < 3; ++i)
            length += (target[i] - origin[i]) * (target[i] - origin[i]);
        length = std::sqrt(length);
        // Must come before the division by length below, since a target at the origin has no
        // direction.
        if (length < 0.5)
            continue;
        float direction[4] = {0, 0, 0, 0};
        for (int i = 0; i < 3; ++i) {
            // The double stays for the grazing test, while the query gets the value rounded to
            // float.
            d[i] = (target[i] - origin[i]) / length;
            direction[i] = static_cast<float>(d[i]);
        }
        const double wa = 1 - wb - wc;
        // Drops targets whose smallest weight is within 0.02 of zero on either side, where
        // rounding could turn a hit into a miss.
        if (std::min({wa, wb, wc}) > -0.02 && std::min({wa, wb, wc}) < 0.02)
            continue;
        // Skip grazing rays and thin triangles, where single precision decides.
        double e1[3], e2[3];
        for (int i = 0; i < 3; ++i) {
            e1[i] = b[i] - a[i];
            e2[i] = c[i] - a[i];
        }
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
        const double nn = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const double e1n = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
        const double e2n = std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
        // The cross product's length is |e1| |e2| times the sine of the angle at a, so that sine
        // must be at least 0.2. The second test asks the same of the cosine between ray and
        // normal, about 11.5 degrees off the plane.
        if (nn < 0.2 * e1n * e2n || std::fabs(n[0] * d[0] + n[1] * d[1] + n[2] * d[2]) < 0.2 * nn)
            continue;
        // The target lies in the triangle's plane and the ray meets that plane only there, so the
        // signs of the weights alone decide the hit.
        const bool inside = std::min({wa, wb, wc}) > 0;
        E3DHitListOf<1> list;
        list.list.maxDistance = 1000;
        e3dIntersectMesh(mesh.record(), &list.list, direction, origin);
        // The model has no facing test: a ray may meet the triangle from either side and counts as
        // a hit both ways.
        ASSERT_EQ(list.list.count, inside ? 1u : 0u) << round;
        if (inside) {
            // The direction has unit length, so the distance to the target is the expected hit
            // distance. The tolerance grows with it: 0.01 at a length of 9.
            EXPECT_NEAR(list.hits[0].distance, length, 1e-3 * (1 + length));
        }
    }
}

TEST(RayMesh, DegenerateAndUnpreparedMeshesAreNeverHit) {
    // The first triangle has three corners on one line. The second uses vertices 0 and 3, which
    // share a position, so it has no area either. The ray runs straight through that line.
    Mesh flat({{0, 0, 5, 1}, {1, 0, 5, 1}, {2, 0, 5, 1}, {0, 0, 5, 1}}, {{0, 1, 2}, {0, 3, 1}});
    const float origin[4] = {0.5f, 0, 0, 1};
    E3DHitListOf<2> list;
    list.list.maxDistance = 100;
    e3dIntersectMesh(flat.record(), &list.list, kForward, origin);
    EXPECT_EQ(list.list.count, 0u);
    auto unprepared = Facing(0, 0, 5);
    // A mesh without triangle packets must count as empty, not be followed through the null
    // pointer.
    unprepared->record()->block3.mesh.trianglePackets = nullptr;
    e3dIntersectMesh(unprepared->record(), &list.list, kForward, origin);
    EXPECT_EQ(list.list.count, 0u);
    // A face block too short for its stated count reads as no triangles.
    auto lying = Facing(0, 0, 5);
    u32* block = const_cast<u32*>(static_cast<const u32*>(lying->record()->block3.mesh.faceBlock));
    block[1] = 1000;
    EXPECT_EQ(e3dMeshTriangles(lying->record()), nullptr);
    e3dIntersectMesh(lying->record(), &list.list, kForward, origin);
    EXPECT_EQ(list.list.count, 0u);
    // A corner index past the vertices is refused by the packet builder.
    const float positions[4] = {0, 0, 0, 1};
    // One triangle: the count 1, its corner count 3, then the corners 0, 0 and 1. With a single
    // vertex only index 0 is valid.
    const u32 triangles[] = {1, 3, 0, 0, 1};
    E3DTrianglePacket packet;
    EXPECT_FALSE(e3dFillRayPackets(&packet, nullptr, positions, 1, triangles));
}

TEST(RayObjectSet, CullingAppendsWholePacketsWithinReach) {
    std::vector<std::unique_ptr<Mesh>> meshes;
    std::vector<E3DMeshRecord*> records;
    for (int i = 0; i < 6; ++i) {
        meshes.push_back(Facing(10.0f * i, 0, 0));
        records.push_back(meshes.back()->record());
    }
    E3DSpherePacket packets[2];
    e3dFillSpherePackets(packets, records.data(), 6);
    const float centre[4] = {50, 0, 0, 1};
    // The first packet holds x = 0 to 30, the second 40 and 50. From x = 50 the first packet is 20
    // away at its nearest centre, so a distance of 15 takes only the second and 45 takes both.
    // With five objects the mesh at 50 is not counted, and nothing lies within 1.
    struct Case {
        u32 objects;
        float distance;
        u32 written;
    } cases[] = {{6, 1, 1}, {5, 1, 0}, {6, 45, 2}, {4, 1000, 1}, {0, 1000, 0}, {6, 15, 1}};
    for (const Case& c : cases) {
        const E3DSpherePacket* out[2] = {};
        EXPECT_EQ(e3dCullObjectSet(out, packets, c.objects, centre, c.distance), c.written)
            << c.objects << " " << c.distance;
    }
    const E3DSpherePacket* out[2] = {};
    ASSERT_EQ(e3dCullObjectSet(out, packets, 6, centre, 45), 2u);
    // The results point into the caller's packets and keep their order, so those packets must
    // outlive the list.
    EXPECT_EQ(out[0], &packets[0]);
    EXPECT_EQ(out[1], &packets[1]);
}

// A texture of w x h 32-bit texels, texel (x, y) = x | y << 8 | alpha << 24.
struct Texture {
    // The default alpha of 0x80 is the lowest that passes the alpha test in the cases below.
    Texture(i32 w, i32 h, u32 alpha = 0x80) : pixels(static_cast<std::size_t>(w * h)) {
        // Clears the fields that are not set below, so none holds an indeterminate value.
        std::memset(&t, 0, sizeof t);
        t.size = kE3DTextureSize;
        t.depth = 32;
        t.width = w;
        t.height = h;
        t.pitch = w * 4;
        t.format = 0x4000000;
        // Masking wraps a coordinate properly only when the size is a power of two: with 64
        // columns, -1 & 63 gives 63.
        t.widthMask = static_cast<u32>(w - 1);
        t.heightMask = static_cast<u32>(h - 1);
        for (i32 y = 0; y < h; ++y)
            for (i32 x = 0; x < w; ++x)
                pixels[static_cast<std::size_t>(y * w + x)] =
                    static_cast<u32>(x) | static_cast<u32>(y) << 8 | alpha << 24;
        // The header points into this object's own vector, so a copied Texture would still refer
        // to the source's texels.
        t.pixels = reinterpret_cast<u8*>(pixels.data());
    }
    std::vector<u32> pixels;
    E3DTexture t;
};

// A right triangle with legs of 4 at z = 5, so a point (x, y) has weight x / 4 for B and y / 4 for
// C. The mesh record points at other members of the fixture, which therefore must not be copied or
// moved.
struct SampleFixture {
    SampleFixture() : mesh({{0, 0, 5, 1}, {4, 0, 5, 1}, {0, 4, 5, 1}}, {{0, 1, 2}}) {
        // All bits set, so the mask removes none of the mesh's flags unless a test narrows it.
        device.materialMask = ~u32{0};
        surface.transparency = 17;
        surface.angularTransparency = -3;
        mesh.record()->material = &surface;
        // Two words per corner: entries 0, 2 and 4 feed the first colour of the sample, 1, 3 and 5
        // the second.
        mesh.record()->colourPairs = pairs;
        mesh.record()->block3.mesh.texCoords = uv;
    }
    E3DHitAttributes At(float x, float y) {
        // The hit is written by hand, so the sample is tested without casting a ray.
        E3DHit hit{{x, y, 5}, mesh.record(), 0, 5};
        E3DHitAttributes out;
        e3dComputeHitAttributes(&device, &out, &hit);
        return out;
    }
    // The same coordinates at every corner: the sample takes them exactly.
    void SetCoordinates(float u, float v) {
        for (int i = 0; i < 3; ++i) {
            uv[2 * i] = u;
            uv[2 * i + 1] = v;
        }
    }
    E3DPolygonDevice device{};
    E3DSurfaceAttribute surface{};
    Mesh mesh;
    u32 pairs[6] = {0x00000000, 0x10203040, 0xFF804020, 0x10203040, 0x00FF00FF, 0xF0F0F0F0};
    // With 64 at B for u and at C for v, the sample gets u = 16x and v = 16y.
    float uv[6] = {0, 0, 64, 0, 0, 64};
};

TEST(RayHitAttributes, WeightsNormalsColoursAndFlags) {
    SampleFixture f;
    const E3DHitAttributes s = f.At(1, 2);
    EXPECT_NEAR(s.weightB, 0.25f, 1e-6f);
    EXPECT_NEAR(s.weightC, 0.5f, 1e-6f);
    EXPECT_NEAR(s.u, 16, 1e-4f);
    EXPECT_NEAR(s.v, 32, 1e-4f);
    // Face normal (B - A) x (C - A) = (0, 0, 16); no vertex normals.
    EXPECT_FLOAT_EQ(s.normal[2], 1.0f);
    EXPECT_FLOAT_EQ(s.faceNormal[2], 16.0f);
    // kB = 32, kC = 64: a + (b - a) * 32 >> 7 + (c - a) * 64 >> 7 per byte.
    const auto model = [](u32 a, u32 b, u32 c) {
        u32 out = 0;
        for (int sh = 0; sh < 32; sh += 8) {
            const i32 x = (a >> sh) & 255, y = (b >> sh) & 255, z = (c >> sh) & 255;
            // Each product is shifted by itself, so fractions are lost separately: with a = 0 and
            // b = c = 255 the sum is 63 + 127 = 190, where one common shift would give 191.
            const i32 v = x + (((y - x) * 32) >> 7) + (((z - x) * 64) >> 7);
            out |= static_cast<u32>(std::clamp(v, 0, 255)) << sh;
        }
        return out;
    };
    EXPECT_EQ(s.colourPair[0], model(f.pairs[0], f.pairs[2], f.pairs[4]));
    EXPECT_EQ(s.colourPair[1], model(f.pairs[1], f.pairs[3], f.pairs[5]));
    EXPECT_EQ(s.transparency, 17);
    // The surface's angularTransparency comes out under the name deepness.
    EXPECT_EQ(s.deepness, -3);
    EXPECT_EQ(s.surface, &f.surface);
    EXPECT_EQ(s.texel, 0u);  // not textured

    // Vertex normals pointing away from the face normal flip the face normal.
    float normals[12] = {0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0};
    // Four floats per vertex, as for positions. The mesh keeps the bare pointer, so the array must
    // stay alive for the later samples, the flag cases included.
    f.mesh.record()->normals = normals;
    const E3DHitAttributes flipped = f.At(1, 2);
    EXPECT_FLOAT_EQ(flipped.normal[2], -1.0f);
    EXPECT_FLOAT_EQ(flipped.faceNormal[2], -16.0f);

    // Effective flags: masks apply, but an unlit mesh stays unlit.
    struct Case {
        // The result is the mesh flags cut by the mask, with the forced bits added. In the last
        // case the mesh lacks bit 0x1, so the forced 0x47 is dropped and only 0x100 joins 0x1000.
        u32 meshFlags, mask, forced, effective;
    } cases[] = {{0x1001, ~0u, 0, 0x1001},
                 {0x1021, ~0x20u, 0, 0x1001},
                 {0x0001, ~0u, 0x40, 0x41},
                 {0x1000, ~0u, 0x147, 0x1100}};
    for (const Case& c : cases) {
        f.mesh.record()->colourFlags = c.meshFlags;
        f.device.materialMask = c.mask;
        f.device.forcedMaterialBits = c.forced;
        EXPECT_EQ(f.At(1, 2).flags, c.effective) << std::hex << c.meshFlags;
    }
}

TEST(RayHitAttributes, TexelsNearestBilinearRepeatAndAlphaTest) {
    SampleFixture f;
    Texture texture(64, 64);
    f.surface.mainTexture = &texture.t;
    struct Case {
        const char* name;
        // In these cases 0x1000 turns texturing on, 0x100 repeats instead of clamping, 0x200
        // applies the alpha test and 0x400 selects bilinear sampling.
        u32 flags;
        // Counted in texels, not as fractions of the image: 3.4 and 5.6 round to texel (3, 6).
        float u, v;
        // The low byte is the column and the next one the row, so 0x80003F00 is column 0, row 63:
        // -5 and 70 after clamping.
        u32 texel;
    } cases[] = {
        {"nearest", 0x1001, 3.4f, 5.6f, 0x80000603},
        {"nearest tie to even", 0x1001, 2.5f, 3.5f, 0x80000402},
        {"clamped", 0x1001, -5, 70, 0x80003F00},
        {"repeat -1 is the last column", 0x1101, -1, 1, 0x8000013F},
        {"bilinear at an integer point", 0x1401, 7, 9, 0x80000907},
        {"bilinear halfway", 0x1401, 7.5f, 9, 0x80000907 + 0},  // (7 + (1 * 64 >> 7))
        {"bilinear clamped at the far edge", 0x1401, 63.5f, 0, 0x8000003F},
        {"alpha test at 128 gives opaque", 0x1201, 1, 1, 0xFF000101},
        {"without the texture flag", 0x0001, 1, 1, 0},
    };
    for (const Case& c : cases) {
        f.mesh.record()->colourFlags = c.flags;
        f.SetCoordinates(c.u, c.v);
        const E3DHitAttributes s = f.At(1, 1);
        EXPECT_EQ(s.texel, c.texel) << c.name;
    }
    // Alpha 127 fails the alpha test; an image without alpha reads as opaque.
    Texture dim(8, 8, 127);
    // One below the threshold of 128, which makes the whole texel 0, not just its alpha.
    f.surface.mainTexture = &dim.t;
    f.mesh.record()->colourFlags = 0x1201;
    f.SetCoordinates(1, 1);
    EXPECT_EQ(f.At(1, 1).texel, 0u);
    dim.t.format = 0;
    EXPECT_EQ(f.At(1, 1).texel, 0xFF000101u);
    // A descriptor that is not a texture header gives texel 0.
    dim.t.size = kE3DDescriptorSize;
    // The alpha test is switched off again, so a texel of 0 can come only from the header's size.
    f.mesh.record()->colourFlags = 0x1001;
    EXPECT_EQ(f.At(1, 1).texel, 0u);
    // A wrap mask reaching the width (255 for 255 texels) stays inside the row.
    Texture odd(255, 1);
    // Here 255 & 255 stays 255, one past the last column 254, so masking alone does not keep the
    // read inside the row.
    odd.t.widthMask = 255;
    f.surface.mainTexture = &odd.t;
    f.mesh.record()->colourFlags = 0x1101;
    f.SetCoordinates(255, 0);
    EXPECT_EQ(f.At(1, 1).texel & 0xFF, 254u);
}

}  // namespace
