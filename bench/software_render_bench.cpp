// The software renderer against Mesa's llvmpipe (EGL surfaceless, fixed
// function OpenGL) on one scene: 5000 textured, vertex-coloured,
// depth-tested triangles at 640 x 480, cleared and read back every frame,
// with 1 and 4 threads (the render worker count against LP_NUM_THREADS).
// Before timing, both pictures are checked to cover nearly the same
// pixels (their colour rules differ, their coverage should not).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_check.h"
#include "bench/llvmpipe_context.h"
#include "graphics/object/smart_image.h"
#include "render3d/material.h"
#include "render3d/software/render_workers.h"
#include "render3d/software/software_renderer.h"

namespace {

using namespace ZerovaGL;

// Builds one random scene and draws it through two wrappers, Engine and Peer, whose Frame calls
// clear, draw and copy the picture into a caller's W x H vector. The two benchmark functions
// differ in the wrapper they time, and both run the coverage check before making it. That order
// matters: the check makes and destroys an Engine of its own, and Engine's destructor sets the
// shared render worker count back to 0.
constexpr int W = 640, H = 480, kTriangles = 5000, kTexture = 64;
constexpr float kDistance = 512;
constexpr u32 kClear = 0xFF202020;

// The arrays run in parallel, one entry group a vertex, and colours and glColours hold the same
// values in two layouts. No vertex is shared, so the indices simply count from 0 to 14999.
struct Scene {
    std::vector<float> positions;  // camera space, 4 floats a vertex
    std::vector<float> uvs;        // texels
    std::vector<S3DColor> colours;
    std::vector<u8> glColours;  // R, G, B, A a vertex
    std::vector<u32> indices;
    std::vector<u32> texture;  // ARGB
};

// Built on the first call and kept until the program ends, so pointers into its arrays stay valid
// for as long as GL holds them.
const Scene& TheScene() {
    static const Scene scene = [] {
        Scene s;
        // The fixed seed gives both renderers, and repeated runs of one build, the same triangles.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> x(0, W), y(0, H), z(600, 2000), d(-18, 18);
        std::uniform_int_distribution<u32> byte(64, 255);
        for (int t = 0; t < kTriangles; ++t) {
            const float cx = x(random), cy = y(random), cz = z(random);
            for (int v = 0; v < 3; ++v) {
                // Undoes the perspective division, so the offsets d are screen pixels at any
                // depth. With cz 1024, k is 2: screen x 420 becomes (420 - 320) * 2 = 200, which
                // projects back to 200 * 512 / 1024 + 320 = 420.
                const float k = cz / kDistance;
                s.positions.insert(s.positions.end(), {(cx + d(random) - W / 2) * k,
                                                       (cy + d(random) - H / 2) * k, cz, 1});
                s.uvs.insert(s.uvs.end(),
                             {float(v == 1 ? kTexture - 1 : 0), float(v == 2 ? kTexture - 1 : 0)});
                const u32 r = byte(random), g = byte(random), b = byte(random);
                s.colours.push_back({r << 16 | g << 8 | b, 0});
                s.glColours.insert(s.glColours.end(), {u8(r), u8(g), u8(b), 255});
                s.indices.push_back(static_cast<u32>(s.indices.size()));
            }
        }
        // Row plus column, divided by 8, picks the colour, which gives diagonal bands. Row 3,
        // column 6 gives 9 / 8 = 1, odd, so 0xFFE0C040; row 0, column 0 gives 0xFF3050C0.
        for (int i = 0; i < kTexture * kTexture; ++i)
            s.texture.push_back(((i / kTexture + i % kTexture) / 8) % 2 ? 0xFFE0C040 : 0xFF3050C0);
        return s;
    }();
    return scene;
}

// ---- the engine ----

struct Engine {
    ZGLSmartImage target, depth, texture;
    S3DMaterial material;
    S3DSoftwareRenderer renderer;
    explicit Engine(u32 workers) {
        S3DSetRenderWorkerCount(workers);
        BenchRequire(target.CreateImage(W, H, formatARGB, 32, 0, 1, 0) == 0, "target");
        BenchRequire(depth.CreateImage(W, H, formatARGB, 32, 0, 1, 0) == 0, "z-buffer");
        BenchRequire(texture.CreateImage(kTexture, kTexture, formatARGB, 32, 0, 1, 0) == 0,
                     "texture");
        ZGLImageBufferInfo info;
        u8* p = texture.LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
        BenchRequire(p != nullptr, "texture lock");
        // The image has its own row step, pitchLine, which need not be the 256 bytes of a tightly
        // packed row.
        for (int row = 0; row < kTexture; ++row)
            std::memcpy(p + row * info.pitchLine, &TheScene().texture[row * kTexture],
                        kTexture * 4);
        (void)texture.UnlockBuffer(ZGLImageObject::lockWrite);
        S3DSurfaceAttribute surface;
        surface.flagsShading = texture_mapping;
        material.SetSurfaceAttribute(surface);
        material.SetTexture(&texture, 0, 0, 1.0f, 0.0f);
        BenchRequire(renderer.AttachTargetImage(&target, &depth, nullptr) == 0, "attach");
        // The centre and distance must be those the scene used to turn screen positions into
        // camera space.
        const S3DProjectionScreen screen = {W / 2, H / 2, kDistance};
        BenchRequire(renderer.SetProjectionScreen(&screen, 1.0) == 0, "screen");
    }
    ~Engine() {
        (void)renderer.DetachTargetImage();
        S3DSetRenderWorkerCount(0);
    }
    // The vector must already hold W * H pixels, since the rows are copied in without growing it.
    void Frame(std::vector<u32>& out) {
        const Scene& s = TheScene();
        BenchRequire(renderer.FillClearTarget(kClear, 0) == 0, "clear");
        BenchRequire(renderer.AddIndexedTriangleList(&material, 0, kTriangles, 3 * kTriangles,
                                                     s.positions.data(), nullptr, s.uvs.data(),
                                                     s.colours.data(), s.indices.data()) == 0,
                     "draw");
        BenchRequire(renderer.Finish() == 0, "finish");
        ZGLImageBufferInfo info;
        const u8* p = target.LockBuffer(&info, ZGLImageObject::lockRead, nullptr);
        BenchRequire(p != nullptr, "read back");
        for (int row = 0; row < H; ++row)
            std::memcpy(&out[row * W], p + row * info.pitchLine, W * 4);
        (void)target.UnlockBuffer(0);
    }
};

// ---- llvmpipe ----

struct Peer {
    // Constructed before the constructor's body runs, because the GL calls there need a context.
    LlvmpipeContext context;

    explicit Peer(u32 threads) : context(W, H, threads) {
        const Scene& s = TheScene();
        UseTexturedPerspective(W, H, kDistance, s.texture.data(), kTexture, GL_MODULATE);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        // GL keeps these pointers and reads the arrays at each glDrawElements, so the vectors may
        // not be resized or freed while a Peer is in use.
        glVertexPointer(4, GL_FLOAT, 0, s.positions.data());
        glTexCoordPointer(2, GL_FLOAT, 0, s.uvs.data());
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, s.glColours.data());
        BenchRequire(glGetError() == GL_NO_ERROR, "GL set-up");
    }
    void Frame(std::vector<u32>& out) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDrawElements(GL_TRIANGLES, 3 * kTriangles, GL_UNSIGNED_INT, TheScene().indices.data());
        // Reading back waits for the drawing to end, so the frame's time covers the rendering and
        // not just the submission.
        glReadPixels(0, 0, W, H, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
    }
};

// Pixels other than the clear colour; GL rows run bottom-up.
int Covered(const std::vector<u32>& pixels) {
    // Setting the alpha byte first makes 0x00202020 and 0xFF202020 both count as background,
    // whatever alpha a renderer leaves there.
    int n = 0;
    for (u32 p : pixels)
        n += (p | 0xFF000000) != kClear;
    return n;
}

void CheckCoverage(u32 threads) {
    // The library calls a benchmark function several times while it settles the iteration count;
    // the flag limits the check to one run, with the first caller's thread count.
    static bool checked = false;
    if (checked)
        return;
    std::vector<u32> ours(W * H), theirs(W * H);
    {
        Engine engine(threads);
        engine.Frame(ours);
    }
    {
        Peer peer(threads);
        peer.Frame(theirs);
    }
    const int a = Covered(ours), b = Covered(theirs);
    // At least a quarter of the 307200 pixels must be drawn, so two empty pictures fail. The
    // counts may differ by less than a fiftieth of their sum: 200000 against 196000 passes, as
    // 4000 is below 7920.
    BenchRequire(a > W * H / 4 && std::abs(a - b) < (a + b) / 50, "both cover the same pixels");
    checked = true;
}

void BM_EngineFrame(benchmark::State& state) {
    const u32 threads = static_cast<u32>(state.range(0));
    CheckCoverage(threads);
    Engine engine(threads);
    std::vector<u32> out(W * H);
    for (auto _ : state) {
        engine.Frame(out);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_LlvmpipeFrame(benchmark::State& state) {
    const u32 threads = static_cast<u32>(state.range(0));
    CheckCoverage(threads);
    Peer peer(threads);
    std::vector<u32> out(W * H);
    for (auto _ : state) {
        peer.Frame(out);
        benchmark::DoNotOptimize(out.data());
    }
}

// Wall time is needed because work done on other threads is missing from the main thread's CPU
// time.
BENCHMARK(BM_EngineFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LlvmpipeFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
