// The OpenGL texture and vertex buffers against raw OpenGL calls on the same
// context (EGL surfaceless, Mesa llvmpipe):
//  - a 1024 x 1024 image uploaded and read back through the texture buffer
//    (CommitBuffer of the changed image, ReadBackBuffer from the frame
//    buffer it is attached to) vs glTexSubImage2D + glReadPixels of the
//    same pixels (goal >= 0.9);
//  - one dirty mesh of 1000 vertices (every array, 1000 triangles) of a
//    buffer of 64 such meshes through PrepareForContext vs one
//    glBufferSubData of as many bytes (its arrays and indices; goal >= 0.8).
// Outputs are compared before timing: what each side read back, and the
// buffer bytes each side wrote.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_check.h"
#include "bench/engine_gl_errors.h"
#include "bench/ratio_summary_reporter.h"
#include "pixel/image_buffer_interface.h"
#include "render3d/material.h"
#include "render3d/opengl/gl_context.h"
#include "render3d/opengl/gl_entry_points.h"
#include "render3d/opengl/gl_frame_buffer.h"
#include "render3d/opengl/gl_platform_context.h"
#include "render3d/opengl/gl_texture_buffer.h"
#include "render3d/opengl/gl_vertex_buffer.h"

namespace {

using namespace ZerovaGL;

// Times two engine buffer classes against direct OpenGL calls in one shared context. Each scene
// holds the data for both sides and offers a round for the engine, a round for raw OpenGL and a
// check that runs before timing. A benchmark fetches its scene and checks it from its own thread,
// then sends its whole timing loop to the context's thread, so the hand-over is paid once per loop
// and not once per round. The scenes are built on first use and kept until the process ends.
constexpr i32 kSide = 1024;
// The dirty mesh is an index below the mesh count, well inside the buffer, so the writes do not
// start at its beginning.
constexpr u32 kVertices = 1000, kTriangles = 1000, kMeshes = 64, kDirtyMesh = 40;

// Wraps a callable as the procedure object that the context's thread runs; its zero result reports
// success.
template <class Function>
class Call : public SSystem::SProcedure {
public:
    explicit Call(Function f) : f(f) {}
    NBXError Run() override {
        f();
        return 0;
    }

private:
    Function f;
};

// Everything OpenGL happens on the context's thread; the benchmark thread
// waits meanwhile, so times are wall-clock times.
ZGLOpenGLContext* Context() {
    // Created by the first caller and shared from then on, so both sides run on the same context
    // and thread.
    static ZGLOpenGLContext* context = [] {
        ZGLOpenGLContext* made = ZGLOpenGLContext::Create();
        BenchRequire(made != nullptr, "an OpenGL context");
        return made;
    }();
    return context;
}

template <class Function>
void OnContext(Function f) {
    // The procedure lives on this stack and the callables capture the caller's locals by
    // reference, so the post must wait until the run is over.
    Call<Function> call(f);
    BenchRequire(Context()->PostProcedure(&call, ZGLOpenGLContext::kPostWait) == 0,
                 "running on the context's thread");
}

// ---- textures ----

struct TextureScene {
    ZGLImageBuffer* image = nullptr;
    ZGLOpenGLTextureBuffer* texture = nullptr;
    ZGLOpenGLFrameBuffer frameBuffer;
    std::vector<u8> pattern;
    std::vector<u8> peerPixels;

    TextureScene() {
        ZGLImageBufferInfo info;
        info.format = formatRGB;
        info.depth = 32;
        info.width = info.height = kSide;
        image = zglCreateImageBuffer(&info, 0);
        // The copies and comparisons treat the pixels as one run of 4,194,304 bytes, which holds
        // only if rows of 4096 bytes follow each other without padding.
        BenchRequire(image && image->pitchLine == 4 * kSide, "a packed 1024 x 1024 image");
        pattern.resize(4u * kSide * kSide);
        // i * 7 repeats every 256 bytes, so on its own it would make all rows alike. A row has
        // 4096 bytes, so i >> 12 is the row number: row 0 starts with 0 and row 1 with 1. A
        // shifted row therefore shows up in the comparison.
        for (size_t i = 0; i < pattern.size(); ++i)
            pattern[i] = static_cast<u8>(i * 7 + (i >> 12));
        std::memcpy(image->pixels, pattern.data(), pattern.size());
        peerPixels.resize(pattern.size());
        texture = new ZGLOpenGLTextureBuffer;
        zglAttachBufferInterface(image, texture);
        // The first commit comes before the attachment, so the texture already has its contents
        // when it is attached. PeerRound binds no frame buffer itself and reads from the one that
        // is bound, so it depends on this one staying bound.
        OnContext([&] {
            BenchRequire(texture->CommitBuffer(image) == 0, "the first commit");
            frameBuffer.Attach(texture, nullptr);
        });
    }

    void EngineRound() {
        // The image has to be marked as changed before each commit, or there would be nothing new
        // to upload. The read-back then writes into the same image, which the next round uploads
        // again.
        NBX_IGNORE_STATUS(zglNotifyImageBufferModified(image, nullptr), "the whole image");
        NBX_IGNORE_STATUS(texture->CommitBuffer(image), "checked before timing");
        NBX_IGNORE_STATUS(texture->ReadBackBuffer(image, 0), "checked before timing");
    }
    void PeerRound() {
        // Uses the engine's own texture object, so both sides transfer to and from the same
        // storage.
        glBindTexture(GL_TEXTURE_2D, texture->GetTextureName());
        // Like the engine, from and into one block of pixels.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSide, kSide, GL_BGRA, GL_UNSIGNED_BYTE,
                        peerPixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        glReadPixels(0, 0, kSide, kSide, GL_BGRA, GL_UNSIGNED_BYTE, peerPixels.data());
    }
    void Check() {
        OnContext([&] {
            // The texture may already hold the pattern from the constructor or an earlier round.
            // Uploading zeros first means that the second commit has to change it.
            std::memset(image->pixels, 0, pattern.size());
            NBX_IGNORE_STATUS(zglNotifyImageBufferModified(image, nullptr), "the whole image");
            // The zeros go up, then the pattern: what comes back is the pattern.
            BenchRequire(texture->CommitBuffer(image) == 0, "the zeros committed");
            std::memcpy(image->pixels, pattern.data(), pattern.size());
            NBX_IGNORE_STATUS(zglNotifyImageBufferModified(image, nullptr), "the whole image");
            BenchRequire(texture->CommitBuffer(image) == 0, "the pattern committed");
            BenchRequire(texture->ReadBackBuffer(image, 0) == 0, "read back");
            BenchRequire(std::memcmp(image->pixels, pattern.data(), pattern.size()) == 0,
                         "the texture buffer reads back what it uploaded");
            // Starts from known pixels whatever earlier timed rounds left here.
            peerPixels = pattern;
            PeerRound();
            BenchRequire(peerPixels == pattern, "raw OpenGL reads back what it uploaded");
            BenchRequire(glGetError() == GL_NO_ERROR, "no OpenGL error");
        });
    }
};

// The constructor posts work to the context's thread and waits for it, so the first call belongs
// on the benchmark thread, before OnContext. The scene is never deleted, so no OpenGL object is
// torn down at exit.
TextureScene& Textures() {
    static TextureScene* scene = new TextureScene;
    return *scene;
}

void BM_EngineTextureRound(benchmark::State& state) {
    TextureScene& scene = Textures();
    // The library may call this function several times while it looks for an iteration count; the
    // check runs each time, outside the timed loop.
    scene.Check();
    OnContext([&] {
        for (auto _ : state)
            scene.EngineRound();
    });
}
// The benchmark thread only waits while the context's thread works, so its CPU time would say
// nothing; wall-clock time is used instead.
BENCHMARK(BM_EngineTextureRound)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawTextureRound(benchmark::State& state) {
    TextureScene& scene = Textures();
    scene.Check();
    OnContext([&] {
        for (auto _ : state)
            scene.PeerRound();
    });
}
BENCHMARK(BM_RawTextureRound)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- vertex buffers ----

struct MeshScene {
    ZGLOpenGLVertexBuffer buffer;
    S3DMaterial material;
    std::vector<float> positions, normals, uvs;
    std::vector<S3DColor> colours;
    std::vector<u32> indices;
    std::vector<u8> meshBytes;  // the dirty mesh as it lies in the array buffer
    std::vector<u8> peerBytes;  // the same and its indices: what the engine sends
    GLuint peerBuffer = 0;
    ZGLOpenGLVertexBuffer::GLResource* resource = nullptr;

    // Per vertex there are four floats of position, four of normal, two of texture coordinates and
    // one colour, and each triangle has three indices.
    MeshScene()
        : positions(4 * kVertices),
          normals(4 * kVertices),
          uvs(2 * kVertices),
          colours(kVertices),
          indices(3 * kTriangles) {
        for (u32 i = 0; i < 4 * kVertices; ++i) {
            positions[i] = static_cast<float>(i % 97);
            normals[i] = static_cast<float>(i % 3) - 1.0f;
        }
        for (u32 i = 0; i < 2 * kVertices; ++i)
            uvs[i] = static_cast<float>(i) / kVertices;
        for (u32 i = 0; i < kVertices; ++i)
            colours[i] = S3DColor{0xFF000000u | i, i};
        // 31 has no common factor with 1000, so any 1000 consecutive indices reach every vertex
        // once. The first triangle is 0, 31, 62, and index 33 wraps from 1023 to 23.
        for (u32 i = 0; i < 3 * kTriangles; ++i)
            indices[i] = (i * 31) % kVertices;
        // All 64 meshes get the same arrays, so one copy of the expected bytes fits whichever mesh
        // is marked dirty.
        for (u32 m = 0; m < kMeshes; ++m)
            BenchRequire(buffer.AddIndexedTriangleList(&material, 0, kTriangles, kVertices,
                                                       positions.data(), normals.data(), uvs.data(),
                                                       colours.data(), indices.data()) == 0,
                         "adding a mesh");
        BenchRequire(buffer.Flush() == 0, "laying the meshes out");
        // The order must match how the vertex buffer lays out a mesh, because Check compares byte
        // by byte. 16 + 16 + 8 + 8 bytes make 48 a vertex and 48,000 a mesh.
        for (const auto& [data, bytes] :
             {std::pair<const void*, size_t>{positions.data(), 16 * kVertices},
              {normals.data(), 16 * kVertices},
              {uvs.data(), 8 * kVertices},
              {colours.data(), 8 * kVertices}}) {
            const u8* from = static_cast<const u8*>(data);
            meshBytes.insert(meshBytes.end(), from, from + bytes);
        }
        // The 3000 indices of four bytes add 12,000, so the raw side sends 60,000 bytes per round.
        peerBytes = meshBytes;
        const u8* from = reinterpret_cast<const u8*>(indices.data());
        peerBytes.insert(peerBytes.end(), from, from + 4 * indices.size());
        OnContext([&] {
            resource = buffer.PrepareForContext(Context());
            BenchRequire(resource && resource->arrayBuffer, "the buffer objects");
            zglEntryPoints.glGenBuffers(1, &peerBuffer);
            zglEntryPoints.glBindBuffer(GL_ARRAY_BUFFER, peerBuffer);
            // Only reserves storage. The room for the indices on top of the vertices keeps the
            // 60,000 bytes written at the dirty mesh's offset inside the buffer.
            zglEntryPoints.glBufferData(GL_ARRAY_BUFFER,
                                        buffer.GetVertexBytes() + buffer.GetIndexBytes(), nullptr,
                                        GL_STREAM_DRAW);
            zglEntryPoints.glBindBuffer(GL_ARRAY_BUFFER, 0);
        });
    }

    // The byte offset of the dirty mesh's vertices; both sides write there, each in its own buffer
    // object.
    u32 Offset() const { return buffer.GetLayout()[kDirtyMesh].vertexOffset; }
    void EngineRound() {
        // The end of the range is exclusive, so 40 and 41 mark one mesh. The mark is needed in
        // each round because PrepareForContext is what sends the dirty data.
        buffer.MarkDirty(kDirtyMesh, kDirtyMesh + 1);
        benchmark::DoNotOptimize(buffer.PrepareForContext(Context()));
    }
    void PeerRound() {
        zglEntryPoints.glBindBuffer(GL_ARRAY_BUFFER, peerBuffer);
        zglEntryPoints.glBufferSubData(GL_ARRAY_BUFFER, Offset(),
                                       static_cast<GLsizeiptr>(peerBytes.size()), peerBytes.data());
        zglEntryPoints.glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    // Reads back from the dirty mesh's offset. It must run on the context's thread, and only Check
    // uses it, so looking up the function on each call is not timed.
    std::vector<u8> Read(GLuint name, size_t size) {
        std::vector<u8> bytes(size);
        const auto read = reinterpret_cast<PFNGLGETBUFFERSUBDATAPROC>(
            ZGLPlatformContext::GetProcAddress("glGetBufferSubData"));
        zglEntryPoints.glBindBuffer(GL_ARRAY_BUFFER, name);
        read(GL_ARRAY_BUFFER, Offset(), static_cast<GLsizeiptr>(bytes.size()), bytes.data());
        zglEntryPoints.glBindBuffer(GL_ARRAY_BUFFER, 0);
        return bytes;
    }
    void Check() {
        OnContext([&] {
            EngineRound();
            PeerRound();
            // The engine's side is compared on the vertex arrays alone, while the raw side below
            // includes the indices that it wrote behind them.
            BenchRequire(Read(resource->arrayBuffer, meshBytes.size()) == meshBytes,
                         "the vertex buffer holds the mesh");
            BenchRequire(Read(peerBuffer, peerBytes.size()) == peerBytes,
                         "raw OpenGL holds the mesh");
            BenchRequire(glGetError() == GL_NO_ERROR, "no OpenGL error");
        });
    }
};

// As with the textures, the constructor waits for the context's thread, so the first call comes
// before OnContext.
MeshScene& Meshes() {
    static MeshScene* scene = new MeshScene;
    return *scene;
}

void BM_EngineDirtyMesh(benchmark::State& state) {
    MeshScene& scene = Meshes();
    scene.Check();
    OnContext([&] {
        for (auto _ : state)
            scene.EngineRound();
    });
}
BENCHMARK(BM_EngineDirtyMesh)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RawDirtyMesh(benchmark::State& state) {
    MeshScene& scene = Meshes();
    scene.Check();
    OnContext([&] {
        for (auto _ : state)
            scene.PeerRound();
    });
}
BENCHMARK(BM_RawDirtyMesh)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Installed before the benchmarks run, because the context and the scenes are first created
    // inside them.
    StopOnEngineOpenGLErrors();
    // The strings must stay equal to the benchmark function names, engine first and raw OpenGL
    // second. The real-time clock matches the UseRealTime setting of the benchmarks.
    RatioSummaryReporter reporter(
        "raw OpenGL time / engine time, same context (above 1: the engine is faster)",
        {{"texture upload + read-back 1024x1024", "BM_EngineTextureRound", "BM_RawTextureRound"},
         {"one dirty mesh of 1000 vertices", "BM_EngineDirtyMesh", "BM_RawDirtyMesh"}},
        40, {}, FastestTimeReporter::Clock::Real);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
