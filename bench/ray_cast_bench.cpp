// The polygon device's ray-traced primary rays over one mesh of 10 000
// triangles (a tessellated sphere) at 640 x 480, on one
// device and on four devices sharing the rows through one claim array.
// The figure that counts is the speed-up of four threads over one; before
// timing, both pictures are checked to be the same, byte for byte.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "base/system/processor.h"
#include "bench/bench_check.h"
#include "raster/e3d_device.h"

namespace {

constexpr int W = 640, H = 480;
constexpr int kRings = 50, kSegments = 100;  // 2 x 50 x 100 = 10 000 triangles

// A latitude and longitude sphere of radius 200 centred at (0, 0, 600), packed as one primitive.
// The header, the colours and the faces lie in block, but the mesh header keeps a raw pointer into
// positions, so that vector must not grow or go away while the block is in use.
struct MeshBlock {
    std::vector<float> positions;
    std::vector<u64> block;

    MeshBlock() {
        const float pi = 3.14159265f;
        std::vector<u32> colours;
        for (int ring = 0; ring <= kRings; ++ring)
            for (int segment = 0; segment <= kSegments; ++segment) {
                const float theta = pi * static_cast<float>(ring) / kRings;
                const float phi = 2 * pi * static_cast<float>(segment) / kSegments;
                positions.insert(positions.end(),
                                 {200 * std::sin(theta) * std::cos(phi), 200 * std::cos(theta),
                                  600 + 200 * std::sin(theta) * std::sin(phi), 0});
                // Two words per vertex, the colour in the second. The largest factors, 50 * 5 =
                // 250 and 100 * 2 = 200, still fit their bytes.
                colours.insert(colours.end(), {0u, 0xFF000000u | static_cast<u32>(ring * 5) << 16 |
                                                       static_cast<u32>(segment * 2) << 8 | 0x40});
            }
        // The first word is a placeholder until the list is complete; the second is the triangle
        // count.
        std::vector<u32> faces = {0, 2 * kRings * kSegments};
        for (int ring = 0; ring < kRings; ++ring)
            for (int segment = 0; segment < kSegments; ++segment) {
                const u32 a = static_cast<u32>(ring * (kSegments + 1) + segment);
                const u32 b = a + kSegments + 1;
                // Each grid cell gives two triangles, each led by its vertex count. For ring 0,
                // segment 0, a = 0 and b = 101: (0, 101, 1) and (1, 101, 102).
                faces.insert(faces.end(), {3, a, b, a + 1, 3, a + 1, b, b + 1});
            }
        // Size of the face block in bytes, its two leading words included: (2 + 10 000 * 4) * 4 =
        // 160 008.
        faces[0] = static_cast<u32>(faces.size() * 4);
        const std::size_t count = positions.size() / 4;
        // Storage in u64 keeps the headers 8-byte aligned. The extra element makes up for the
        // division rounding down, and the zero fill clears the header fields not set below.
        block.assign(
            (sizeof(E3DPrimitive) + sizeof(E3DPrimitiveMesh) + count * 8 + faces.size() * 4) / 8 +
                1,
            0);
        auto* p = reinterpret_cast<E3DPrimitive*>(block.data());
        p->kind = kE3DPrimitiveMesh | kE3DPrimitiveColours;
        p->count = static_cast<u32>(count);
        auto* mesh = reinterpret_cast<E3DPrimitiveMesh*>(p + 1);
        mesh->positions = positions.data();
        std::memcpy(mesh + 1, colours.data(), colours.size() * 4);
        std::memcpy(const_cast<u32*>(e3dPrimitiveFaceBlock(p)), faces.data(), faces.size() * 4);
    }
};

// Devices over one target, each with its own stack heap and object sets
// built from one prepared mesh entry.
struct Renderer {
    std::vector<u32> pixels = std::vector<u32>(W * H);
    E3DImageDescriptor target{};
    E3DSurfaceMaterial material{};
    MeshBlock mesh;
    std::vector<E3DPolygonDevice*> devices;
    std::vector<NBXStackHeap> heaps;

    explicit Renderer(int count) {
        vksEnableProcessorType(0);
        BenchRequire((vksGetEnabledProcessorType() & NBX_CPU_SSE) != 0, "an SSE processor");
        target.size = kE3DDescriptorSize;
        target.format = formatRGB;
        target.pixels = reinterpret_cast<u8*>(pixels.data());
        target.width = W;
        target.height = H;
        target.depth = 32;
        target.pitch = W * 4;
        target.imageBytes = W * H * 4;
        reinterpret_cast<E3DPrimitive*>(mesh.block.data())->material = &material;
        const E3DProjection projection{W / 2.0f, H / 2.0f, 500};
        const E3DRayTracingParameter parameter{0x31, 1000, 1000, 1, 0};
        E3DRenderEntry* entry = nullptr;
        for (int i = 0; i < count; ++i) {
            E3DPolygonDevice* d = e3dCreatePolygonDevice();
            NBXStackHeap heap = nbxStackHeapCreate(1 << 22, 1 << 22, 0);
            BenchRequire(d != nullptr && heap != nullptr, "device");
            BenchRequire(d->entries.AttachTarget(d, &target, nullptr, nullptr, &projection) == 0,
                         "attach");
            BenchRequire(d->entries.SetRayTracingParameter(d, &parameter) == 0, "parameter");
            // The mesh is prepared once, with the first device and its heap; every later device is
            // handed the same entry.
            if (entry == nullptr) {
                u32 lists = 0;
                entry = d->entries.PreparePrimitiveEx(
                    d, heap, reinterpret_cast<const E3DPrimitive*>(mesh.block.data()), &lists);
                BenchRequire(entry != nullptr && lists == 1, "prepare");
            }
            // Done here so that the timed frames leave out building the object sets.
            BenchRequire(d->entries.RenderRayTraced(d, heap, &entry, 1, &entry, 1, nullptr, 0) == 0,
                         "object sets");
            devices.push_back(d);
            heaps.push_back(heap);
        }
    }
    ~Renderer() {
        // All devices go before any heap, since they share the entry prepared with the first heap.
        for (E3DPolygonDevice* d : devices)
            (void)d->entries.Destroy(d);
        for (NBXStackHeap heap : heaps)
            nbxStackHeapDestroy(heap);
    }

    void Frame() {
        E3DPolygonDevice* first = devices[0];
        // Must come before any thread starts: all devices claim their rows through the first one.
        BenchRequire(first->entries.BeginBands(first, nullptr) == 0, "bands");
        std::vector<std::thread> others;
        for (std::size_t i = 1; i < devices.size(); ++i)
            others.emplace_back([this, i, first] {
                BenchRequire(devices[i]->entries.CastPrimaryRays(devices[i], first) == 0, "rays");
            });
        // The calling thread works as well, so four devices need only three extra threads, whose
        // start and join count in the frame time.
        BenchRequire(first->entries.CastPrimaryRays(first, first) == 0, "rays");
        for (std::thread& t : others)
            t.join();
    }
};

void CheckPictures() {
    // The library may call the benchmark function several times while it settles the iteration
    // count; the flag keeps the comparison to the first call.
    static bool checked = false;
    if (checked)
        return;
    Renderer one(1), four(4);
    one.Frame();
    four.Frame();
    BenchRequire(one.pixels == four.pixels, "one and four threads draw the same picture");
    const u32 centre = one.pixels[H / 2 * W + W / 2];
    BenchRequire(centre != 0 && one.pixels[0] == 0, "the sphere in the middle, nothing around");
    checked = true;
}

void BM_PrimaryRays(benchmark::State& state) {
    CheckPictures();
    Renderer renderer(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        renderer.Frame();
        benchmark::DoNotOptimize(renderer.pixels.data());
    }
    // 640 x 480 = 307 200 rays per frame, divided by the elapsed time.
    state.counters["rays/s"] =
        benchmark::Counter(static_cast<double>(W * H) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

// Wall time is needed here: by default the CPU time of the main thread alone would count, missing
// the work of the other three.
BENCHMARK(BM_PrimaryRays)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
