// Draw ordering: which entries count as transparent, the far-to-near order
// of each part (planes first), the face order inside meshes, and long sorted
// lists on a thread with a small stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "base/thread/thread.h"
#include "raster/raytrace/ray_query.h"
#include "raster/tests/support/polygon_fixture.h"

namespace {

using raster_test::PolygonStage;

// An entry of kind 0 with nothing but a depth and an opacity. The zeroed rest means no texture, no
// vertex colours and no material, so the opacity alone decides whether it is transparent.
E3DRenderEntry Polygon(float z, i32 opacity = 0) {
    E3DRenderEntry e{};
    e.kind = 0;
    e.opacity = opacity;
    e.centre[2] = z;
    return e;
}

// Every probe is sorted in front of an opaque marker nearer to the eye:
// it stays first when it is opaque and moves behind when transparent.
TEST(DrawOrder, TransparencyDecidesThePart) {
    PolygonStage device(true);
    // Only the format is filled in, since it is what separates a texture with alpha from a plain
    // one here.
    E3DImageDescriptor alphaImage{}, plainImage{};
    alphaImage.format = formatARGB;
    plainImage.format = formatRGB;
    const E3DImageDescriptor* alpha = &alphaImage;
    const E3DImageDescriptor* plain = &plainImage;
    // Each vertex has two words, and the first one carries the tint. The value sits on the middle
    // of three vertices, so looking at the first vertex alone would miss it.
    u32 untinted[6] = {0, 0, 0xFF000000u, 0, 0, 0};  // alpha is not a tint
    // One bit in one colour byte is enough to count as a tint.
    u32 tinted[6] = {0, 0, 0x00000100u, 0, 0, 0};
    constexpr u32 kTextured = kE3DPrimitiveTextured;
    struct Case {
        const char* name;
        u32 kind;
        u32 colourFlags;
        i32 opacity;
        const E3DImageDescriptor* image;  // the polygon's, sprite's or plane's
        u32* pairs;
        i32 materialTransparency;
        const E3DImageDescriptor* materialTexture;
        bool transparent;
    };
    // The cases pair up to show which property wins. Colour flags 0x44 override the opacity, and
    // flag 4 makes the material's transparency count in its place. Flag 0x200 cancels a texture's
    // alpha but not an opacity. Vertex tints count for untextured entries and when the textured
    // kind has no texture, but not beside a plain texture.
    const Case cases[] = {
        {"untextured, untinted", 0, 0, 0, nullptr, untinted, 0, nullptr, false},
        {"opacity", 0, 0, 10, nullptr, nullptr, 0, nullptr, true},
        {"one tinted vertex", 0, 0, 0, nullptr, tinted, 0, nullptr, true},
        {"lit twice (0x44) beats opacity", 0, 0x44, 10, nullptr, nullptr, 0, nullptr, false},
        {"per-pixel lighting, material transparency", 0, 4, 0, nullptr, nullptr, 5, nullptr, true},
        {"per-pixel lighting ignores the opacity", 0, 4, 50, nullptr, nullptr, 0, nullptr, false},
        {"texture with alpha", kTextured, 0, 0, alpha, nullptr, 0, nullptr, true},
        {"texture alpha under the alpha test", kTextured, 0x200, 0, alpha, nullptr, 0, nullptr,
         false},
        {"alpha test with opacity", kTextured, 0x200, 3, alpha, nullptr, 0, nullptr, true},
        {"plain texture ignores tinted vertices", kTextured, 0, 0, plain, tinted, 0, nullptr,
         false},
        {"textured kind without a texture", kTextured, 0, 0, nullptr, tinted, 0, nullptr, true},
        {"mesh with the material's alpha texture", kE3DPrimitiveMesh | kTextured, 0, 0, nullptr,
         nullptr, 0, alpha, true},
        {"mesh counts all its vertices", kE3DPrimitiveMesh, 0, 0, nullptr, tinted, 0, nullptr,
         true},
        {"sprite with an alpha image", kE3DPrimitiveSprite, 0, 0, alpha, nullptr, 0, nullptr, true},
        {"sprite, plain image", kE3DPrimitiveSprite, 0, 0, plain, nullptr, 0, nullptr, false},
        {"sprite with opacity", kE3DPrimitiveSprite, 0, 1, nullptr, nullptr, 0, nullptr, true},
        {"plane with an alpha texture", kE3DPrimitivePlane, 0, 0, alpha, nullptr, 0, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E3DSurfaceMaterial material{};
        material.transparency = c.materialTransparency;
        // The pointer really leads to a bare image descriptor, so the test holds while the sort
        // reads nothing of the texture beyond that descriptor.
        material.mainTexture = reinterpret_cast<const E3DTexture*>(c.materialTexture);
        E3DRenderEntry probe = Polygon(50, c.opacity);
        probe.kind = c.kind;
        probe.colourFlags = c.colourFlags;
        probe.material = &material;
        probe.colourPairs = c.pairs;
        probe.count = 3;
        // The outputCount of 0 for a mesh makes the tinted mesh case fail if the sort looked at
        // that field instead of count.
        probe.outputCount = (c.kind & kE3DPrimitiveMesh) != 0 ? 0 : 3;  // a mesh counts `count`
        const auto* texture = reinterpret_cast<const E3DTexture*>(c.image);
        // The image goes into the block1 member that belongs to the kind. Meshes share the polygon
        // branch, where the image is null in these cases and the material's texture decides.
        if (c.kind == kE3DPrimitiveSprite)
            probe.block1.sprite.image = c.image;
        else if (c.kind == kE3DPrimitivePlane)
            probe.block1.planeTexture = texture;
        else
            probe.block1.polygon.mainTexture = texture;
        // At depth 10 against 50 the marker would follow the probe in a shared part. It can come
        // first only if the probe has moved to the transparent part.
        E3DRenderEntry marker = Polygon(10);
        E3DRenderEntry* list[] = {&probe, &marker};
        // Flags 3 asks for both parts to be sorted: 2 sorts the opaque part and 1 the transparent
        // one.
        ASSERT_EQ(device->entries.SortEntries(device.Get(), list, 2, 3), 0);
        EXPECT_EQ(list[0], c.transparent ? &marker : &probe);
    }
}

// Lists depths in order and writes a plane as infinity, so one expected vector can state both the
// order of the depths and that planes lead.
std::vector<float> Depths(E3DRenderEntry* const* list, u32 count) {
    std::vector<float> z;
    for (u32 i = 0; i < count; ++i)
        z.push_back(list[i]->kind == kE3DPrimitivePlane ? INFINITY : list[i]->centre[2]);
    return z;
}

TEST(DrawOrder, PartsRunFarToNearWithPlanesFirst) {
    PolygonStage device(true);
    std::vector<E3DRenderEntry> entries;
    // Includes negative depths, a huge one and both zeros. 0.0 and -0.0 compare equal, so either
    // may come first.
    for (float z : {-5.0f, 3.0f, -0.5f, 1e30f, 0.0f, -0.0f, 7.0f})
        entries.push_back(Polygon(z));
    entries.push_back(Polygon(2.0f));
    // Were its own depth of 2 used, the plane would stand between 3 and 0 instead of in front of
    // 1e30.
    entries.back().kind = kE3DPrimitivePlane;  // its z does not count
    for (float z : {4.0f, -1.0f, 9.0f})
        entries.push_back(Polygon(z, 128));
    // Filled after the last push_back, because growing the vector moves the entries and would
    // leave earlier pointers dangling.
    std::vector<E3DRenderEntry*> list;
    for (E3DRenderEntry& e : entries)
        list.push_back(&e);

    // The split into opaque and transparent must hold under each flag value. The flags choose
    // which of the two parts is also sorted, and an empty vector marks the part whose order is
    // left open.
    struct FlagCase {
        u32 flags;
        std::vector<float> opaque, transparent;  // empty: not checked for order
    };
    const FlagCase flagCases[] = {
        {3, {INFINITY, 1e30f, 7, 3, 0, 0, -0.5f, -5}, {9, 4, -1}},
        {2, {INFINITY, 1e30f, 7, 3, 0, 0, -0.5f, -5}, {}},
        {1, {}, {9, 4, -1}},
    };
    for (const FlagCase& c : flagCases) {
        SCOPED_TRACE(c.flags);
        std::vector<E3DRenderEntry*> sorted = list;
        ASSERT_EQ(device->entries.SortEntries(device.Get(), sorted.data(), 11, c.flags), 0);
        const std::vector<float> z = Depths(sorted.data(), 11);
        // Seven polygons and one plane are opaque, so the transparent part starts at index 8 of
        // 11.
        for (u32 i = 0; i < 11; ++i)
            EXPECT_EQ(sorted[i]->opacity != 0, i >= 8) << i;  // k = 8
        if (!c.opaque.empty()) {
            EXPECT_EQ(std::vector<float>(z.begin(), z.begin() + 8), c.opaque);
        }
        if (!c.transparent.empty()) {
            EXPECT_EQ(std::vector<float>(z.begin() + 8, z.end()), c.transparent);
        }
    }
    // Lists of one part only: every entry stays in that part, sorted.
    for (i32 opacity : {0, 40}) {
        // With a single part the split falls at one end of the list, so the other part is empty
        // and must cause no trouble.
        std::vector<E3DRenderEntry> same;
        for (float z : {1.0f, 5.0f, 3.0f})
            same.push_back(Polygon(z, opacity));
        E3DRenderEntry* one[] = {&same[0], &same[1], &same[2]};
        ASSERT_EQ(device->entries.SortEntries(device.Get(), one, 3, 3), 0);
        EXPECT_EQ(Depths(one, 3), (std::vector<float>{5, 3, 1}));
    }
    // An empty list succeeds even with a null pointer.
    EXPECT_EQ(device->entries.SortEntries(device.Get(), nullptr, 0, 3), 0);
}

// Random depths with many ties, and sorted runs either way: the result is
// a permutation in non-increasing depth.
TEST(DrawOrder, AnyInputComesOutSorted) {
    PolygonStage device(true);
    // The fixed seed repeats the same sequence of random numbers on each run, so a failing round
    // can be found again.
    std::mt19937 random(55);
    for (int round = 0; round < 200; ++round) {
        // Rounds 0, 50, 100 and 150 use 2000 entries; the others have 0 to 63, so empty and
        // one-entry lists can turn up too.
        const u32 count = round % 50 == 0 ? 2000 : random() % 64;
        std::vector<E3DRenderEntry> entries;
        for (u32 i = 0; i < count; ++i) {
            // The round picks the shape: 0 runs near to far, 1 far to near, 2 draws from the five
            // depths -2 to 2 for many ties, and 3 mixes -1000 to 1000 with scales from 2^-20 to
            // 2^19.
            const int shape = round % 4;
            const float z = shape == 0   ? static_cast<float>(i)
                            : shape == 1 ? -static_cast<float>(i)
                            : shape == 2 ? static_cast<float>(random() % 5) - 2.0f
                                         : std::ldexp(static_cast<float>(random() % 2001) - 1000,
                                                      static_cast<int>(random() % 40) - 20);
            entries.push_back(Polygon(z, static_cast<i32>(random() % 2)));
        }
        std::vector<E3DRenderEntry*> list;
        for (E3DRenderEntry& e : entries)
            list.push_back(&e);
        std::vector<E3DRenderEntry*> before = list;
        ASSERT_EQ(device->entries.SortEntries(device.Get(), list.data(), count, 3), 0);
        std::vector<E3DRenderEntry*> after = list;
        // Ordering both copies by address makes them equal exactly when the sort neither lost nor
        // repeated an entry.
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        ASSERT_EQ(before, after);
        const auto k = std::partition_point(
            list.begin(), list.end(), [](const E3DRenderEntry* e) { return e->opacity == 0; });
        // The search above takes a split list for granted, so this confirms that no opaque entry
        // follows the split.
        ASSERT_TRUE(std::all_of(k, list.end(), [](const E3DRenderEntry* e) { return e->opacity; }));
        // Strictly greater, so entries at equal depth may stand in either order and the check does
        // not ask for a stable sort.
        auto farFirst = [](const E3DRenderEntry* a, const E3DRenderEntry* b) {
            return a->centre[2] > b->centre[2];
        };
        ASSERT_TRUE(std::is_sorted(list.begin(), k, farFirst)) << round;
        ASSERT_TRUE(std::is_sorted(k, list.end(), farFirst)) << round;
    }
}

// A mesh entry over positions at the given depths with the given faces.
struct MeshFixture {
    std::vector<float> positions;
    std::vector<u32> block;
    E3DRenderEntry entry{};

    MeshFixture(const std::vector<float>& depths, const std::vector<std::vector<u32>>& faces) {
        // Four floats per vertex with the depth in the third.
        for (float z : depths)
            positions.insert(positions.end(), {0, 0, z, 0});
        block = {0, static_cast<u32>(faces.size())};
        for (const auto& face : faces) {
            block.push_back(static_cast<u32>(face.size()));
            block.insert(block.end(), face.begin(), face.end());
        }
        // The size is known once all faces are in and counts the two header words: two triangles
        // take 2 + 4 + 4 = 10 words, or 40 bytes.
        block[0] = static_cast<u32>(block.size() * 4);
        entry.kind = kE3DPrimitiveMesh;
        entry.count = static_cast<u32>(depths.size());
        // Taken after the vectors have reached their full size, as later growth could move the
        // data.
        entry.positions = positions.data();
        entry.block3.mesh.faceBlock = block.data();
    }
};

TEST(DrawOrder, MeshFacesFarToNear) {
    PolygonStage device(true);
    // Face depths: (1 + 2 + 3) / 3 = 2, (10 + 1 + 2 + 3) / 4 = 4, 10, 1.
    MeshFixture mesh({1, 2, 3, 10}, {{0, 1, 2}, {3, 0, 1, 2}, {3, 3, 3}, {0, 0, 0}});
    E3DRenderEntry* list[] = {&mesh.entry};
    ASSERT_EQ(device->entries.SortEntries(device.Get(), list, 1, 3), 0);
    // The depths now run 10, 4, 2, 1. Each face moves as a whole with its count in front, and the
    // order of its vertices stays, since that sets which way the face looks.
    const std::vector<u32> expected = {
        mesh.block[0], 4, 3, 3, 3, 3, 4, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 0, 0};
    EXPECT_EQ(mesh.block, expected);

    // The transparent part's meshes keep their faces with flag 2 alone.
    MeshFixture tinted({1, 10}, {{0, 0, 0}, {1, 1, 1}});
    // Both vertices are tinted, which puts the mesh in the transparent part without an opacity.
    u32 pairs[4] = {0x00FF0000u, 0, 0x00FF0000u, 0};
    tinted.entry.colourPairs = pairs;
    const std::vector<u32> unsorted = tinted.block;
    E3DRenderEntry* transparent[] = {&tinted.entry};
    ASSERT_EQ(device->entries.SortEntries(device.Get(), transparent, 1, 2), 0);
    EXPECT_EQ(tinted.block, unsorted);
    // With flag 1 the faces at depths 1 and 10 have to change places, which proves that the
    // unchanged block above was due to the flag and not to faces already in order.
    ASSERT_EQ(device->entries.SortEntries(device.Get(), transparent, 1, 1), 0);
    EXPECT_NE(tinted.block, unsorted);

    // Malformed blocks keep their order: a vertex the mesh lacks, a face
    // running past the block, a count beyond the faces.
    const std::vector<std::vector<u32>> bad[] = {{{0, 0, 0}, {1, 1, 4}}, {{0, 0, 0}, {1, 1, 1}}};
    for (const auto& faces : bad) {
        MeshFixture broken({1, 10}, faces);
        // Tells the two cases apart by the index 4, which a mesh of two vertices does not have.
        // The other case is well formed, so its stated size is cut from 40 to 36 bytes, leaving
        // the last index outside.
        if (faces[1][2] != 4)
            broken.block[0] -= 4;  // the last face runs past the stated size
        // Copied after the header was changed, so the comparison covers that change as well.
        const std::vector<u32> kept = broken.block;
        E3DRenderEntry* one[] = {&broken.entry};
        ASSERT_EQ(device->entries.SortEntries(device.Get(), one, 1, 3), 0);
        EXPECT_EQ(broken.block, kept);
    }
    // Ray packets number the triangles in the block's order: a packed mesh
    // keeps it.
    MeshFixture packed({1, 10}, {{0, 0, 0}, {1, 1, 1}});
    E3DTrianglePacket packet{};
    // A set packet pointer is what marks the mesh as packed. Without it these same faces would be
    // reordered, as the tinted mesh above shows.
    packed.entry.block3.mesh.trianglePackets = &packet;
    const std::vector<u32> packedFaces = packed.block;
    E3DRenderEntry* packedList[] = {&packed.entry};
    ASSERT_EQ(device->entries.SortEntries(device.Get(), packedList, 1, 3), 0);
    EXPECT_EQ(packed.block, packedFaces);
    MeshFixture overCounted({1, 10}, {{0, 0, 0}, {1, 1, 1}});
    // Claims a third face where the block ends after two. In good order the faces would swap, so
    // an unchanged block shows that the whole block is checked before anything is moved.
    overCounted.block[1] = 3;
    const std::vector<u32> kept = overCounted.block;
    E3DRenderEntry* one[] = {&overCounted.entry};
    ASSERT_EQ(device->entries.SortEntries(device.Get(), one, 1, 3), 0);
    EXPECT_EQ(overCounted.block, kept);
}

// Carries the arguments to the worker and the result back. The result starts at -1, so a worker
// that never reached the sort cannot pass for a success.
struct LongSortJob {
    E3DPolygonDevice* device;
    E3DRenderEntry** list;
    u32 count;
    i32 result = -1;
};

// 100 000 faces and entries already in near-to-far order (the worst case
// of a last-element quicksort) sort on a thread with a 256 KB stack.
TEST(DrawOrder, LongSortedListsOnASmallStack) {
    PolygonStage device(true);
    constexpr u32 kCount = 100000;
    std::vector<float> depths(kCount);
    std::vector<std::vector<u32>> faces(kCount);
    for (u32 i = 0; i < kCount; ++i) {
        depths[i] = static_cast<float>(i);
        // Each face names one vertex three times, so its depth is that vertex's depth i and the
        // first index identifies the face after sorting.
        faces[i] = {i, i, i};
    }
    MeshFixture mesh(depths, faces);
    std::vector<E3DRenderEntry> entries(kCount);
    std::vector<E3DRenderEntry*> list;
    for (u32 i = 0; i < kCount; ++i) {
        entries[i] = Polygon(static_cast<float>(i));
        list.push_back(&entries[i]);
    }
    // The mesh takes the place of the last polygon, leaving depths 0 to 99998, and its depth of
    // 1e9 puts it first. One call thus sorts both a long entry list and a long face list.
    list.back() = &mesh.entry;
    mesh.entry.centre[2] = 1e9f;
    LongSortJob job{device.Get(), list.data(), kCount};
    NBXThread worker;
    ASSERT_EQ(worker.Begin(
                  256 * 1024, 0,
                  [](NBXThread*, void* parameter) {
                      auto* j = static_cast<LongSortJob*>(parameter);
                      // The return value goes into the job, because the thread's own return value
                      // is not looked at.
                      j->result = j->device->entries.SortEntries(j->device, j->list, j->count, 3);
                      return 0u;
                  },
                  &job),
              0);
    // The job, the list and the mesh live in this function, so the worker must have ended before
    // they are read or go out of scope.
    worker.WaitForEnd();
    ASSERT_EQ(job.result, 0);
    EXPECT_EQ(list[0], &mesh.entry);
    // Index 1 holds 99998, the farthest polygon left, and the last index holds 0.
    for (u32 i = 1; i < kCount; ++i)
        ASSERT_EQ(list[i]->centre[2], static_cast<float>(kCount - 1 - i)) << i;
    // Each face takes four words after the two header words, so its first index is at 2 + 4f + 1.
    // Face 0 must now name vertex 99999.
    for (u32 f = 0; f < kCount; ++f)
        ASSERT_EQ(mesh.block[2 + 4 * f + 1], kCount - 1 - f) << f;
}

}  // namespace
