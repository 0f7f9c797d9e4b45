// The buffered OpenGL renderer against raw OpenGL on the same context (EGL
// surfaceless, Mesa llvmpipe): a frame of 5000 triangles in 50 meshes of
// an OpenGL vertex buffer, cleared, recorded and replayed through the
// renderer (default program, buffer draws), against a clear and 50
// glDrawElements of the same meshes from buffer objects with a minimal
// program (goal >= 0.7 of its frame rate). Both sides finish their frame
// (glFinish). Before timing, both frames are read back and must cover the
// same pixels.
// Then the render context types 3 (OpenGL) and 2 (software) on the same
// scene, each frame finished into the target image from the calling
// thread; before timing, the software picture must cover the OpenGL one's
// pixels and stay inside its one-pixel rim.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_check.h"
#include "bench/engine_gl_errors.h"
#include "bench/ratio_summary_reporter.h"
#include "graphics/object/smart_image.h"
#include "render3d/material.h"
#include "render3d/opengl/gl_buffered_renderer.h"
#include "render3d/opengl/gl_context.h"
#include "render3d/opengl/gl_entry_points.h"
#include "render3d/opengl/gl_vertex_buffer.h"
#include "render3d/render_context_interface.h"

namespace {

using namespace ZerovaGL;

constexpr i32 kWidth = 256, kHeight = 128;
constexpr u32 kTilesX = 10, kTilesY = 5, kTile = 20, kCellsX = 10, kCellsY = 5;
constexpr u32 kVertices = (kCellsX + 1) * (kCellsY + 1);
constexpr u32 kTriangles = 2 * kCellsX * kCellsY;  // 100 a mesh, 5000 in all
constexpr u32 kMeshes = kTilesX * kTilesY;
constexpr float kDistance = 100;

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

ZGLOpenGLContext* Context() {
    static ZGLOpenGLContext* context = [] {
        ZGLOpenGLContext* made = ZGLOpenGLContext::Create();
        BenchRequire(made != nullptr, "an OpenGL context");
        return made;
    }();
    return context;
}

template <class Function>
void OnContext(Function f) {
    Call<Function> call(f);
    BenchRequire(Context()->PostProcedure(&call, ZGLOpenGLContext::kPostWait) == 0,
                 "running on the context's thread");
}

// Mesh m: a grid over a 20 x 20 pixel tile, in pixels at the screen
// distance (the screen centre at pixel (0, 0) maps them 1:1).
void MeshArrays(u32 m, std::vector<float>& positions, std::vector<u32>& indices) {
    const float x0 = 10.0f + kTile * static_cast<float>(m % kTilesX);
    const float y0 = 10.0f + kTile * static_cast<float>(m / kTilesX);
    positions.clear();
    indices.clear();
    for (u32 i = 0; i <= kCellsY; ++i)
        for (u32 j = 0; j <= kCellsX; ++j)
            positions.insert(positions.end(),
                             {x0 + j * (kTile / static_cast<float>(kCellsX)),
                              y0 + i * (kTile / static_cast<float>(kCellsY)), kDistance, 1.0f});
    for (u32 i = 0; i < kCellsY; ++i)
        for (u32 j = 0; j < kCellsX; ++j) {
            const u32 b = i * (kCellsX + 1) + j;
            indices.insert(indices.end(),
                           {b, b + kCellsX + 1, b + kCellsX + 2, b, b + kCellsX + 2, b + 1});
        }
}

// Untextured meshes show the material's add colour: white.
void PaintWhite(S3DMaterial& material) {
    S3DSurfaceAttribute surface;
    surface.colorBase = {0, 0xFFFFFF};
    material.SetSurfaceAttribute(surface);
}

// The image's pixels, row by row (4 bytes each).
std::vector<u8> ImageRows(ZGLSmartImage& image) {
    ZGLImageBufferInfo info;
    const u8* p = image.LockBuffer(&info, ZGLImageObject::lockRead, nullptr);
    BenchRequire(p != nullptr, "read");
    std::vector<u8> rows(static_cast<size_t>(kWidth) * kHeight * 4);
    for (i32 y = 0; y < kHeight; ++y)
        std::memcpy(&rows[static_cast<size_t>(y) * kWidth * 4], p + y * info.pitchLine,
                    static_cast<size_t>(kWidth) * 4);
    (void)image.UnlockBuffer(0);
    return rows;
}

int Covered(const u8* rgba, size_t pixels) {
    int covered = 0;
    for (size_t i = 0; i < pixels; ++i)
        covered += rgba[4 * i] != 0 || rgba[4 * i + 1] != 0 || rgba[4 * i + 2] != 0;
    return covered;
}

struct EngineScene {
    ZGLSmartImage target;
    S3DMaterial material;
    ZGLOpenGLVertexBuffer buffer;
    S3DOpenGLBufferedRenderer renderer{Context()};

    EngineScene() {
        PaintWhite(material);
        BenchRequire(target.CreateImage(kWidth, kHeight, formatARGB, 32, 0, 1, 0) == 0, "target");
        std::vector<float> positions;
        std::vector<u32> indices;
        for (u32 m = 0; m < kMeshes; ++m) {
            MeshArrays(m, positions, indices);
            BenchRequire(
                buffer.AddIndexedTriangleList(&material, 0, kTriangles, kVertices, positions.data(),
                                              nullptr, nullptr, nullptr, indices.data()) == 0,
                "a mesh");
        }
        BenchRequire(buffer.Flush() == 0, "the meshes laid out");
        BenchRequire(renderer.AttachTargetImage(&target, nullptr, nullptr) == 0, "attached");
        const S3DProjectionScreen screen = {0, 0, kDistance};
        BenchRequire(renderer.SetProjectionScreen(&screen, 1.0) == 0, "screen");
    }
    void Frame() {
        BenchRequire(renderer.FillClearTarget(0xFF000000, 0) == 0, "clear");
        BenchRequire(renderer.AddVertexBuffer(&material, 0, &buffer, 0, -1) == 0, "recorded");
        BenchRequire(renderer.Flush() == 0, "replayed");
        glFinish();
    }
    int Check() {
        // Two frames: the second, like the timed ones after the check,
        // follows a replay that ended in a read-back.
        for (int frame = 0; frame < 2; ++frame) {
            OnContext([&] { Frame(); });
            BenchRequire(renderer.Finish() == 0, "finished");
        }
        const std::vector<u8> rows = ImageRows(target);
        return Covered(rows.data(), static_cast<size_t>(kWidth) * kHeight);
    }
    // A whole frame from the calling thread, into the target image.
    void FinishedFrame() {
        BenchRequire(renderer.FillClearTarget(0xFF000000, 0) == 0, "clear");
        BenchRequire(renderer.AddVertexBuffer(&material, 0, &buffer, 0, -1) == 0, "recorded");
        BenchRequire(renderer.Finish() == 0, "finished");
    }
};

// Type 2: the buffered software renderer draws the same buffer's meshes.
struct SoftwareScene {
    struct Deleter {
        void operator()(S3DRenderContextInterface* c) const {
            delete static_cast<ZGLPaintContextInterface*>(c);
        }
    };
    ZGLSmartImage target;
    std::unique_ptr<S3DRenderContextInterface, Deleter> renderer{
        S3DRenderContextInterface::CreateContext(2)};

    SoftwareScene() {
        BenchRequire(renderer != nullptr, "a type 2 context");
        BenchRequire(target.CreateImage(kWidth, kHeight, formatARGB, 32, 0, 1, 0) == 0, "target");
        BenchRequire(renderer->AttachTargetImage(&target, nullptr, nullptr) == 0, "attached");
        const S3DProjectionScreen screen = {0, 0, kDistance};
        BenchRequire(renderer->SetProjectionScreen(&screen, 1.0) == 0, "screen");
    }
    ~SoftwareScene() { (void)renderer->DetachTargetImage(); }
    void FinishedFrame(EngineScene& scene) {
        BenchRequire(renderer->FillClearTarget(0xFF000000, 0) == 0, "clear");
        BenchRequire(renderer->AddVertexBuffer(&scene.material, 0, &scene.buffer, 0, -1) == 0,
                     "recorded");
        BenchRequire(renderer->Finish() == 0, "finished");
    }
};

// The same meshes from buffer objects with a minimal program.
struct RawScene {
    GLuint frame = 0, colour = 0, program = 0, arrays = 0, elements = 0;
    GLint position = -1;

    RawScene() {
        const ZGLOpenGLEntryPoints& gl = zglEntryPoints;
        gl.glGenRenderbuffers(1, &colour);
        gl.glBindRenderbuffer(GL_RENDERBUFFER, colour);
        gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
        gl.glGenFramebuffers(1, &frame);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, frame);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        BenchRequire(gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE,
                     "raw frame buffer");
        const char* vertex =
            "#version 120\nattribute vec3 p;\n"
            "void main() { gl_Position = vec4(p.x / 128.0 - 1.0, p.y / 64.0 - 1.0, 0.0, 1.0); }\n";
        const char* fragment = "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n";
        program = gl.glCreateProgram();
        for (const auto& [kind, text] :
             {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
            const GLuint shader = gl.glCreateShader(kind);
            gl.glShaderSource(shader, 1, &text, nullptr);
            gl.glCompileShader(shader);
            gl.glAttachShader(program, shader);
        }
        gl.glLinkProgram(program);
        position = gl.glGetAttribLocation(program, "p");
        BenchRequire(position >= 0, "the minimal program");
        std::vector<float> all, positions;
        std::vector<u32> allIndices, indices;
        for (u32 m = 0; m < kMeshes; ++m) {
            MeshArrays(m, positions, indices);
            all.insert(all.end(), positions.begin(), positions.end());
            allIndices.insert(allIndices.end(), indices.begin(), indices.end());
        }
        GLuint names[2];
        gl.glGenBuffers(2, names);
        arrays = names[0];
        elements = names[1];
        gl.glBindBuffer(GL_ARRAY_BUFFER, arrays);
        gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(all.size() * 4), all.data(),
                        GL_STATIC_DRAW);
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements);
        gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(allIndices.size() * 4),
                        allIndices.data(), GL_STATIC_DRAW);
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    void Frame() {
        const ZGLOpenGLEntryPoints& gl = zglEntryPoints;
        gl.glBindFramebuffer(GL_FRAMEBUFFER, frame);
        glViewport(0, 0, kWidth, kHeight);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        gl.glUseProgram(program);
        gl.glBindBuffer(GL_ARRAY_BUFFER, arrays);
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements);
        gl.glEnableVertexAttribArray(static_cast<GLuint>(position));
        for (u32 m = 0; m < kMeshes; ++m) {
            gl.glVertexAttribPointer(static_cast<GLuint>(position), 3, GL_FLOAT, GL_FALSE, 16,
                                     reinterpret_cast<const void*>(uintptr_t{m} * kVertices * 16));
            glDrawElements(GL_TRIANGLES, 3 * kTriangles, GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(uintptr_t{m} * kTriangles * 12));
        }
        gl.glDisableVertexAttribArray(static_cast<GLuint>(position));
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        // The context keeps track of its program, its bound vertex buffer
        // and whose state it holds: this frame took them all.
        ZGLOpenGLContext* context = Context();
        context->UseProgram(nullptr);
        context->SetLoadedRenderer(nullptr);
        context->boundBuffers = nullptr;
        context->drawnPrimitive = -1;
        glFinish();
    }
    int Check() {
        Frame();
        std::vector<u8> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
        zglEntryPoints.glBindFramebuffer(GL_FRAMEBUFFER, frame);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        zglEntryPoints.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return Covered(rgba.data(), rgba.size() / 4);
    }
};

SoftwareScene& Software() {
    static SoftwareScene* scene = new SoftwareScene;
    return *scene;
}

EngineScene& Engine() {
    static EngineScene* scene = new EngineScene;
    return *scene;
}

// The type 3 of the type comparison, a renderer of its own.
EngineScene& Type3() {
    static EngineScene* scene = new EngineScene;
    return *scene;
}

RawScene& Raw() {
    static RawScene* scene = nullptr;
    if (!scene)
        OnContext([&] { scene = new RawScene; });
    return *scene;
}

// Both frames cover the 200 x 100 pixels of the tiles.
void CheckOutputs() {
    static bool checked = false;
    if (checked)
        return;
    const int engine = Engine().Check();
    int raw = 0;
    OnContext([&] { raw = Raw().Check(); });
    BenchRequire(engine == raw && raw == static_cast<int>(kTilesX * kTile * kTilesY * kTile),
                 "both frames cover the tiles");
    checked = true;
}

// The software picture covers every pixel of the OpenGL one and none past
// its one-pixel rim (the software spans include their right and bottom
// edges).
void CheckTypes() {
    static bool checked = false;
    if (checked)
        return;
    // Two frames each: the second is what every timed frame is, one
    // after a finished one.
    for (int frame = 0; frame < 2; ++frame) {
        Type3().FinishedFrame();
        Software().FinishedFrame(Type3());
    }
    const std::vector<u8> gl = ImageRows(Type3().target), sw = ImageRows(Software().target);
    const auto lit = [](const std::vector<u8>& rows, i32 x, i32 y) {
        const u8* p = &rows[4 * (static_cast<size_t>(y) * kWidth + x)];
        return p[0] != 0 || p[1] != 0 || p[2] != 0;
    };
    int glCovered = 0;
    for (i32 y = 0; y < kHeight; ++y)
        for (i32 x = 0; x < kWidth; ++x) {
            glCovered += lit(gl, x, y);
            const bool rim = x <= static_cast<i32>(10 + kTilesX * kTile) &&
                             y <= static_cast<i32>(10 + kTilesY * kTile) && x >= 10 && y >= 10;
            BenchRequire(!lit(gl, x, y) || lit(sw, x, y), "type 2 covers what type 3 covers");
            BenchRequire(!lit(sw, x, y) || rim, "type 2 stays inside the rim");
        }
    BenchRequire(glCovered == static_cast<int>(kTilesX * kTile * kTilesY * kTile),
                 "type 3 covers the tiles");
    checked = true;
}

void BM_Type3FinishedFrame(benchmark::State& state) {
    CheckTypes();
    EngineScene& scene = Type3();
    for (auto _ : state)
        scene.FinishedFrame();
}
BENCHMARK(BM_Type3FinishedFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Type2FinishedFrame(benchmark::State& state) {
    CheckTypes();
    SoftwareScene& scene = Software();
    EngineScene& meshes = Type3();
    for (auto _ : state)
        scene.FinishedFrame(meshes);
}
BENCHMARK(BM_Type2FinishedFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_EngineBufferedFrame(benchmark::State& state) {
    CheckOutputs();
    EngineScene& scene = Engine();
    OnContext([&] {
        for (auto _ : state)
            scene.Frame();
    });
}
BENCHMARK(BM_EngineBufferedFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RawDrawElementsFrame(benchmark::State& state) {
    CheckOutputs();
    RawScene& scene = Raw();
    OnContext([&] {
        for (auto _ : state)
            scene.Frame();
    });
}
BENCHMARK(BM_RawDrawElementsFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    StopOnEngineOpenGLErrors();
    RatioSummaryReporter reporter(
        "raw OpenGL time / engine time, same context (above 1: the engine is faster)",
        {{"5000 triangles in 50 buffer meshes", "BM_EngineBufferedFrame",
          "BM_RawDrawElementsFrame"},
         {"type 2 (software) / type 3, finished frames", "BM_Type3FinishedFrame",
          "BM_Type2FinishedFrame"}},
        40, {}, FastestTimeReporter::Clock::Real);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
