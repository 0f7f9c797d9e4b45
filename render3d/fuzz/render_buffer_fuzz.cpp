// Random sequences of operations on two render buffers, with counts,
// indices, vertex data and type codes taken from the input as scripts and
// models would pass them: every call answers (0 or an error), queries stay
// consistent with what was stored, and replays between the buffers end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render3d/fuzz/fuzz_input.h"
#include "render3d/material.h"
#include "render3d/render_buffer.h"
#include "testing/fuzz_check.h"

using namespace ZerovaGL;
using nbx_test::Check;

namespace {

using render3d_fuzz::Input;

// The input acts as a small program: each step reads an operation byte, a pick byte and an index
// byte, and the chosen operation then reads its own data. Two buffers share three materials and
// can take each other as source or replay target, so a call meets whatever state earlier steps
// left behind. CheckQueries compares reported counts with the stored records, both when a step
// asks for it and for both buffers at the end. The materials are declared before the buffers and
// therefore outlive them.
constexpr u32 kMaxVertices = 40;

struct Mesh {
    u32 triangles, vertices;
    std::vector<float> positions, normals, uvs;
    std::vector<S3DColor> colours;
    std::vector<u32> indices;
    // The update cases also use bits 8 and 16: where they are clear, positions or indices are
    // passed as null.
    u8 which;  // bits: normals, uvs, colours given
};

// A strip of t triangles gets t + 2 vertices, so even t = 0 has two. Every array is read whatever
// `which` says, so that byte doesn't shift how the rest of the input is understood.
Mesh ReadMesh(Input& in, bool strip) {
    Mesh m;
    m.triangles = in.Byte() % 24;
    m.vertices = strip ? m.triangles + 2 : in.Byte() % kMaxVertices;
    m.which = in.Byte();
    // Positions and normals take four floats per vertex, texture coordinates two.
    m.positions = in.Floats(4 * u64{m.vertices});
    m.normals = in.Floats(4 * u64{m.vertices});
    m.uvs = in.Floats(2 * u64{m.vertices});
    m.colours.resize(m.vertices);
    for (S3DColor& c : m.colours)
        c = {in.Word(), in.Word()};
    m.indices.resize(3 * u64{m.triangles});
    // Mostly valid indices; now and then one at or past the vertex count.
    for (u32& i : m.indices) {
        const u8 b = in.Byte();
        // Without vertices there is nothing to take a remainder by, so the byte itself is used,
        // and whatever it is lies out of range.
        i = b == 0xFF ? in.Word() : (m.vertices ? b % m.vertices : b);
    }
    return m;
}

// An empty vector's data() may be null as well, so a mesh without vertices can pass null even for
// an array marked as given.
const float* Given(const std::vector<float>& v, bool given) {
    return given ? v.data() : nullptr;
}

// Every mesh's report agrees with its record, and copies fit what the
// record says.
void CheckQueries(S3DRenderBuffer& buffer) {
    // Sums over the meshes that report successfully; those of kind 0 are skipped and must not show
    // up in the buffer's totals either.
    u32 triangles = 0, vertices = 0;
    for (u32 i = 0; i < buffer.GetMeshCount(); ++i) {
        const S3DRenderBuffer::Primitive* p = buffer.GetPrimitive(i);
        Check(p != nullptr);
        S3DMeshInfo info;
        // A capacity of 0 with no arrays set asks for the counts alone, which then size the arrays
        // for the second call.
        const NBXError result = buffer.GetMeshInfoAt(&info, i, 0);
        Check(result == (p->kind == 0 ? 1 : 0));
        if (result)
            continue;
        triangles += info.triangleCount;
        vertices += info.vertexCount;
        // The extra element keeps data() non-null when a mesh has no vertices or no triangles.
        std::vector<float> positions(4 * u64{info.vertexCount} + 1);
        std::vector<u32> indices(3 * u64{info.triangleCount} + 1);
        std::vector<u32> sub(3 * u64{p->subIndexCounts[1]} + 1);
        S3DMeshInfo full;
        full.positions = positions.data();
        full.indices = indices.data();
        full.subIndices[1] = sub.data();
        Check(buffer.GetMeshInfoAt(&full, i, info.vertexCount) == 0);
        // full.indices is tested again after the call, so a mesh for which it comes back null is
        // not compared. Otherwise each copied index must name one of the mesh's own vertices.
        for (u32 k = 0; full.indices && k < 3 * info.triangleCount; ++k)
            Check(indices[k] < info.vertexCount);
    }
    Check(buffer.GetTotalTriangleCount() == triangles);
    Check(buffer.GetTotalVertexCount() == vertices);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    S3DMaterial materials[3];
    S3DSurfaceAttribute attribute;
    attribute.flagsShading = no_write_zbuffer;
    materials[1].SetSurfaceAttribute(attribute);
    attribute.flagsShading = texture_mapping | hint_of_alpha;
    materials[2].SetSurfaceAttribute(attribute);
    S3DRenderBuffer buffers[2];

    // Each step takes at least one byte while any remain, so the loop would end without the limit;
    // 200 bounds the work a long input can cause.
    for (int step = 0; step < 200 && in.More(); ++step) {
        const u8 op = in.Byte();
        // The top bit picks the buffer and the whole byte picks the operation: 0x83 is 131, which
        // means buffers[1] and, as 131 % 24 = 11, case 11.
        S3DRenderBuffer& b = buffers[op >> 7];
        S3DRenderBuffer& other = buffers[1 - (op >> 7)];
        const u8 pick = in.Byte();
        // The low two bits choose the material, with 3 standing for null, and the high four bits
        // choose the submit flags. A pick of 0x52 gives materials[2] with kSubmitFlush and
        // kSubmitVertexColours. Several cases use the low bits again for choices of their own.
        S3DMaterial* material = pick % 4 == 3 ? nullptr : &materials[pick % 4];
        const u32 flags =
            (pick & 0x10 ? kSubmitFlush : 0) | (pick & 0x20 ? kSubmitGenerateNormals : 0) |
            (pick & 0x40 ? kSubmitVertexColours : 0) | (pick & 0x80 ? kSubmitGenerateTangents : 0);
        // 0 to 11, often past the last mesh, so the calls below must cope with an index that names
        // nothing.
        const u32 index = in.Byte() % 12;
        const u32 before = b.GetMeshCount();
        switch (op % 24) {
            case 0:
            case 1: {
                const Mesh m = ReadMesh(in, false);
                const NBXError r = b.AddIndexedTriangleList(
                    material, flags, m.triangles, m.vertices, m.positions.data(),
                    Given(m.normals, m.which & 1), Given(m.uvs, m.which & 2),
                    m.which & 4 ? m.colours.data() : nullptr, m.indices.data());
                Check(r == 0 || r == 1);
                // An accepted list adds exactly one mesh, and a refused one leaves the count as it
                // was.
                Check(b.GetMeshCount() == before + (r == 0 ? 1 : 0));
                break;
            }
            case 2: {
                const Mesh m = ReadMesh(in, true);
                const NBXError r = b.AddTriangleStrip(
                    material, flags, m.triangles, m.positions.data(), Given(m.normals, m.which & 1),
                    Given(m.uvs, m.which & 2), m.which & 4 ? m.colours.data() : nullptr);
                Check(b.GetMeshCount() == before + (r == 0 ? 1 : 0));
                break;
            }
            case 3: {
                // `end` runs from -128 to 127 and may lie before `index`. The source may be b
                // itself, or a buffer that has already taken b as its source. Whatever the range,
                // only a null material may make the call fail.
                const i32 end = static_cast<i8>(in.Byte());
                S3DRenderBuffer& source = in.Byte() & 1 ? b : other;
                Check(b.AddVertexBuffer(material, flags, &source, index, end) ==
                      (material ? 0 : 1));
                break;
            }
            case 4: {
                // The counts come from the input and not from the stored mesh, so they often
                // disagree with it; the call may answer 0 or 1 but nothing else.
                const Mesh m = ReadMesh(in, false);
                Check(b.UpdateIndexedTriangleList(
                          index, 0, m.triangles, m.vertices, Given(m.positions, m.which & 8),
                          Given(m.normals, m.which & 1), Given(m.uvs, m.which & 2),
                          m.which & 4 ? m.colours.data() : nullptr,
                          m.which & 16 ? m.indices.data() : nullptr) <= 1);
                break;
            }
            case 5: {
                const Mesh m = ReadMesh(in, true);
                Check(b.UpdateTriangleStrip(index, 0, m.triangles, Given(m.positions, m.which & 8),
                                            Given(m.normals, m.which & 1),
                                            Given(m.uvs, m.which & 2),
                                            m.which & 4 ? m.colours.data() : nullptr) <= 1);
                break;
            }
            case 6: {
                const Mesh m = ReadMesh(in, false);
                Check(b.UpdateSubIndexedTriangleList(index, pick % 5, m.triangles,
                                                     m.indices.data()) <= 1);
                break;
            }
            case 7: {
                const u32 bones = 1 + in.Byte() % 4;
                const S3DRenderBuffer::Primitive* p = b.GetPrimitive(index);
                // SetBoneWeightMap is told the number of bones but not of vertices, so each map
                // must be as long as the stored mesh. If no mesh has this index, the maps are
                // empty.
                const u32 n = p ? p->vertexCount : 0;
                std::vector<std::vector<float>> weights(bones);
                std::vector<const float*> maps(bones);
                for (u32 i = 0; i < bones; ++i) {
                    weights[i] = in.Floats(n);
                    maps[i] = weights[i].data();
                }
                Check(b.SetBoneWeightMap(index, bones, maps.data()) <= 1);
                break;
            }
            case 8: {
                const u32 bones = 1 + in.Byte() % 4;
                // Each bone takes twelve matrix floats and three translation floats.
                const std::vector<float> matrices = in.Floats(12 * bones);
                const std::vector<float> translations = in.Floats(3 * bones);
                Check(b.SetBoneMatrix(index, bones, matrices.data(), translations.data()) <= 1);
                break;
            }
            case 9:
                // Allocates 0 to 4 targets, while case 10 picks targets 0 to 4 on its own, so it
                // can name one that was never allocated.
                Check(b.AllocateMorphing(index, in.Byte() % 5) <= 1);
                break;
            case 10: {
                const Mesh m = ReadMesh(in, false);
                Check(b.SetMorphingTargetMesh(
                          index, pick % 5, m.vertices, Given(m.positions, m.which & 8),
                          Given(m.normals, m.which & 1), Given(m.uvs, m.which & 2),
                          m.which & 4 ? m.colours.data() : nullptr) <= 1);
                break;
            }
            case 11: {
                // The remainder keeps the sign of the byte, which gives -5 to 5; 0x80 is -128 and
                // becomes -2.
                const i32 first = static_cast<i8>(in.Byte()) % 6;
                const i32 second = static_cast<i8>(in.Byte()) % 6;
                Check(b.SetMorphingApplication(index, first, second, in.Floats(1)[0]) <= 1);
                i32 f = 9, s = 9;
                float w;
                // Whatever was requested, -5 for instance, a reported target may not be below -1.
                if (b.GetMorphingApplication(index, &f, &s, &w) == 0)
                    Check(f >= -1 && s >= -1);
                break;
            }
            case 12: {
                const S3DMatrix m = {{{in.Floats(1)[0], 0, 0}, {0, 1, 0}, {0, 0, 1}}};
                const S3DVector t = {in.Floats(1)[0], in.Floats(1)[0], in.Floats(1)[0]};
                const S3DColor c = {in.Word(), in.Word()};
                const u32 transparency = in.Word() % 400;
                if (pick & 1)
                    Check(b.SetMatrixTransformation(&m, &t, pick & 2 ? &c : nullptr,
                                                    transparency) == 0);
                else
                    Check(b.AddMatrixTransformation(&m, &t, pick & 2 ? &c : nullptr,
                                                    transparency) == 0);
                // 999 would fail the check below, so a call that answers 0 without storing a
                // transparency is noticed. Requests go up to 399, but the stored value must stay
                // within 256.
                u32 stored = 999;
                S3DMatrix gm;
                S3DVector gt;
                Check(b.GetMatrixTransformation(&gm, &gt, nullptr, &stored) == 0);
                Check(stored <= 256);
                break;
            }
            case 13:
                Check(b.PushTransformation() == 0);
                break;
            case 14:
                // Nothing pairs pushes with pops, so a pop may find nothing to restore and answer
                // 1.
                Check(b.PopTransformation() <= 1);
                break;
            case 15:
                if (pick & 1)
                    Check(b.ResetTransformation() == 0);
                else
                    b.SetSorting(pick & 2);
                break;
            case 16: {
                const char16_t names[4][3] = {u"a", u"bb", u"c", u""};
                const u32 type = in.Byte() % 10;
                const u32 count = in.Byte() % 24;
                const std::vector<float> values = in.Floats(16 * u64{count});
                // The values may be null although count is not 0. When present they provide
                // sixteen floats per item, whatever the type code.
                const NBXError r = b.SetTaggedData(names[pick % 4], type,
                                                   in.Byte() & 1 ? values.data() : nullptr, count);
                Check(r <= 1);
                break;
            }
            case 17:
                Check(b.Flush() == 0);
                break;
            case 18: {
                const i32 end = static_cast<i8>(in.Byte());
                // The replay's result is not checked; what matters here is that it returns, even
                // if the two buffers refer to each other.
                const NBXError r =
                    pick & 1 ? b.RenderBufferTo(&other, in.Word(), in.Word(), index, end)
                             : b.RenderBatchedTo(&other, in.Word(), in.Word(), index, end);
                (void)r;
                break;
            }
            case 19:
                Check(b.EnableToRenderMesh(index, static_cast<i8>(in.Byte()), pick & 1) <= 1);
                // The index test comes first, so GetPrimitive is dereferenced only for an existing
                // mesh; for any other index the answer must be false.
                Check(b.IsEnabledToRenderMesh(index) ==
                      (index < b.GetMeshCount() && b.GetPrimitive(index)->enabled));
                break;
            case 20:
                Check(b.ClearBuffer() == 0);
                Check(b.IsEmpty());
                break;
            case 21: {
                // The return value is the unit size and not an error code. Any word may be
                // requested, so even 0 must come back as a multiple of 16 that is at least 256.
                const u32 unit = b.SetBufferUnitSize(in.Word());
                Check(unit >= 256 && unit % 16 == 0 && unit <= S3DRenderBuffer::kMaxUnitSize);
                break;
            }
            case 22: {
                float centre[3];
                const double radius = b.GetCircumscribedSphere(centre);
                // Written as a negation so that NaN passes, since vertex positions may themselves
                // be NaN; `radius >= 0` would reject it.
                Check(!(radius < 0));
                break;
            }
            default:
                CheckQueries(b);
                break;
        }
    }
    CheckQueries(buffers[0]);
    CheckQueries(buffers[1]);
    return 0;
}
