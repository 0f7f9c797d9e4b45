// The polygon render queue against Mesa's llvmpipe (EGL surfaceless, fixed
// function OpenGL) on one scene: 10000 textured, depth-tested triangles at
// 1280 x 720, cleared, added, sorted, drawn and read back every frame; on
// one thread (thread mode 1 against LP_NUM_THREADS=1) and on every
// processor (thread mode 0 against as many llvmpipe threads). Before
// timing, both pictures are checked to cover nearly the same pixels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "base/system/processor.h"
#include "bench/bench_check.h"
#include "bench/llvmpipe_context.h"
#include "raster/queue/render_polygon.h"

namespace {

// Draws one fixed scene through two renderers and times whole frames, from clearing to a finished
// picture in the caller's vector. Engine and Peer do their set-up in the constructor and offer the
// same Frame call, which overwrites a vector of W * H pixels. Both refer to the arrays of TheScene
// while drawing, so the scene must stay unchanged after it is built. CheckPictures draws a frame
// with each and compares pixel counts before the timed loops start.
constexpr int W = 1280, H = 720, kTriangles = 10000, kTexture = 64;
constexpr float kDistance = 512;
constexpr u32 kClear = 0xFF202020;

struct Scene {
    std::vector<float> positions;  // camera space, x, y, z a vertex
    std::vector<float> uvs;        // texels
    std::vector<u32> indices;
    std::vector<u32> texture;  // ARGB
};

const Scene& TheScene() {
    static const Scene scene = [] {
        Scene s;
        // The fixed seed gives the same triangles on every run of the program.
        std::mt19937 random(11);
        std::uniform_real_distribution<float> x(0, W), y(0, H), z(600, 2000), d(-24, 24);
        for (int t = 0; t < kTriangles; ++t) {
            const float cx = x(random), cy = y(random), cz = z(random);
            for (int v = 0; v < 3; ++v) {
                // Undoes the projection, so centres and offsets are chosen in pixels whatever the
                // depth. With cz = 1024, k is 2: a centre at pixel 740 becomes x = (740 - 640) * 2
                // = 200, which projects back to 200 * 512 / 1024 + 640 = 740. The three vertices
                // share cz, so each triangle faces the camera.
                const float k = cz / kDistance;
                s.positions.insert(s.positions.end(), {(cx + d(random) - W / 2) * k,
                                                       (cy + d(random) - H / 2) * k, cz});
                s.uvs.insert(s.uvs.end(),
                             {float(v == 1 ? kTexture - 1 : 0), float(v == 2 ? kTexture - 1 : 0)});
                // Every vertex is its own, so the indices simply count up; only the OpenGL side
                // reads them.
                s.indices.push_back(static_cast<u32>(s.indices.size()));
            }
        }
        // Row plus column picks the colour, which gives diagonal stripes 8 texels wide: row 0 has
        // 0xFF3050C0 in columns 0 to 7 and 0xFFE0C040 in columns 8 to 15.
        for (int i = 0; i < kTexture * kTexture; ++i)
            s.texture.push_back(((i / kTexture + i % kTexture) / 8) % 2 ? 0xFFE0C040 : 0xFF3050C0);
        return s;
    }();
    return scene;
}

unsigned AllThreads() {
    // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

// ---- the engine ----

struct Engine {
    std::vector<u32> target, depth;
    E3DImageDescriptor targetImage{}, depthImage{};
    E3DTexture* texture = nullptr;
    E3DSurfaceMaterial material{};
    // Stored as u64 to give the primitives 8-byte alignment. The blocks hold the address of this
    // object's material, so an Engine must not be copied or moved.
    std::vector<u64> blocks;  // one primitive of three vertices a triangle
    // The size in whole words; the vertices follow their primitive directly, so the sum has to be
    // a multiple of 8 bytes.
    static constexpr size_t kBlockWords =
        (sizeof(E3DPrimitive) + 3 * sizeof(E3DPrimitiveVertex)) / sizeof(u64);
    E3DRenderPolygon queue;

    explicit Engine(unsigned threads) : target(W * H), depth(W * H) {
        // The SSE forms: the processor-feature word as detected.
        vksEnableProcessorType(0);
        BenchRequire((vksGetEnabledProcessorType() & NBX_CPU_SSE) != 0, "an SSE processor");
        // The colour and depth images share one layout of 32 bits a pixel, so a row takes 1280 * 4
        // = 5120 bytes.
        for (auto [image, pixels] : {std::pair{&targetImage, &target}, {&depthImage, &depth}}) {
            image->size = kE3DDescriptorSize;
            image->format = formatRGB;
            image->pixels = reinterpret_cast<u8*>(pixels->data());
            image->width = W;
            image->height = H;
            image->depth = 32;
            image->pitch = W * 4;
            image->imageBytes = W * H * 4;
        }
        const Scene& s = TheScene();
        texture = e3dCreateTexture(formatRGB, kTexture, kTexture, 32, 0);
        BenchRequire(texture != nullptr, "texture");
        // Copied row by row through the texture's own row pointers, so nothing is assumed about
        // how its rows are spaced.
        for (int row = 0; row < kTexture; ++row)
            std::memcpy(texture->rows[row], &s.texture[row * kTexture], kTexture * 4);
        material.flags = 0x1000;
        material.defaultMultiplier = 0x00FFFFFF;
        material.mainTexture = texture;
        material.lodDistance = 1e30f;
        blocks.assign(kTriangles * kBlockWords, 0);
        for (int t = 0; t < kTriangles; ++t) {
            auto* p = reinterpret_cast<E3DPrimitive*>(&blocks[t * kBlockWords]);
            *p = E3DPrimitive{kE3DPrimitiveTextured, &material, 3, 0};
            auto* v = reinterpret_cast<E3DPrimitiveVertex*>(p + 1);
            for (int k = 0; k < 3; ++k) {
                // The position is a pointer into the scene, while the two texture coordinates are
                // copied as 8 bytes. Vertex 1 of triangle 2 is vertex 7, with its position at
                // float 21 and its coordinates at float 14.
                v[k].position = &s.positions[(3 * t + k) * 3];
                std::memcpy(v[k].extra, &s.uvs[(3 * t + k) * 2], 8);
            }
        }
        const E3DProjection projection{W / 2.0f, H / 2.0f, kDistance};
        // As the standard render context sets it: the depth buffer orders
        // the opaque part, only the transparent part is sorted.
        queue.sortFlags = 1;
        // Any count other than 1 becomes mode 0; the number itself is not passed on. That fits
        // Threads, which yields 1 or the full processor count for the registered arguments.
        BenchRequire(queue.Attach(&targetImage, nullptr, &depthImage, &projection, 1 << 20, 4096,
                                  threads == 1 ? 1 : 0) == 0,
                     "attach");
    }
    ~Engine() {
        // The queue goes first, since its primitives refer to the material that names the texture.
        queue.Release();
        (void)e3dReleaseTexture(texture);
    }
    void Frame(std::vector<u32>& out) {
        // Each frame clears both buffers and adds all primitives again before Render, Present and
        // EndFrame run in that order. The closing copy is the counterpart of glReadPixels in the
        // peer.
        std::fill(target.begin(), target.end(), kClear);
        std::fill(depth.begin(), depth.end(), 0x7F000000u);
        for (int t = 0; t < kTriangles; ++t)
            BenchRequire(
                queue.AddPrimitive(reinterpret_cast<const E3DPrimitive*>(&blocks[t * kBlockWords]),
                                   nullptr, 0, 0, nullptr) == 0,
                "add");
        (void)queue.Render();
        BenchRequire(queue.Present(nullptr, false, 0) == 0, "present");
        BenchRequire(queue.EndFrame() == 0, "end frame");
        std::memcpy(out.data(), target.data(), W * H * 4);
    }
};

// ---- llvmpipe ----

struct Peer {
    LlvmpipeContext context;

    explicit Peer(unsigned threads) : context(W, H, threads) {
        const Scene& s = TheScene();
        UseTexturedPerspective(W, H, kDistance, s.texture.data(), kTexture, GL_REPLACE);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        // OpenGL keeps these client pointers and reads through them at each draw call, so the
        // arrays have to outlive the Peer; the static scene does.
        glVertexPointer(3, GL_FLOAT, 0, s.positions.data());
        glTexCoordPointer(2, GL_FLOAT, 0, s.uvs.data());
        BenchRequire(glGetError() == GL_NO_ERROR, "GL set-up");
    }
    void Frame(std::vector<u32>& out) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDrawElements(GL_TRIANGLES, 3 * kTriangles, GL_UNSIGNED_INT, TheScene().indices.data());
        // Waits for the drawing to finish, so the frame's full cost falls inside the timing. On a
        // little-endian machine, BGRA bytes read as u32 give the same ARGB values as the engine's
        // target.
        glReadPixels(0, 0, W, H, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
    }
};

// Pixels other than the clear colour, and those showing the texture's
// first colour; GL rows run bottom-up, which changes neither count.
struct Census {
    int covered = 0;
    int first = 0;
};
Census Count(const std::vector<u32>& pixels) {
    Census c;
    for (u32 p : pixels) {
        // Alpha is forced to opaque first, so a difference in alpha alone does not count as
        // coverage.
        c.covered += (p | 0xFF000000) != kClear;
        c.first += (p & 0xFFFFFF) == 0x3050C0;
    }
    return c;
}

void CheckPictures(unsigned threads) {
    // Shared by both benchmarks and all thread counts: the first call to pass does the comparison
    // for the whole process, and later calls return at once.
    static bool checked = false;
    if (checked)
        return;
    std::vector<u32> ours(W * H), theirs(W * H);
    {
        // The scopes destroy the engine and its buffers before the llvmpipe context is created.
        Engine engine(threads);
        engine.Frame(ours);
    }
    {
        Peer peer(threads);
        peer.Frame(theirs);
    }
    // Coverage must exceed a quarter of the screen, 230400 pixels, and the counts may differ by
    // less than a fiftieth of their sum: 600000 against 590000 passes, as 10000 is below 23800.
    // For the first colour the limit is a twentieth, and two counts of zero fail because 0 < 0 is
    // false.
    const Census a = Count(ours), b = Count(theirs);
    BenchRequire(
        a.covered > W * H / 4 && std::abs(a.covered - b.covered) < (a.covered + b.covered) / 50,
        "both cover the same pixels");
    BenchRequire(std::abs(a.first - b.first) < (a.first + b.first) / 20,
                 "both show the texture alike");
    checked = true;
}

unsigned Threads(const benchmark::State& state) {
    return state.range(0) == 0 ? AllThreads() : static_cast<unsigned>(state.range(0));
}

void BM_QueueFrame(benchmark::State& state) {
    CheckPictures(Threads(state));
    // Built outside the loop, so attaching the queue and creating the texture are not timed.
    Engine engine(Threads(state));
    std::vector<u32> out(W * H);
    for (auto _ : state) {
        engine.Frame(out);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_LlvmpipeFrame(benchmark::State& state) {
    CheckPictures(Threads(state));
    Peer peer(Threads(state));
    std::vector<u32> out(W * H);
    for (auto _ : state) {
        peer.Frame(out);
        benchmark::DoNotOptimize(out.data());
    }
}

// Argument 0: every processor.
BENCHMARK(BM_QueueFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall-clock time is used because the default CPU time covers the calling thread and would miss
// work done on other threads.
BENCHMARK(BM_LlvmpipeFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
