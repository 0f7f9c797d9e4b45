// Arbitrary polygon records for the collision mesh: a mesh record whose
// vertex count, positions, normals and face block (its stated size, face
// count, vertex counts and indices; the size within the block) come from
// the input, and a plain
// polygon, built by both variants and queried with spheres and segments
// from the input. The build reads only inside the face block and the
// vertices, keeps no degenerate or non-finite triangle, and every answer is
// a flag of 0 or -1.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/system/processor.h"
#include "raster/kernels/collision_mesh.h"
#include "testing/fuzz_check.h"

namespace {

using nbx_test::Check;

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    u32 Next(u32 bytes) {
        u32 value = 0;
        for (u32 i = 0; i < bytes; ++i)
            value = (value << 8) | (position_ < size_ ? data_[position_++] : 0);
        return value;
    }
    // Small coordinates mostly, any float now and then.
    float Coordinate() {
        const u32 v = Next(2);
        if ((v & 0xFF) == 0xFF) {
            const u32 bits = Next(4);
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        }
        return static_cast<float>(static_cast<i16>(v)) / 4096.0f;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

void CheckTriangles(const E3DCollisionMesh* mesh) {
    for (u32 i = 0; i < mesh->triangleCount; ++i) {
        const E3DCollisionTriangle& t = mesh->triangles[i];
        Check(t.lengthAB > 0 && t.lengthCB > 0 && t.lengthCA > 0);
        Check(std::isfinite(t.cosB) && std::isfinite(t.cosC));
        Check(std::isfinite(t.normal[0]) && std::isfinite(t.normal[1]) &&
              std::isfinite(t.normal[2]));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    const u32 vertices = in.Next(1) % 24;
    const bool normals = in.Next(1) & 1;
    std::vector<float> positions(4 * std::size_t{vertices} + 4);
    std::vector<float> normalValues(4 * std::size_t{vertices} + 4);
    for (float& v : positions)
        v = in.Coordinate();
    for (float& v : normalValues)
        v = in.Coordinate();
    // The face block: stated size and face count, then words from the input
    // (small ones mostly, so that vertex counts and indices land in range).
    const u32 words = in.Next(1) % 64;
    std::vector<u32> block(2 + words);
    // The stated size is the block's extent, the one thing the build must
    // trust: at most the words there are, perhaps fewer or not whole.
    block[0] = (in.Next(1) & 0x80) ? in.Next(2) % ((2 + words) * 4 + 1) : (2 + words) * 4;
    block[1] = (in.Next(1) & 0x80) ? in.Next(4) : in.Next(1) % 16;
    for (u32 i = 0; i < words; ++i)
        block[2 + i] = (in.Next(1) & 0x80) ? in.Next(4) : in.Next(1) % 26;

    // The record in one block, exactly as long as its face block's words.
    const std::size_t headerBytes =
        sizeof(E3DPrimitive) + sizeof(E3DPrimitiveMesh) + std::size_t{vertices} * 8;
    std::vector<u64> storage((headerBytes + block.size() * 4 + 7) / 8);
    E3DPrimitive header{kE3DPrimitiveMesh, nullptr, vertices, 0};
    E3DPrimitiveMesh mesh{positions.data(), normals ? normalValues.data() : nullptr};
    u8* bytes = reinterpret_cast<u8*>(storage.data());
    std::memcpy(bytes, &header, sizeof header);
    std::memcpy(bytes + sizeof header, &mesh, sizeof mesh);
    std::memcpy(bytes + headerBytes, block.data(), block.size() * 4);
    // Exactly as long as the words given, so that a read past them is caught.
    std::vector<u8> record(bytes, bytes + headerBytes + block.size() * 4);

    E3DPrimitiveVertex corners[3];
    for (u32 i = 0; i < 3; ++i)
        corners[i] = {positions.data() + 4 * (i % (vertices + 1)), normalValues.data(), {0, 0}};
    std::vector<u8> polygon(sizeof(E3DPrimitive) + sizeof corners);
    const E3DPrimitive polygonHeader{in.Next(1) & 0xF, nullptr, 3, 0};
    std::memcpy(polygon.data(), &polygonHeader, sizeof polygonHeader);
    std::memcpy(polygon.data() + sizeof polygonHeader, corners, sizeof corners);

    const E3DPrimitive* records[3] = {reinterpret_cast<const E3DPrimitive*>(record.data()), nullptr,
                                      reinterpret_cast<const E3DPrimitive*>(polygon.data())};
    const u32 saved = vksGetEnabledProcessorType();
    for (const bool sse : {false, true}) {
        vksEnableProcessorType(saved);
        if (!sse)
            vksDisableProcessorType(NBX_CPU_SSE | NBX_CPU_SSE2 | NBX_CPU_SSE3);
        E3DCollisionMesh* m = e3dCreateCollisionMesh();
        Check(m != nullptr);
        Check(m->build(m, records, 3) == 0);
        CheckTriangles(m);
        for (int q = 0; q < 4; ++q) {
            float p[3] = {in.Coordinate(), in.Coordinate(), in.Coordinate()};
            float e[3] = {in.Coordinate(), in.Coordinate(), in.Coordinate()};
            const float r = std::fabs(in.Coordinate());
            float out[3][3];
            i32 flag = 7;
            Check(m->sphereInside(m, p, r, &flag) == 0 && (flag == 0 || flag == -1));
            flag = 7;
            Check(m->sphereContact(m, p, r, &flag, out[0], out[1], out[2]) == 0 &&
                  (flag == 0 || flag == -1));
            flag = 7;
            Check(m->segmentContact(m, p, e, r, &flag, out[0], out[1], out[2]) == 0 &&
                  (flag == 0 || flag == -1));
        }
        Check(m->destroy(m) == 0);
    }
    vksEnableProcessorType(saved);
    return 0;
}
