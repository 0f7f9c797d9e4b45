/*
 * Checks how an OpenGL vertex buffer lays out recorded meshes, sends them to buffer objects and
 * gives those objects up again. A test usually records meshes through Meshes and then calls
 * Prepare, which runs the preparation on the context's thread while the entry table points to
 * counting functions. These note their calls in the file-level lists subData and allocations,
 * which the test compares with the expected offsets and sizes. Prepare empties both lists first,
 * so they describe the latest preparation. Where the contents matter, ReadBuffer fetches the bytes
 * back from GL.
 */
#include "render3d/opengl/gl_vertex_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "graphics/object/smart_image.h"
#include "render3d/material.h"
#include "render3d/opengl/gl_entry_points.h"
#include "render3d/opengl/gl_platform_context.h"
#include "render3d/opengl/opengl_registration.h"
#include "render3d/opengl/tests/support/gl_test_context.h"
#include "render3d/render_context_interface.h"
#include "render3d/vertex_buffer.h"

namespace ZerovaGL {
namespace {

using gl_test::ContextHolder;
using gl_test::MakeContext;
using gl_test::RunOn;
using GlVertexBufferResource = ZGLOpenGLVertexBuffer::GLResource;

// The buffer calls of a preparation, counted by stand-ins in the entry
// table that pass the calls on.
struct Call {
    GLenum target;
    u64 offset;  // glBufferSubData
    u64 size;
    bool operator==(const Call&) const = default;
};
// Filled on the context's thread during Prepare and read by the test after it returns. Calls made
// outside Prepare, such as those of ReadBuffer, do not reach them.
std::vector<Call> subData, allocations;
PFNGLBUFFERSUBDATAPROC realSubData;
PFNGLBUFFERDATAPROC realData;
// How many of the coming glBufferData calls fail. A test sets it before Prepare, which leaves it
// alone; each refusal counts it down by one.
int refusedAllocations = 0;

void NBX_GL_CALL CountingSubData(GLenum target, GLintptr offset, GLsizeiptr size,
                                 const void* data) {
    subData.push_back({target, static_cast<u64>(offset), static_cast<u64>(size)});
    realSubData(target, offset, size, data);
}

void NBX_GL_CALL CountingData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    // Noted before the refusal is decided, so a refused allocation is in the list too, with the
    // size that was asked for.
    allocations.push_back({target, 0, static_cast<u64>(size)});
    if (refusedAllocations > 0) {
        --refusedAllocations;
        return realData(target, -1, data, usage);  // GL_INVALID_VALUE, as out of memory would
    }
    realData(target, size, data, usage);
}

// Prepares on the context's thread with the counters in place.
GlVertexBufferResource* Prepare(ZGLOpenGLContext* context, ZGLOpenGLVertexBuffer& buffer) {
    subData.clear();
    allocations.clear();
    GlVertexBufferResource* resource = nullptr;
    RunOn(context, [&] {
        ZGLOpenGLEntryPoints& gl = zglEntryPoints;
        // The real pointers have to be saved before the table is changed, or the counters would
        // end up calling themselves. Saving, replacing and restoring share one run on the
        // context's thread, so later work there finds the table as it was.
        realSubData = gl.glBufferSubData;
        realData = gl.glBufferData;
        gl.glBufferSubData = CountingSubData;
        gl.glBufferData = CountingData;
        resource = buffer.PrepareForContext(context);
        gl.glBufferSubData = realSubData;
        gl.glBufferData = realData;
    });
    return resource;
}

// Bytes of a buffer object, read on the context's thread.
std::vector<u8> ReadBuffer(ZGLOpenGLContext* context, GLenum target, GLuint name, u64 offset,
                           u64 size) {
    std::vector<u8> bytes(size);
    RunOn(context, [&] {
        // Looked up on the context's thread, since an address from the platform may hold only for
        // the current context.
        const auto read = reinterpret_cast<PFNGLGETBUFFERSUBDATAPROC>(
            ZGLPlatformContext::GetProcAddress("glGetBufferSubData"));
        zglEntryPoints.glBindBuffer(target, name);
        read(target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size), bytes.data());
        zglEntryPoints.glBindBuffer(target, 0);
    });
    return bytes;
}

// Meshes of `vertices` vertices with every array, two triangles each;
// the first position of mesh i is i.
struct Meshes {
    S3DMaterial material;
    // Positions and normals take four floats a vertex, uvs two. The indices name vertices 0 to 3,
    // so a mesh needs at least four vertices.
    std::vector<float> positions, normals, uvs;
    std::vector<S3DColor> colours;
    std::vector<u32> indices{0, 1, 2, 2, 1, 3};

    explicit Meshes(u32 vertices)
        : positions(4 * vertices, 0.5f),
          normals(4 * vertices, 0.0f),
          uvs(2 * vertices, 0.25f),
          colours(vertices, S3DColor{0xFFFFFF, 0}) {}
    // Records `count` meshes from the same arrays, rewriting the first position before each call.
    // The buffer therefore has to copy the arrays during the call: with first = 20 and two meshes,
    // mesh 0 must still read 20 after the array has moved on to 21. A failed ASSERT leaves this
    // helper but not the test that called it.
    void Add(ZGLOpenGLVertexBuffer& buffer, u32 count, float first = 0) {
        for (u32 i = 0; i < count; ++i) {
            positions[0] = first + static_cast<float>(i);
            ASSERT_EQ(buffer.AddIndexedTriangleList(
                          &material, 0, 2, static_cast<u32>(colours.size()), positions.data(),
                          normals.data(), uvs.data(), colours.data(), indices.data()),
                      0);
        }
        ASSERT_EQ(buffer.Flush(), 0);
    }
};

// Positions and normals are 16 bytes a vertex each, uvs and colours 8 each. That is 48 bytes a
// vertex and 192 a mesh.
constexpr u64 kMeshBytes = 4 * (16 + 16 + 8 + 8);  // four vertices with every array
// Two triangles have six indices of 4 bytes.
constexpr u64 kIndexBytes = 24;

// Bytes sent with glBufferSubData.
u64 SentBytes() {
    u64 bytes = 0;
    for (const Call& c : subData)
        bytes += c.size;
    return bytes;
}

// The meshes whose arrays went up, by the offsets of the calls.
std::vector<u64> UploadedMeshes() {
    // A mesh counts when a call starts exactly at its first byte, a multiple of 192. Its other
    // arrays start inside the mesh, at offsets such as 64, and are passed over. This holds for
    // buffers of four-vertex meshes alone: a morph block behind two meshes would start at 384 and
    // pass for mesh 2.
    std::vector<u64> meshes;
    for (const Call& c : subData)
        if (c.target == GL_ARRAY_BUFFER && c.offset % kMeshBytes == 0)
            meshes.push_back(c.offset / kMeshBytes);
    return meshes;
}

TEST(GLVertexBuffer, OnlyTheDirtyRangeOfMeshesGoesUp) {
    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    ZGLOpenGLVertexBuffer buffer;
    Meshes meshes(4);
    meshes.Add(buffer, 10);
    ASSERT_EQ(buffer.GetLayout().Length(), 10u);
    // Meshes lie back to back in both buffers: mesh 7 starts at 7 * 192 = 1344 in the vertices and
    // at 7 * 24 = 168 in the indices.
    EXPECT_EQ(buffer.GetLayout()[7].vertexOffset, 7 * kMeshBytes);
    EXPECT_EQ(buffer.GetLayout()[7].indexOffset, 7 * kIndexBytes);
    EXPECT_EQ(buffer.GetVertexBytes(), 10 * kMeshBytes);
    EXPECT_EQ(buffer.GetIndexBytes(), 10 * kIndexBytes);

    GlVertexBufferResource* resource = Prepare(context.get(), buffer);
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(allocations, (std::vector<Call>{{GL_ARRAY_BUFFER, 0, 10 * kMeshBytes},
                                              {GL_ELEMENT_ARRAY_BUFFER, 0, 10 * kIndexBytes}}));
    // Every byte arrives through glBufferSubData, 10 * (192 + 24) = 2160 of them; the glBufferData
    // calls set the sizes.
    EXPECT_EQ(SentBytes(), 10 * (kMeshBytes + kIndexBytes));
    EXPECT_EQ(context->bufferBytes.load(), 10 * (kMeshBytes + kIndexBytes));

    // Meshes 3 (twice) and 7 changed: 3 to 7 go up, once each.
    meshes.positions[0] = 33;
    // Just the positions are given; the null arrays keep their recorded contents. The range still
    // goes up as whole meshes with their indices, 5 * 216 = 1080 bytes, and it includes 4 to 6,
    // which did not change.
    for (const u32 mesh : {3u, 7u, 3u})
        ASSERT_EQ(buffer.UpdateIndexedTriangleList(mesh, 0, 2, 4, meshes.positions.data(), nullptr,
                                                   nullptr, nullptr, nullptr),
                  0);
    EXPECT_EQ(Prepare(context.get(), buffer), resource);
    EXPECT_TRUE(allocations.empty());
    EXPECT_EQ(UploadedMeshes(), (std::vector<u64>{3, 4, 5, 6, 7}));
    EXPECT_EQ(SentBytes(), 5 * (kMeshBytes + kIndexBytes));
    // Mesh 7 is the far end of the range, so its first float shows that the update reached the
    // buffer object and not just the recorded copy.
    const std::vector<u8> seen =
        ReadBuffer(context.get(), GL_ARRAY_BUFFER, resource->arrayBuffer, 7 * kMeshBytes, 4);
    float first;
    std::memcpy(&first, seen.data(), 4);
    EXPECT_EQ(first, 33.0f);

    // Clean: nothing at all.
    Prepare(context.get(), buffer);
    EXPECT_TRUE(subData.empty());
}

TEST(GLVertexBuffer, GrowthUploadsEveryMeshAndClearingReusesTheObjects) {
    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    ZGLOpenGLVertexBuffer buffer;
    Meshes meshes(4);
    meshes.Add(buffer, 3);
    GlVertexBufferResource* resource = Prepare(context.get(), buffer);
    ASSERT_NE(resource, nullptr);
    // Copied now, because the resource is the same object after the later preparations and could
    // not serve as its own reference.
    const GLuint names[2] = {resource->arrayBuffer, resource->elementBuffer};

    // A fourth mesh no longer fits the storage made for three. New storage from glBufferData does
    // not keep the old contents, so the three unchanged meshes must be sent again as well.
    meshes.Add(buffer, 1, 10);
    Prepare(context.get(), buffer);
    EXPECT_EQ(allocations, (std::vector<Call>{{GL_ARRAY_BUFFER, 0, 4 * kMeshBytes},
                                              {GL_ELEMENT_ARRAY_BUFFER, 0, 4 * kIndexBytes}}));
    EXPECT_EQ(UploadedMeshes(), (std::vector<u64>{0, 1, 2, 3}));
    // The new sizes replace the old ones in the context's total: 4 * 216 = 864 bytes, not the 1512
    // of three and four meshes added up.
    EXPECT_EQ(context->bufferBytes.load(), 4 * (kMeshBytes + kIndexBytes));

    // Emptied and refilled: laid out from 0 in the same, large enough, objects.
    ASSERT_EQ(buffer.ClearBuffer(), 0);
    EXPECT_EQ(buffer.GetVertexBytes(), 0u);
    // Two meshes need 384 of the 768 vertex bytes already allocated, so no allocation is due, but
    // both must be uploaded because their contents are new.
    meshes.Add(buffer, 2, 20);
    EXPECT_EQ(buffer.GetLayout()[0].vertexOffset, 0u);
    EXPECT_EQ(Prepare(context.get(), buffer), resource);
    EXPECT_TRUE(allocations.empty());
    EXPECT_EQ(resource->arrayBuffer, names[0]);
    EXPECT_EQ(resource->elementBuffer, names[1]);
    EXPECT_EQ(UploadedMeshes(), (std::vector<u64>{0, 1}));
    float first;
    std::memcpy(&first, ReadBuffer(context.get(), GL_ARRAY_BUFFER, names[0], 0, 4).data(), 4);
    EXPECT_EQ(first, 20.0f);
}

TEST(GLVertexBuffer, AFailedAllocationIsTriedAgainAtTheNextPreparation) {
    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    ZGLOpenGLVertexBuffer buffer;
    Meshes meshes(4);
    meshes.Add(buffer, 5);
    // The vertex buffer is allocated before the index buffer, so one refusal hits the vertices and
    // lets the indices through.
    refusedAllocations = 1;
    GlVertexBufferResource* resource = Prepare(context.get(), buffer);
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->arrayBufferSize, 0u);
    EXPECT_EQ(resource->elementBufferSize, 5 * kIndexBytes);
    // The whole range 0 to 5 stays marked, though the indices have their storage. Without the mark
    // the next preparation would find nothing to do and the vertices would never arrive.
    EXPECT_EQ(resource->dirty, 1);
    EXPECT_EQ(resource->first, 0u);
    EXPECT_EQ(resource->end, 5u);
    // A refused allocation adds nothing to the total; the 5 * 24 = 120 bytes are those of the
    // indices.
    EXPECT_EQ(context->bufferBytes.load(), 5 * kIndexBytes);

    Prepare(context.get(), buffer);
    // The index buffer already has its size, so the second attempt allocates the vertices alone.
    EXPECT_EQ(allocations, (std::vector<Call>{{GL_ARRAY_BUFFER, 0, 5 * kMeshBytes}}));
    EXPECT_EQ(resource->arrayBufferSize, 5 * kMeshBytes);
    EXPECT_EQ(UploadedMeshes(), (std::vector<u64>{0, 1, 2, 3, 4}));
    EXPECT_EQ(resource->dirty, 0);
}

TEST(GLVertexBuffer, SixteenBitIndicesKeepTheirLowBits) {
    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    // Has to be set before the preparation, which chooses the index type from it.
    RunOn(context.get(), [&] { context->index32 = 0; });
    ZGLOpenGLVertexBuffer buffer;
    // 70001 vertices make index 70000 valid and put some indices past the 16-bit range.
    Meshes meshes(70001);
    meshes.indices = {70000, 1, 2, 65535, 65536, 3};
    meshes.Add(buffer, 2);
    GlVertexBufferResource* resource = Prepare(context.get(), buffer);
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->indexType, static_cast<GLenum>(GL_UNSIGNED_SHORT));
    // Sized for 32-bit indices; the second mesh's start where 32-bit ones would.
    EXPECT_EQ(resource->elementBufferSize, 2 * kIndexBytes);
    // Reads the second mesh: it starts at byte 24 although its six 16-bit indices fill just 12
    // bytes.
    const std::vector<u8> bytes = ReadBuffer(context.get(), GL_ELEMENT_ARRAY_BUFFER,
                                             resource->elementBuffer, kIndexBytes, 12);
    std::vector<u16> indices(6);
    std::memcpy(indices.data(), bytes.data(), 12);
    // Values past 65535 lose their high bits: 70000 - 65536 = 4464 and 65536 becomes 0, while
    // 65535 still fits.
    EXPECT_EQ(indices, (std::vector<u16>{4464, 1, 2, 65535, 0, 3}));
}

TEST(GLVertexBuffer, MorphTargetsAndWeightsGetBlocksOfTheirOwn) {
    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    ZGLOpenGLVertexBuffer buffer;
    Meshes meshes(4);
    meshes.Add(buffer, 2);
    // Gives mesh 0 two morph frames. Their block goes behind the arrays of both meshes, at 2 * 192
    // = 384, so the meshes themselves do not move.
    ASSERT_EQ(buffer.AllocateMorphing(0, 2), 0);
    EXPECT_EQ(buffer.GetLayout()[0].morphOffset, 2 * kMeshBytes);
    const std::vector<float> weights0(4, 0.25f), weights1(4, 0.75f);
    const float* weights[2] = {weights0.data(), weights1.data()};
    ASSERT_EQ(buffer.SetBoneWeightMap(0, 2, weights), 0);
    const u32 weightOffset = buffer.GetLayout()[0].weightOffset;
    // The weights follow the morph block: 384 + 80 bytes * 2 frames * 4 vertices = 1024. Four
    // vertices with two 4-byte weights add 32, which ends the buffer at 1056.
    EXPECT_EQ(weightOffset, 2 * kMeshBytes + 80 * 2 * 4);
    EXPECT_EQ(buffer.GetVertexBytes(), weightOffset + 4 * 2 * 4);
    std::vector<float> target(16, 7.0f);
    // Fills frame 1 and leaves frame 0 alone, so the 7 must turn up at 384 + 80 * 4 = 704 and a
    // wrong frame stride would miss it.
    ASSERT_EQ(buffer.SetMorphingTargetMesh(0, 1, 4, target.data(), nullptr, nullptr, nullptr), 0);

    GlVertexBufferResource* resource = Prepare(context.get(), buffer);
    ASSERT_NE(resource, nullptr);
    // Frame 1 starts 80 bytes a vertex after frame 0; bone 1's weights 16
    // bytes after bone 0's.
    float value;
    std::memcpy(&value,
                ReadBuffer(context.get(), GL_ARRAY_BUFFER, resource->arrayBuffer,
                           2 * kMeshBytes + 80 * 4, 4)
                    .data(),
                4);
    EXPECT_EQ(value, 7.0f);
    std::memcpy(
        &value,
        ReadBuffer(context.get(), GL_ARRAY_BUFFER, resource->arrayBuffer, weightOffset + 16, 4)
            .data(),
        4);
    EXPECT_EQ(value, 0.75f);
}

TEST(GLVertexBuffer, MissingArraysAndBumpMappingSetTheSubmissionFlags) {
    ZGLOpenGLVertexBuffer buffer;
    Meshes meshes(4);
    // Bump mapping is set on the back surface alone, which must be enough to ask for tangents.
    S3DMaterial bumpy;
    S3DSurfaceAttribute surface;
    surface.flagsShading = bump_mapping;
    bumpy.SetBackSurfaceAttribute(surface);
    bumpy.EnableBackSurfaceAttribute(true);
    struct Case {
        S3DMaterial* material;
        bool normals, colours;
        u32 flags;
    };
    const Case cases[] = {
        {&meshes.material, true, true, 0},
        {&meshes.material, false, true, kSubmitGenerateNormals},
        // Colours are made (plain ones, after which the flag is dropped).
        {&meshes.material, true, false, 0},
        {&bumpy, true, true, kSubmitGenerateTangents},
    };
    u32 index = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(buffer.AddIndexedTriangleList(
                      c.material, 0, 2, 4, meshes.positions.data(),
                      c.normals ? meshes.normals.data() : nullptr, meshes.uvs.data(),
                      c.colours ? meshes.colours.data() : nullptr, meshes.indices.data()),
                  0);
        ASSERT_EQ(buffer.Flush(), 0);
        // Each case is flushed by itself and so becomes one primitive, which lets the index run
        // along with the cases.
        const S3DRenderBuffer::Primitive* p = buffer.GetPrimitive(index++);
        EXPECT_EQ(p->flags, c.flags);
        EXPECT_NE(p->normals, nullptr);
        EXPECT_NE(p->colours, nullptr);
    }
    // Missing arrays are made, so every mesh has the same layout.
    EXPECT_EQ(buffer.GetLayout()[1].vertexOffset, kMeshBytes);
    // Meshes 1 and 2 came without normals and without colours, yet each takes the full 192 bytes,
    // so mesh 3 starts at 576.
    EXPECT_EQ(buffer.GetLayout()[3].vertexOffset, 3 * kMeshBytes);
}

// The software renderers draw an OpenGL vertex buffer from its recorded
// meshes, with no context at all: the buffer's runs come back to it as
// single meshes (not handed to and fro until the replay nesting gives up),
// and the colours it keeps for every mesh, given by no one, leave an
// unshaded material its own colour (white here, not the identity).
TEST(GLVertexBuffer, TheSoftwareRenderersDrawItsMeshes) {
    S3DMaterial white;
    S3DSurfaceAttribute surface;
    surface.colorBase = {0, 0xFFFFFF};
    white.SetSurfaceAttribute(surface);
    ZGLOpenGLVertexBuffer buffer;
    // A 4 x 2 rectangle at depth 100. With the projection distance of 100 set below, one unit
    // becomes one pixel, so it should cover 8 pixels.
    const float quad[16] = {0, 0, 100, 1, 4, 0, 100, 1, 0, 2, 100, 1, 4, 2, 100, 1};
    const u32 indices[6] = {0, 1, 2, 2, 1, 3};
    ASSERT_EQ(
        buffer.AddIndexedTriangleList(&white, 0, 2, 4, quad, nullptr, nullptr, nullptr, indices),
        0);
    ZGLSmartImage target;
    ASSERT_EQ(target.CreateImage(8, 8, formatARGB, 32, 0, 1, 0), 0);
    struct Deleter {
        void operator()(S3DRenderContextInterface* c) const {
            delete static_cast<ZGLPaintContextInterface*>(c);
        }
    };
    // Declared after the image and the vertex buffer, so it is destroyed before them even when an
    // ASSERT ends the test early.
    std::unique_ptr<S3DRenderContextInterface, Deleter> renderer(
        S3DRenderContextInterface::CreateContext(2));
    ASSERT_NE(renderer, nullptr);
    ASSERT_EQ(renderer->AttachTargetImage(&target, nullptr, nullptr), 0);
    const S3DProjectionScreen screen = {0, 0, 100};
    ASSERT_EQ(renderer->SetProjectionScreen(&screen, 1.0), 0);
    // Opaque black, so a pixel that nobody draws cannot count as white.
    ASSERT_EQ(renderer->FillClearTarget(0xFF000000, 0), 0);
    ASSERT_EQ(renderer->Begin3DRenderer(0), 0);
    EXPECT_EQ(renderer->AddVertexBuffer(&white, 0, &buffer, 0, -1), 0);
    ASSERT_EQ(renderer->End3DRenderer(0), 0);
    EXPECT_EQ(renderer->Finish(), 0);
    ZGLImageBufferInfo info;
    const u8* p = target.LockBuffer(&info, ZGLImageObject::lockRead, nullptr);
    ASSERT_NE(p, nullptr);
    int drawn = 0;
    for (i32 y = 0; y < 8; ++y)
        for (i32 x = 0; x < 8; ++x) {
            u32 pixel;
            std::memcpy(&pixel, p + y * info.pitchLine + 4 * x, 4);
            // White, but for the software spans' one below in places.
            drawn += (pixel | 0x010101u) == 0xFFFFFFFFu;
        }
    (void)target.UnlockBuffer(0);
    EXPECT_EQ(drawn, 8);
    EXPECT_EQ(renderer->DetachTargetImage(), 0);
}

TEST(GLVertexBuffer, TheOpenGLTypeMakesThisBuffer) {
    // The maker is a setting of the whole process. It is cleared first, so the one in use below
    // comes from the registration, and the old one is put back for the other tests.
    const S3DRenderBufferMakerProc old = SetRenderBufferMaker(nullptr);
    RegisterOpenGLRenderer();
    std::unique_ptr<S3DVertexBufferInterface> openGL(S3DVertexBuffer::CreateRenderBuffer(3));
    std::unique_ptr<S3DVertexBufferInterface> plain(S3DVertexBuffer::CreateRenderBuffer(2));
    SetRenderBufferMaker(old);
    EXPECT_NE(nbxCast<ZGLOpenGLVertexBuffer>(openGL.get()), nullptr);
    // The OpenGL buffer is also a render buffer, which code that works on recorded meshes relies
    // on.
    EXPECT_NE(nbxCast<S3DRenderBuffer>(openGL.get()), nullptr);
    EXPECT_EQ(nbxCast<ZGLOpenGLVertexBuffer>(plain.get()), nullptr);
}

TEST(GLVertexBuffer, BufferObjectsDieWithTheBufferOrTheContext) {
    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    Meshes meshes(4);
    GLuint names[2] = {};
    {
        ZGLOpenGLVertexBuffer buffer;
        meshes.Add(buffer, 2);
        GlVertexBufferResource* resource = Prepare(context.get(), buffer);
        ASSERT_NE(resource, nullptr);
        names[0] = resource->arrayBuffer;
        names[1] = resource->elementBuffer;
        // The draw path has them bound.
        RunOn(context.get(), [&] {
            zglEntryPoints.glBindBuffer(GL_ARRAY_BUFFER, names[0]);
            // The context remembers the resource as bound. This pointer must be cleared when the
            // buffer dies, or it would lead to a deleted object.
            context->boundBuffers = resource;
        });
    }
    // Deleted on this thread: the bytes drop at once, the names on the context's thread.
    EXPECT_EQ(context->bufferBytes.load(), 0u);
    // The starting values are the opposite of what is expected, so the checks cannot pass unless
    // the code below has run and written them.
    GLboolean alive[2] = {GL_TRUE, GL_TRUE};
    GLint bound = -1;
    RunOn(context.get(), [&] {
        const auto isBuffer =
            reinterpret_cast<PFNGLISBUFFERPROC>(ZGLPlatformContext::GetProcAddress("glIsBuffer"));
        alive[0] = isBuffer(names[0]);
        alive[1] = isBuffer(names[1]);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    });
    EXPECT_EQ(alive[0], GL_FALSE);
    EXPECT_EQ(alive[1], GL_FALSE);
    // Deleting a bound buffer in the current context sets the binding back to 0.
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(context->boundBuffers, nullptr);
    EXPECT_EQ(context->FirstNotify(), nullptr);

    // A context that goes first takes the buffer's resource with it.
    ZGLOpenGLVertexBuffer buffer;
    meshes.Add(buffer, 1);
    ASSERT_NE(Prepare(context.get(), buffer), nullptr);
    context.reset();
    ContextHolder next = MakeContext();
    ASSERT_NE(next, nullptr);
    GlVertexBufferResource* fresh = Prepare(next.get(), buffer);
    ASSERT_NE(fresh, nullptr);
    // The new resource is alone in the buffer's list, so the one of the dead context has been
    // unlinked. It starts with nothing uploaded, and mesh 0 goes up although it has not changed
    // since.
    EXPECT_EQ(fresh->nextResource, nullptr);
    EXPECT_EQ(UploadedMeshes(), (std::vector<u64>{0}));
}

}  // namespace
}  // namespace ZerovaGL
