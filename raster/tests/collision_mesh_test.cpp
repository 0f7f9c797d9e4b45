// The collision mesh in both variants: creation and building from polygon
// records (meshes, plain polygons, skipped records, degenerate and malformed
// faces, a refused buffer), the edge cases of the three queries, and random
// spheres and segments against a double-precision model of the same rules.
#include "raster/kernels/collision_mesh.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "raster/kernels/kernel_memory.h"
#include "raster/tests/support/processor_word.h"
#include "testing/xorshift_random.h"

namespace {

using Point = std::array<float, 4>;

// A polygon record as its caller lays it out, in one aligned block.
class Record {
public:
    // A mesh: positions, optional vertex normals, faces; faceBlockSize
    // overrides the face block's stated size.
    static Record Mesh(std::vector<Point> positions, const std::vector<std::vector<u32>>& faces,
                       std::vector<Point> normals = {}, std::optional<u32> faceBlockSize = {},
                       std::optional<u32> faceCount = {}) {
        // The header and mesh structs copied into storage_ hold raw pointers into positions_ and
        // normals_. Moving a Record keeps them good, because a moved vector hands over its heap
        // block. A copied Record would still point into the original's vectors.
        Record r;
        r.positions_ = std::move(positions);
        r.normals_ = std::move(normals);
        // Word 0 is the block's size in bytes and word 1 the face count. Each face follows as its
        // index count and then its indices.
        std::vector<u32> block{0, faceCount.value_or(static_cast<u32>(faces.size()))};
        for (const auto& face : faces) {
            block.push_back(static_cast<u32>(face.size()));
            block.insert(block.end(), face.begin(), face.end());
        }
        // The stated size counts its own two leading words. One triangle gives 2 + 4 words, so 24
        // bytes. An override changes only this stated number; the whole block is still copied.
        block[0] = faceBlockSize.value_or(static_cast<u32>(block.size() * 4));
        const u32 count = static_cast<u32>(r.positions_.size());
        // Between the mesh struct and the face block lie eight bytes for every vertex, left zero
        // here. The face block's position therefore depends on the vertex count.
        const std::size_t bytes =
            sizeof(E3DPrimitive) + sizeof(E3DPrimitiveMesh) + count * 8 + block.size() * 4;
        // The division rounds down, so one extra word covers the remainder and a second is zeroed
        // slack. Using u64 as the element type gives the block its eight-byte alignment.
        r.storage_.assign(bytes / 8 + 2, 0);
        E3DPrimitive header{kE3DPrimitiveMesh | (r.normals_.empty() ? 0u : 1u), nullptr, count, 0};
        // Taking the address of element 0 requires at least one position.
        E3DPrimitiveMesh mesh{r.positions_[0].data(),
                              r.normals_.empty() ? nullptr : r.normals_[0].data()};
        u8* at = r.Bytes();
        std::memcpy(at, &header, sizeof header);
        std::memcpy(at + sizeof header, &mesh, sizeof mesh);
        std::memcpy(at + sizeof header + sizeof mesh + count * 8, block.data(), block.size() * 4);
        return r;
    }

    // A plain polygon of kind `kind` with its vertices (and one normal for
    // every vertex when the kind has bit 1).
    static Record Polygon(u32 kind, std::vector<Point> positions, Point normal = {}) {
        Record r;
        r.positions_ = std::move(positions);
        // The normals are stored whatever the kind says, so a record of kind 0 can carry a normal
        // that the build is expected to ignore.
        r.normals_.assign(r.positions_.size(), normal);
        const u32 count = static_cast<u32>(r.positions_.size());
        r.storage_.assign((sizeof(E3DPrimitive) + count * sizeof(E3DPrimitiveVertex)) / 8 + 1, 0);
        E3DPrimitive header{kind, nullptr, count, 0};
        std::memcpy(r.Bytes(), &header, sizeof header);
        for (u32 i = 0; i < count; ++i) {
            // The pointers lead into the two vectors, which must not be resized once the vertices
            // have been written.
            E3DPrimitiveVertex v{r.positions_[i].data(), r.normals_[i].data(), {0, 0}};
            std::memcpy(r.Bytes() + sizeof header + i * sizeof v, &v, sizeof v);
        }
        return r;
    }

    // The result is valid only as long as this Record lives, so tests keep their records in named
    // variables across Build.
    const E3DPrimitive* get() const {
        return reinterpret_cast<const E3DPrimitive*>(storage_.data());
    }

private:
    u8* Bytes() { return reinterpret_cast<u8*>(storage_.data()); }
    std::vector<Point> positions_;
    std::vector<Point> normals_;
    std::vector<u64> storage_;
};

// Destruction goes through the mesh's own function pointer. unique_ptr does not call the deleter
// for null, so a failed creation needs no special case.
struct MeshDeleter {
    void operator()(E3DCollisionMesh* mesh) const { mesh->destroy(mesh); }
};
using MeshPointer = std::unique_ptr<E3DCollisionMesh, MeshDeleter>;

// The processor word matters only while creation runs, because that is when the mesh receives its
// function pointers. It can go out of scope before the mesh is used.
MeshPointer Create(bool sse) {
    raster_test::ProcessorWord word;
    word.Use(sse);
    return MeshPointer(e3dCreateCollisionMesh());
}

// A null record becomes a null list entry, which the build has to skip. The build must return 0
// even when it finds nothing or its buffer is refused. A failed ASSERT here leaves only this
// helper, and the calling test goes on.
void Build(E3DCollisionMesh* mesh, const std::vector<const Record*>& records) {
    std::vector<const E3DPrimitive*> list;
    for (const Record* r : records)
        list.push_back(r ? r->get() : nullptr);
    ASSERT_EQ(mesh->build(mesh, list.data(), static_cast<u32>(list.size())), 0);
}

// The starting values are ones the tests never expect as answers: flags come back as 0 or -1, so a
// 7 shows that the query did not write its flag.
struct Answer {
    i32 flag = 7;
    std::array<float, 3> contact{9, 9, 9};
    std::array<float, 3> normal{9, 9, 9};
    std::array<float, 3> vector{9, 9, 9};
};

// The vector is both input and output: the caller's v goes in, and on a contact it comes back
// mirrored at the plane that was hit.
Answer SphereContact(E3DCollisionMesh* mesh, std::array<float, 3> p, float r,
                     std::array<float, 3> v = {0, 0, 0}) {
    Answer a;
    a.vector = v;
    EXPECT_EQ(mesh->sphereContact(mesh, p.data(), r, &a.flag, a.contact.data(), a.normal.data(),
                                  a.vector.data()),
              0);
    return a;
}

// Unlike in SphereContact, the vector goes in holding only its filler values; the query derives
// its result from the segment itself.
Answer SegmentContact(E3DCollisionMesh* mesh, std::array<float, 3> p0, std::array<float, 3> p1,
                      float r) {
    Answer a;
    EXPECT_EQ(mesh->segmentContact(mesh, p0.data(), p1.data(), r, &a.flag, a.contact.data(),
                                   a.normal.data(), a.vector.data()),
              0);
    return a;
}

i32 SphereInside(E3DCollisionMesh* mesh, std::array<float, 3> p, float r) {
    i32 flag = 7;
    EXPECT_EQ(mesh->sphereInside(mesh, p.data(), r, &flag), 0);
    return flag;
}

// A regular tetrahedron around the origin, faces wound outward.
Record Tetrahedron() {
    // The corners are alternate corners of the cube from -1 to 1. Each face plane lies 1/sqrt(3)
    // from the origin, and each corner sqrt(3).
    return Record::Mesh({{1, 1, 1, 1}, {1, -1, -1, 1}, {-1, 1, -1, 1}, {-1, -1, 1, 1}},
                        {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}});
}

// A unit triangle in the plane z = h, normal +z.
Record FlatTriangle(float h) {
    return Record::Polygon(1, {{0, 0, h, 1}, {1, 0, h, 1}, {0, 1, h, 1}}, {0, 0, 1, 0});
}

// Each test gets a fresh mesh of the variant under test; the parameter is true for SSE.
class CollisionMeshVariants : public ::testing::TestWithParam<bool> {
protected:
    MeshPointer mesh_ = Create(GetParam());
};

TEST(CollisionMesh, VariantIsChosenAtCreation) {
    MeshPointer sse = Create(true);
    MeshPointer x87 = Create(false);
    ASSERT_TRUE(sse && x87);
    EXPECT_NE(sse->build, x87->build);
    EXPECT_NE(sse->segmentContact, x87->segmentContact);
    // The array of the SSE variant is 16-byte aligned.
    Record t = FlatTriangle(0);
    Build(sse.get(), {&t});
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(sse->triangles) % 16, 0u);
}

// Stands in for the kernel's allocate routine and fails every request.
void* Refuse(NBXHeap, std::size_t, u32) {
    return nullptr;
}

TEST_P(CollisionMeshVariants, RefusedBlocksLeaveNothingHalfMade) {
    ASSERT_TRUE(mesh_);
    Record tetra = Tetrahedron();
    Build(mesh_.get(), {&tetra});
    ASSERT_EQ(mesh_->triangleCount, 4u);
    // Until the saved routine is put back, every kernel allocation fails. The checks in between
    // use EXPECT, so that a failure does not leave the test early with Refuse still installed.
    KernelAllocateRoutine saved = kernelSetAllocateRoutine(&Refuse);
    {
        raster_test::ProcessorWord word;
        word.Use(GetParam());
        EXPECT_EQ(e3dCreateCollisionMesh(), nullptr);
    }
    Record t = FlatTriangle(0);
    // Going from four triangles to one matters: a rebuild with an unchanged count keeps its buffer
    // and would never reach the refusing routine.
    Build(mesh_.get(), {&t});  // one triangle: a new buffer, refused
    kernelSetAllocateRoutine(saved);
    EXPECT_EQ(mesh_->triangleCount, 0u);
    EXPECT_EQ(mesh_->buffer, nullptr);
    // This segment runs straight through the refused triangle, so an answer of 0 shows that
    // nothing of it, nor of the earlier tetrahedron, is left to hit.
    EXPECT_EQ(SegmentContact(mesh_.get(), {0.2f, 0.2f, 1}, {0.2f, 0.2f, -1}, 0).flag, 0);
    Build(mesh_.get(), {&t});  // and a later build works again
    EXPECT_EQ(mesh_->triangleCount, 1u);
}

TEST_P(CollisionMeshVariants, BuildsTrianglesBoxAndSphere) {
    Record tetra = Tetrahedron();
    // A quad contributes its first three vertices only; a kind 8 record, a
    // polygon of two vertices and a null entry are skipped.
    Record quad = Record::Polygon(0, {{5, 0, 0, 1}, {6, 0, 0, 1}, {6, 1, 0, 1}, {5, 1, 0, 1}});
    Record kind8 = Record::Polygon(8, {{0, 0, 9, 1}, {1, 0, 9, 1}, {0, 1, 9, 1}});
    Record two = Record::Polygon(0, {{0, 0, 9, 1}, {1, 0, 9, 1}});
    Build(mesh_.get(), {&tetra, nullptr, &quad, &kind8, &two});
    ASSERT_EQ(mesh_->triangleCount, 5u);
    // Triangles are stored in record order, so the quad follows the tetrahedron's four faces. Its
    // corners are (5,0,0), (6,0,0) and (6,1,0), with the right angle at b: AB and CB are 1 and CA
    // is sqrt(2).
    const E3DCollisionTriangle& q = mesh_->triangles[4];
    EXPECT_EQ((std::array<float, 3>{q.c[0], q.c[1], q.c[2]}), (std::array<float, 3>{6, 1, 0}));
    EXPECT_FLOAT_EQ(q.lengthAB, 1.0f);
    EXPECT_FLOAT_EQ(q.lengthCB, 1.0f);
    EXPECT_FLOAT_EQ(q.lengthCA, std::sqrt(2.0f));
    EXPECT_NEAR(q.cosB, 0.0f, 1e-7f);
    EXPECT_NEAR(q.cosC, std::sqrt(0.5f), 1e-6f);
    EXPECT_EQ((std::array<float, 3>{q.normal[0], q.normal[1], q.normal[2]}),
              (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(mesh_->boxValid, 1u);
    EXPECT_EQ(
        (std::array<float, 3>{mesh_->boxMinimum[0], mesh_->boxMinimum[1], mesh_->boxMinimum[2]}),
        (std::array<float, 3>{-1, -1, -1}));
    // The skipped records lie at z = 9, so a maximum z of 1 also proves that they did not widen
    // the box.
    EXPECT_EQ(
        (std::array<float, 3>{mesh_->boxMaximum[0], mesh_->boxMaximum[1], mesh_->boxMaximum[2]}),
        (std::array<float, 3>{6, 1, 1}));
    EXPECT_FLOAT_EQ(mesh_->sphereCentre[0], 2.5f);
    // The sphere comes from the box: its centre is the middle, (-1 + 6) / 2 = 2.5 in x, and its
    // radius half the diagonal of the 7 by 2 by 2 box, enlarged by a factor of 1.001, about 3.779.
    EXPECT_FLOAT_EQ(mesh_->sphereRadius, std::sqrt(49.0f + 4 + 4) * 0.5f * 1.001f);
    // The tetrahedron's faces point outward.
    for (u32 i = 0; i < 4; ++i) {
        const E3DCollisionTriangle& t = mesh_->triangles[i];
        // The sum of the corners is three times the face's centroid. The origin lies inside the
        // solid, so an outward normal gives a positive product with it.
        const float outward = t.normal[0] * (t.a[0] + t.b[0] + t.c[0]) +
                              t.normal[1] * (t.a[1] + t.b[1] + t.c[1]) +
                              t.normal[2] * (t.a[2] + t.b[2] + t.c[2]);
        EXPECT_GT(outward, 0) << i;
    }
}

TEST_P(CollisionMeshVariants, ReferenceNormalsTurnTheFace) {
    // Wound clockwise seen from +z, yet the normals (the record's, or the
    // first index's vertex normal) ask for +z.
    Record polygon = Record::Polygon(1, {{0, 0, 0, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}}, {0, 0, 1, 0});
    // Only vertex 0 has a +z normal and the other two ask for -z, so the expected +z shows that
    // the first index decides, not a majority or an average.
    Record mesh = Record::Mesh({{0, 0, 0, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}}, {{0, 1, 2}},
                               {{0, 0, 1, 0}, {0, 0, -1, 0}, {0, 0, -1, 0}});
    Record bare = Record::Polygon(0, {{0, 0, 0, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}}, {0, 0, 1, 0});
    Build(mesh_.get(), {&polygon, &mesh, &bare});
    ASSERT_EQ(mesh_->triangleCount, 3u);
    EXPECT_EQ(mesh_->triangles[0].normal[2], 1.0f);
    EXPECT_EQ(mesh_->triangles[1].normal[2], 1.0f);
    EXPECT_EQ(mesh_->triangles[2].normal[2], -1.0f);  // kind without bit 1: as wound
}

TEST_P(CollisionMeshVariants, DegenerateAndMalformedFacesAreLeftOut) {
    // Points 0, 1 and 2 form a proper triangle; point 3 lies on the line through 0 and 1 and
    // serves for the collinear case.
    const std::vector<Point> points{{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {2, 0, 0, 1}};
    // Most cases pair a bad face with a good one, so the count shows that the bad face is dropped
    // without losing the other. In the truncated block, 8 bytes of header and 16 for the first
    // face leave 8, enough for only the second face's count and one index.
    const struct {
        const char* name;
        Record record;
        u32 triangles;
    } cases[] = {
        {"repeated corner", Record::Mesh(points, {{0, 0, 1}, {0, 1, 2}}), 1},
        {"collinear corners", Record::Mesh(points, {{0, 1, 3}, {0, 1, 2}}), 1},
        {"fewer than three indices", Record::Mesh(points, {{0, 1}, {}, {0, 1, 2, 3}}), 1},
        {"index past the vertices", Record::Mesh(points, {{0, 1, 4}, {0, 1, 2}}), 1},
        // The block's size ends inside the second face: it is not read.
        {"face past the block", Record::Mesh(points, {{0, 1, 2}, {0, 2, 1}}, {}, 8 + 16 + 8), 1},
        {"count past the block", Record::Mesh(points, {{0, 1, 2}}, {}, {}, 1000000), 1},
        {"block too small for a count", Record::Mesh(points, {{0, 1, 2}}, {}, 4), 0},
        {"nan corner", Record::Polygon(0, {{NAN, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}), 0},
    };
    for (const auto& c : cases) {
        Build(mesh_.get(), {&c.record});
        EXPECT_EQ(mesh_->triangleCount, c.triangles) << c.name;
        // The surviving triangle is always 0, 1, 2, which covers (0.2, 0.2), so a segment through
        // that point must hit it. This catches a right count with wrong contents.
        if (c.triangles == 1) {
            EXPECT_EQ(SegmentContact(mesh_.get(), {0.2f, 0.2f, 1}, {0.2f, 0.2f, -1}, 0).flag, -1)
                << c.name;
        }
    }
}

TEST_P(CollisionMeshVariants, RebuildWithTheSameCountKeepsTheBuffer) {
    Record a = FlatTriangle(0);
    Record b = FlatTriangle(2);
    Build(mesh_.get(), {&a});
    void* buffer = mesh_->buffer;
    Build(mesh_.get(), {&b});
    EXPECT_EQ(mesh_->buffer, buffer);
    // The kept buffer must still be refilled: z = 2 comes from the second record.
    EXPECT_EQ(mesh_->triangles[0].a[2], 2.0f);
    Build(mesh_.get(), {&a, &b});
    EXPECT_EQ(mesh_->triangleCount, 2u);
    // A build that finds nothing keeps the box and sphere it had.
    const float radius = mesh_->sphereRadius;
    // The radius saved above belongs to the two-triangle build, so finding it again shows that an
    // empty build leaves it alone.
    Build(mesh_.get(), {});
    EXPECT_EQ(mesh_->triangleCount, 0u);
    EXPECT_EQ(mesh_->sphereRadius, radius);
}

TEST_P(CollisionMeshVariants, EmptyMeshAnswers) {
    // Before any build: no triangles and a zero bounding sphere.
    EXPECT_EQ(SphereInside(mesh_.get(), {0, 0, 0}, 1), -1);
    // With no planes to reject the sphere, only the bounding test decides. Here the distance 3
    // exceeds 0 + 1, while at the origin 0 does not, which gives -1 without a single triangle.
    EXPECT_EQ(SphereInside(mesh_.get(), {3, 0, 0}, 1), 0);
    EXPECT_EQ(SphereContact(mesh_.get(), {0, 0, 0}, 1).flag, 0);
    EXPECT_EQ(SegmentContact(mesh_.get(), {-1, 0, 0}, {1, 0, 0}, 1).flag, 0);
    Build(mesh_.get(), {});
    EXPECT_EQ(mesh_->triangleCount, 0u);
    // An empty build leaves the zero sphere as it was, and 0.5 is within 0 + 1.
    EXPECT_EQ(SphereInside(mesh_.get(), {0.5f, 0, 0}, 1), -1);
}

TEST_P(CollisionMeshVariants, SphereInsideTheTetrahedron) {
    Record tetra = Tetrahedron();
    Build(mesh_.get(), {&tetra});
    const float faceDistance = 1.0f / std::sqrt(3.0f);  // centre to each face plane
    // A sphere is rejected only when its centre lies r or more in front of some plane, so a centre
    // behind them all passes for any r. At (-0.8, -0.8, -0.8) the centre is 1.386 - 0.577 = 0.808
    // in front of one face, well over 0.1. At -1.2 it is 1.501 in front, under the radius of 2.
    const struct {
        std::array<float, 3> centre;
        float radius;
        i32 flag;
    } cases[] = {
        {{0, 0, 0}, 0.1f, -1},
        {{0, 0, 0}, faceDistance * 0.99f, -1},
        {{0, 0, 0}, faceDistance * 1.01f, -1},  // reaching past every plane is still inside
        // Outside one face plane by more than r.
        {{-0.8f, -0.8f, -0.8f}, 0.1f, 0},
        // Outside the bounding sphere by less than r.
        {{-1.2f, -1.2f, -1.2f}, 2.0f, -1},
        {{9, 9, 9}, 1.0f, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SphereInside(mesh_.get(), c.centre, c.radius), c.flag)
            << c.centre[0] << " r " << c.radius;
}

TEST_P(CollisionMeshVariants, SphereContactPicksTheNearest) {
    Record low = FlatTriangle(0);
    Record high = FlatTriangle(0.3f);
    Record same =
        Record::Polygon(1, {{0, 0, 0.3f, 1}, {2, 0, 0.3f, 1}, {0, 2, 0.3f, 1}}, {0, 0, -1, 0});
    Build(mesh_.get(), {&low, &high});
    // The centre is 0.2 from the low plane and 0.1 from the high one, so the later triangle must
    // replace the earlier hit.
    Answer a = SphereContact(mesh_.get(), {0.2f, 0.2f, 0.2f}, 0.5f, {1, 0, -1});
    EXPECT_EQ(a.flag, -1);
    EXPECT_FLOAT_EQ(a.contact[2], 0.3f);
    EXPECT_EQ(a.normal, (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(a.vector, (std::array<float, 3>{1, 0, 1}));  // mirrored at the plane
    // Equal distances: the first in array order.
    Build(mesh_.get(), {&same, &high});
    // Both planes are 0.1 away. A later triangle must be strictly nearer to win, so the one listed
    // first keeps the contact, recognisable by its -z normal.
    a = SphereContact(mesh_.get(), {0.2f, 0.2f, 0.2f}, 0.5f);
    EXPECT_EQ(a.normal, (std::array<float, 3>{0, 0, -1}));
    // Beyond r of every plane, or off the triangle by more than r: nothing.
    EXPECT_EQ(SphereContact(mesh_.get(), {0.2f, 0.2f, 1.0f}, 0.5f).flag, 0);
    // The bounding test already settles this one: the sphere about (1, 1, 0.3) has a radius of
    // about 1.416, and the distance 2.83 exceeds 1.416 + 0.5.
    EXPECT_EQ(SphereContact(mesh_.get(), {3.0f, 3.0f, 0.3f}, 0.5f).flag, 0);
    // Off the edge by less than r: the corner test widens the angles.
    Build(mesh_.get(), {&low});
    // At corner c the cosine towards the projected point is 0.655, below the corner's own 0.707.
    // Subtracting r / d = 0.2 / 0.702 lowers the threshold to 0.422, so the point passes.
    EXPECT_EQ(SphereContact(mesh_.get(), {-0.05f, 0.3f, 0.1f}, 0.2f).flag, -1);
    // Here the cosine at corner c is 0.243 and the threshold 0.707 - 0.343 = 0.364, so the
    // widening is not enough.
    EXPECT_EQ(SphereContact(mesh_.get(), {-0.3f, 0.5f, 0.1f}, 0.2f).flag, 0);
    // Just outside the bounding sphere, within r of the face: still found.
    EXPECT_EQ(SphereContact(mesh_.get(), {0.2f, 0.2f, 0.6f}, 0.65f).flag, -1);
    // The centre is 0.735 from the middle of a bounding sphere of radius 0.708, so both calls pass
    // the bounding test. The plane distance of 0.6 then decides: below 0.65, not below 0.55.
    EXPECT_EQ(SphereContact(mesh_.get(), {0.2f, 0.2f, 0.6f}, 0.55f).flag, 0);
}

TEST_P(CollisionMeshVariants, SegmentContactAtTheEnds) {
    Record t = FlatTriangle(0);
    Build(mesh_.get(), {&t});
    // The segment that ends just short would reach the plane at t = 1 / 0.999, about 1.001, which
    // is beyond the small tolerance at the far end. A segment parallel to the plane gives no
    // contact, even when it lies in it.
    const struct {
        const char* name;
        std::array<float, 3> p0, p1;
        i32 flag;
    } cases[] = {
        {"starts on it (t = 0)", {0.2f, 0.2f, 0}, {0.2f, 0.2f, 1}, -1},
        {"ends on it (t = 1)", {0.2f, 0.2f, 1}, {0.2f, 0.2f, 0}, -1},
        {"ends just short", {0.2f, 0.2f, 1}, {0.2f, 0.2f, 0.001f}, 0},
        {"crosses", {0.2f, 0.2f, -1}, {0.2f, 0.2f, 1}, -1},
        {"parallel in the plane", {-1, 0.2f, 0}, {2, 0.2f, 0}, 0},
        {"parallel above", {-1, 0.2f, 0.01f}, {2, 0.2f, 0.01f}, 0},
        {"misses beside", {2, 2, -1}, {2, 2, 1}, 0},
        {"too short to be a segment", {0.2f, 0.2f, 0}, {0.2f, 0.2f, 5e-8f}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SegmentContact(mesh_.get(), c.p0, c.p1, 0.01f).flag, c.flag) << c.name;
    // Starting on it and leaving against the normal gives t = -0.0: not below
    // 0.0 for the SSE variant, a set sign bit for the x87 one.
    EXPECT_EQ(SegmentContact(mesh_.get(), {0.2f, 0.2f, 0}, {0.2f, 0.2f, -1}, 0.01f).flag,
              GetParam() ? -1 : 0);
    // The crossing is at t = 0.5, hence x = 0.3. The returned vector is the whole step from start
    // to end, (0.2, 0, -2), mirrored at the plane and not normalised.
    Answer a = SegmentContact(mesh_.get(), {0.2f, 0.2f, 1}, {0.4f, 0.2f, -1}, 0);
    EXPECT_EQ(a.flag, -1);
    EXPECT_FLOAT_EQ(a.contact[0], 0.3f);
    EXPECT_EQ(a.normal, (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(a.vector, (std::array<float, 3>{0.2f, 0, 2}));
    // Two planes crossed: the one nearer the start.
    Record far = FlatTriangle(-0.5f);
    Build(mesh_.get(), {&far, &t});
    EXPECT_FLOAT_EQ(SegmentContact(mesh_.get(), {0.2f, 0.2f, 1}, {0.2f, 0.2f, -1}, 0).contact[2],
                    0.0f);
}

// ---------------------------------------------------------------------
// Random queries against a double-precision model of the same rules. A
// query whose answer hangs on a comparison closer than the margin is not
// compared: the two precisions may settle it either way.

using D3 = std::array<double, 3>;
D3 Sub(D3 a, D3 b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double Dot(D3 a, D3 b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double Len(D3 a) {
    return std::sqrt(Dot(a, a));
}
D3 Scale(D3 a, double s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}
D3 Add(D3 a, D3 b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

// Corners and normal are copied from the built mesh, so the model checks the queries alone and not
// the build.
struct ModelTriangle {
    D3 a, b, c, n;
};

// Each query clears close_, reports every comparison it relies on to Near, and ends through
// Settled, which withholds the answer if any of them was too tight. Near has to come before the
// branch it guards, or an early return would miss it.
class Model {
public:
    static constexpr double kMargin = 1e-4;

    // Returns nullopt when a decision lies within the margin.
    std::optional<i32> SphereContact(const std::vector<ModelTriangle>& ts, D3 centre, D3 p,
                                     double bound, double r, D3* contact) {
        close_ = false;
        Near(Len(Sub(p, centre)), bound + r);
        if (Len(Sub(p, centre)) > bound + r)
            return Settled(0);
        i32 flag = 0;
        for (const ModelTriangle& t : ts) {
            // The distance to the plane is signed, but a contact counts from either side, hence
            // the absolute values below.
            const double d = Dot(Sub(p, t.a), t.n);
            Near(std::fabs(d), r);
            if (std::fabs(d) >= r)
                continue;
            const D3 q = Sub(p, Scale(t.n, d));
            if (!Corners(t, q, r))
                continue;
            flag = -1;
            *contact = q;
            // The accepted distance becomes the new radius, so later triangles must be strictly
            // nearer. The corner tests of those triangles are widened by this smaller radius too,
            // which makes the result depend on array order.
            r = std::fabs(d);
        }
        return Settled(flag);
    }

    std::optional<i32> SegmentContact(const std::vector<ModelTriangle>& ts, D3 centre, double bound,
                                      D3 p0, D3 p1, double r, D3* contact) {
        close_ = false;
        const D3 d = Sub(p1, p0);
        const double length = Len(d);
        const D3 c = Sub(centre, p0);
        // Position of the sphere's centre along the segment, measured from p0. By Pythagoras, the
        // squared distance from the centre to the line is what remains of the squared distance to
        // p0. The segment must not have zero length.
        const double along = Dot(c, d) / length;
        Near(Dot(c, c) - along * along, bound * bound);
        if (Dot(c, c) - along * along > bound * bound)
            return Settled(0);
        Near(along, 0);
        // When the centre lies behind the start, the segment can meet the sphere only if it starts
        // inside it. Otherwise the centre may lie past the end by no more than the radius.
        if (along < 0) {
            Near(Dot(c, c), bound * bound);
            if (!(Dot(c, c) <= bound * bound))
                return Settled(0);
        } else {
            Near(bound + length, along);
            if (!(bound + length >= along))
                return Settled(0);
        }
        // Starting slightly above 1 lets a crossing just past the segment's end count; afterwards
        // this holds the nearest hit so far.
        double best = 1.0001219;
        i32 flag = 0;
        for (const ModelTriangle& t : ts) {
            const double e = Dot(d, t.n);
            // Skipping the triangle is harmless, because setting close_ already withdraws the
            // whole query from the comparison.
            if (std::fabs(e) < 1e-2) {  // t too sensitive to compare
                close_ = true;
                continue;
            }
            const double at = Dot(Sub(t.a, p0), t.n) / e;
            Near(at, 0);
            Near(at, best);
            if (!(at >= 0 && at < best))
                continue;
            const D3 q = Add(p0, Scale(d, at));
            // The radius stays the caller's for every triangle here, unlike in SphereContact,
            // where it shrinks with each hit.
            if (!Corners(t, q, r))
                continue;
            best = at;
            flag = -1;
            *contact = q;
        }
        return Settled(flag);
    }

    std::optional<i32> SphereInside(const std::vector<ModelTriangle>& ts, D3 centre, double bound,
                                    D3 p, double r) {
        close_ = false;
        Near(Len(Sub(p, centre)), bound + r);
        if (Len(Sub(p, centre)) > bound + r)
            return Settled(0);
        for (const ModelTriangle& t : ts) {
            // The distance keeps its sign: only being in front of a plane can reject, however deep
            // the centre lies behind it.
            Near(Dot(Sub(p, t.a), t.n), r);
            if (Dot(Sub(p, t.a), t.n) >= r)
                return Settled(0);
        }
        return Settled(-1);
    }

private:
    void Near(double a, double b) {
        // The margin grows with b, so the compared limit should be the second argument. Against a
        // limit of 1 it is 0.0002.
        if (std::fabs(a - b) < kMargin * (1 + std::fabs(b)))
            close_ = true;
    }
    std::optional<i32> Settled(i32 flag) const {
        return close_ ? std::nullopt : std::optional<i32>(flag);
    }
    // Tests whether q, seen from the corner, lies within the corner's angle to both edges. Larger
    // cosines mean smaller angles, so lowering the threshold by r / d opens the angle, and the
    // closer q is to the corner, the wider.
    bool Corner(D3 corner, D3 first, D3 second, D3 q, double r) {
        const D3 toQ = Sub(q, corner);
        const double d = Len(toQ);
        // So near the corner the direction to q means nothing and the divisions by d would blow
        // up. The query is marked undecided, and the returned value no longer matters.
        if (d < kMargin) {
            close_ = true;
            return true;
        }
        const D3 e1 = Sub(first, corner);
        const D3 e2 = Sub(second, corner);
        const double cosine = Dot(e1, e2) / (Len(e1) * Len(e2));
        const double threshold = cosine - r / d;
        const double q1 = Dot(e1, toQ) / (Len(e1) * d);
        const double q2 = Dot(e2, toQ) / (Len(e2) * d);
        Near(q1, threshold);
        Near(q2, threshold);
        return q1 >= threshold && q2 >= threshold;
    }
    bool Corners(const ModelTriangle& t, D3 q, double r) {
        // The angles at b and c together involve all three edges, so corner a gets no test of its
        // own. If b fails, c is not evaluated and cannot mark the query as close.
        return Corner(t.b, t.a, t.c, q, r) && Corner(t.c, t.a, t.b, q, r);
    }
    bool close_ = false;
};

TEST_P(CollisionMeshVariants, RandomQueriesAgreeWithTheModel) {
    // Fixed seeds make a failure repeatable, and each variant gets its own sequence.
    nbx_test::Random random(GetParam() ? 0x5EED0001u : 0x5EED0002u);
    auto uniform = [&](double low, double high) {
        return low + (high - low) * (random.Next() % 1000001) / 1000000.0;
    };
    int compared = 0;
    for (int round = 0; round < 20; ++round) {
        std::vector<Point> points;
        std::vector<std::vector<u32>> faces;
        for (u32 i = 0; i < 24; ++i) {
            points.push_back({static_cast<float>(uniform(-1, 1)),
                              static_cast<float>(uniform(-1, 1)),
                              static_cast<float>(uniform(-1, 1)), 1});
        }
        // No two faces share a point, so 24 points give eight independent triangles. The count
        // check below relies on none of them being degenerate.
        for (u32 i = 0; i < 24; i += 3)
            faces.push_back({i, i + 1, i + 2});
        Record record = Record::Mesh(points, faces);
        Build(mesh_.get(), {&record});
        ASSERT_EQ(mesh_->triangleCount, 8u);
        std::vector<ModelTriangle> model;
        for (u32 i = 0; i < mesh_->triangleCount; ++i) {
            const E3DCollisionTriangle& t = mesh_->triangles[i];
            model.push_back({{t.a[0], t.a[1], t.a[2]},
                             {t.b[0], t.b[1], t.b[2]},
                             {t.c[0], t.c[1], t.c[2]},
                             {t.normal[0], t.normal[1], t.normal[2]}});
        }
        const D3 centre{mesh_->sphereCentre[0], mesh_->sphereCentre[1], mesh_->sphereCentre[2]};
        const double bound = mesh_->sphereRadius;
        Model m;
        for (int q = 0; q < 100; ++q) {
            const std::array<float, 3> p{static_cast<float>(uniform(-1.5, 1.5)),
                                         static_cast<float>(uniform(-1.5, 1.5)),
                                         static_cast<float>(uniform(-1.5, 1.5))};
            const std::array<float, 3> p1{static_cast<float>(uniform(-1.5, 1.5)),
                                          static_cast<float>(uniform(-1.5, 1.5)),
                                          static_cast<float>(uniform(-1.5, 1.5))};
            const float r = static_cast<float>(uniform(0.01, 0.4));
            const D3 pd{p[0], p[1], p[2]};
            const D3 p1d{p1[0], p1[1], p1[2]};
            D3 expectedContact{};
            // The condition tests whether the model settled on an answer, not the flag itself, so
            // a settled 0 is compared as well.
            if (auto flag = m.SphereContact(model, centre, pd, bound, r, &expectedContact)) {
                ++compared;
                Answer a = SphereContact(mesh_.get(), p, r);
                ASSERT_EQ(a.flag, *flag) << "sphere " << round << "/" << q;
                // The contact is compared only after a hit; on a miss the model leaves
                // expectedContact untouched.
                for (int k = 0; k < 3 && *flag; ++k)
                    EXPECT_NEAR(a.contact[k], expectedContact[k], 1e-3);
            }
            if (auto flag = m.SegmentContact(model, centre, bound, pd, p1d, r, &expectedContact)) {
                ++compared;
                Answer a = SegmentContact(mesh_.get(), p, p1, r);
                ASSERT_EQ(a.flag, *flag) << "segment " << round << "/" << q;
                for (int k = 0; k < 3 && *flag; ++k)
                    EXPECT_NEAR(a.contact[k], expectedContact[k], 1e-3);
            }
            if (auto flag = m.SphereInside(model, centre, bound, pd, r)) {
                ++compared;
                ASSERT_EQ(SphereInside(mesh_.get(), p, r), *flag) << "inside " << round << "/" << q;
            }
        }
    }
    // There are 20 * 100 * 3 = 6000 queries in all. The lower bound keeps the test from passing
    // merely because the margin excluded most of them.
    EXPECT_GT(compared, 5000);  // nearly all queries were clear-cut
}

INSTANTIATE_TEST_SUITE_P(BothVariants, CollisionMeshVariants, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "SSE" : "X87";
                         });

}  // namespace
