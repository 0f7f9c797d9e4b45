// Loading a grid mesh from memory: the standard model file (1000 x 1000
// vertices, about 2 million triangles) against assimp importing the same
// mesh as binary PLY, and the XML model file (500 x 500 vertices) against
// assimp importing it as OBJ text. The PLY and OBJ files come from the
// writers below; before timing, each import is checked to hold the mesh's
// vertices and triangles.
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <assimp/Importer.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_check.h"
#include "bench/ratio_summary_reporter.h"
#include "model3d/model/model_buffer.h"
#include "render3d/material.h"
#include "runtime/file/memory_reference_file.h"
#include "testing/memory_file.h"

namespace {

using ZerovaGL::S3DModelBuffer;

struct Grid {
    int side;
    std::vector<float> positions;  // x, y, z, w
    std::vector<float> normals;
    std::vector<u32> indices;

    explicit Grid(int n) : side(n) {
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                positions.insert(positions.end(), {x * 0.5f, y * 0.25f,
                                                   static_cast<float>((x * 7 + y * 3) % 11), 1});
                normals.insert(normals.end(), {0, 0, 1, 0});
            }
        }
        for (int y = 0; y + 1 < n; ++y) {
            for (int x = 0; x + 1 < n; ++x) {
                const u32 a = static_cast<u32>(y * n + x), b = a + 1, c = a + static_cast<u32>(n),
                          d = c + 1;
                indices.insert(indices.end(), {a, b, c, b, d, c});
            }
        }
    }
    u32 Vertices() const { return static_cast<u32>(side * side); }
    u32 Triangles() const { return static_cast<u32>(indices.size() / 3); }
};

// The model file of the grid written by the engine in the given type.
std::vector<u8> EngineFile(const Grid& grid, const char16_t* mime) {
    ZerovaGL::S3DMaterial* material = new ZerovaGL::S3DMaterial;
    S3DModelBuffer model;
    BenchRequire(model.GetMaterialLibrary()->Register(u"grid", material) == 0, "material");
    BenchRequire(model.AddIndexedTriangleList(material, 0, grid.Triangles(), grid.Vertices(),
                                              grid.positions.data(), grid.normals.data(), nullptr,
                                              nullptr, grid.indices.data()) == 0,
                 "mesh");
    BenchRequire(model.Flush() == 0, "flush");
    nbx_test::MemoryFile file;
    BenchRequire(model.WriteModel(&file, mime, nullptr) == 0, "write the model file");
    return file.Bytes();
}

// Binary little-endian PLY: x y z nx ny nz per vertex, then each face as a
// count byte and three int indices.
std::vector<u8> PlyFile(const Grid& grid) {
    char header[512];
    std::snprintf(header, sizeof header,
                  "ply\nformat binary_little_endian 1.0\nelement vertex %u\n"
                  "property float x\nproperty float y\nproperty float z\n"
                  "property float nx\nproperty float ny\nproperty float nz\n"
                  "element face %u\nproperty list uchar int vertex_indices\nend_header\n",
                  grid.Vertices(), grid.Triangles());
    std::vector<u8> out(header, header + std::strlen(header));
    auto put = [&out](const void* p, std::size_t n) {
        const u8* b = static_cast<const u8*>(p);
        out.insert(out.end(), b, b + n);
    };
    for (u32 v = 0; v < grid.Vertices(); ++v) {
        put(&grid.positions[v * 4], 12);
        put(&grid.normals[v * 4], 12);
    }
    for (u32 t = 0; t < grid.Triangles(); ++t) {
        const u8 three = 3;
        put(&three, 1);
        put(&grid.indices[t * 3], 12);
    }
    return out;
}

// OBJ text: "v", "vn" and "f a//a b//b c//c" lines.
std::string ObjFile(const Grid& grid) {
    std::string out;
    char line[160];
    for (u32 v = 0; v < grid.Vertices(); ++v) {
        std::snprintf(line, sizeof line, "v %.8g %.8g %.8g\n", grid.positions[v * 4],
                      grid.positions[v * 4 + 1], grid.positions[v * 4 + 2]);
        out += line;
    }
    for (u32 v = 0; v < grid.Vertices(); ++v)
        out += "vn 0 0 1\n";
    for (u32 t = 0; t < grid.Triangles(); ++t) {
        const u32 a = grid.indices[t * 3] + 1, b = grid.indices[t * 3 + 1] + 1,
                  c = grid.indices[t * 3 + 2] + 1;
        std::snprintf(line, sizeof line, "f %u//%u %u//%u %u//%u\n", a, a, b, b, c, c);
        out += line;
    }
    return out;
}

// The engine's load holds the grid: its vertex and triangle counts and the
// last vertex's position.
bool EngineHolds(S3DModelBuffer& model, const Grid& grid) {
    const S3DModelBuffer::Mesh* mesh = model.GetMesh(0);
    if (model.GetModelMeshCount() != 1 || !mesh || mesh->vertexCount != grid.Vertices() ||
        mesh->polygonCount != grid.Triangles() || mesh->firstPosition < 0)
        return false;
    const float* last =
        model.GetVertexAt(static_cast<u32>(mesh->firstPosition) + grid.Vertices() - 1);
    // The XML file's numbers carry 9 digits, which the number reader
    // brings back to within a few units of the float's last place.
    auto near = [](float a, float b) {
        return std::fabs(a - b) <= 1e-6f * std::max(1.0f, std::fabs(b));
    };
    return last && near(last[0], grid.positions[(grid.Vertices() - 1) * 4]) &&
           near(last[2], grid.positions[(grid.Vertices() - 1) * 4 + 2]);
}

// Assimp's import holds the grid's triangles over its positions (the PLY
// and OBJ importers may give every corner a vertex of its own).
bool AssimpHolds(const aiScene* scene, const Grid& grid) {
    if (!scene || scene->mNumMeshes != 1)
        return false;
    const aiMesh* mesh = scene->mMeshes[0];
    if (mesh->mNumFaces != grid.Triangles() || mesh->mNumFaces == 0)
        return false;
    const aiFace& face = mesh->mFaces[mesh->mNumFaces - 1];
    if (face.mNumIndices != 3)
        return false;
    const aiVector3D& p = mesh->mVertices[face.mIndices[2]];
    const u32 v = grid.indices[grid.indices.size() - 1];
    return p.x == grid.positions[v * 4] && p.y == grid.positions[v * 4 + 1] &&
           p.z == grid.positions[v * 4 + 2];
}

// The same, for every vertex of the engine's load and every corner of
// assimp's triangles: the comparison before timing (the timed runs check
// the counts and one position, which costs nothing beside a load).
bool EngineHoldsEvery(S3DModelBuffer& model, const Grid& grid) {
    if (!EngineHolds(model, grid))
        return false;
    const S3DModelBuffer::Mesh* mesh = model.GetMesh(0);
    for (u32 i = 0; i < grid.Vertices(); ++i) {
        const float* p = model.GetVertexAt(static_cast<u32>(mesh->firstPosition) + i);
        for (int c = 0; c < 3; ++c)
            if (!p || std::fabs(p[c] - grid.positions[i * 4 + c]) >
                          1e-6f * std::max(1.0f, std::fabs(grid.positions[i * 4 + c])))
                return false;
    }
    return true;
}

bool AssimpHoldsEvery(const aiScene* scene, const Grid& grid) {
    if (!AssimpHolds(scene, grid))
        return false;
    const aiMesh* mesh = scene->mMeshes[0];
    for (u32 f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace& face = mesh->mFaces[f];
        if (face.mNumIndices != 3)
            return false;
        for (u32 k = 0; k < 3; ++k) {
            const aiVector3D& p = mesh->mVertices[face.mIndices[k]];
            const u32 v = grid.indices[f * 3 + k];
            if (p.x != grid.positions[v * 4] || p.y != grid.positions[v * 4 + 1] ||
                p.z != grid.positions[v * 4 + 2])
                return false;
        }
    }
    return true;
}

template <class Make>
const std::vector<u8>& Cached(std::vector<u8>& slot, Make make) {
    if (slot.empty())
        slot = make();
    return slot;
}

const Grid& StandardGrid() {
    static const Grid grid(1000);
    return grid;
}

const Grid& XMLGrid() {
    static const Grid grid(500);
    return grid;
}

void EngineLoad(benchmark::State& state, const Grid& grid, const std::vector<u8>& bytes,
                const char16_t* mime) {
    for (auto _ : state) {
        // Read in place, as assimp reads its buffer.
        SSystem::SMemoryReferenceFile file;
        file.Open(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()));
        S3DModelBuffer model;
        if (model.ReadModel(&file, mime) != 0 || !EngineHolds(model, grid)) {
            state.SkipWithError("the engine's load differs");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<i64>(state.iterations() * bytes.size()));
}

void AssimpLoad(benchmark::State& state, const Grid& grid, const void* data, std::size_t size,
                const char* hint) {
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFileFromMemory(data, size, 0, hint);
        if (!AssimpHolds(scene, grid)) {
            state.SkipWithError("assimp's import differs");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<i64>(state.iterations() * size));
}

std::vector<u8> standardBytes, plyBytes, xmlBytes;
std::string objText;

void EngineStandard(benchmark::State& state) {
    const auto& bytes =
        Cached(standardBytes, [] { return EngineFile(StandardGrid(), u"application/x-mdfx"); });
    EngineLoad(state, StandardGrid(), bytes, u"application/x-mdfx");
}
BENCHMARK(EngineStandard)->Unit(benchmark::kMillisecond);

void AssimpPly(benchmark::State& state) {
    const auto& bytes = Cached(plyBytes, [] { return PlyFile(StandardGrid()); });
    AssimpLoad(state, StandardGrid(), bytes.data(), bytes.size(), "ply");
}
BENCHMARK(AssimpPly)->Unit(benchmark::kMillisecond);

void EngineXML(benchmark::State& state) {
    const auto& bytes =
        Cached(xmlBytes, [] { return EngineFile(XMLGrid(), u"application/x-xmlmdf"); });
    EngineLoad(state, XMLGrid(), bytes, u"application/x-xmlmdf");
}
BENCHMARK(EngineXML)->Unit(benchmark::kMillisecond);

void AssimpObj(benchmark::State& state) {
    if (objText.empty())
        objText = ObjFile(XMLGrid());
    AssimpLoad(state, XMLGrid(), objText.data(), objText.size(), "obj");
}
BENCHMARK(AssimpObj)->Unit(benchmark::kMillisecond);

// Before timing, each file loaded once by each side: every vertex and
// every triangle corner is the grid's.
void CompareOutputs() {
    const struct {
        const char* what;
        const Grid& grid;
        const std::vector<u8>& engine;
        const char16_t* mime;
        const std::string assimp;
        const char* hint;
    } cases[] = {
        {"the standard file and PLY", StandardGrid(),
         Cached(standardBytes, [] { return EngineFile(StandardGrid(), u"application/x-mdfx"); }),
         u"application/x-mdfx",
         [] {
             const auto& b = Cached(plyBytes, [] { return PlyFile(StandardGrid()); });
             return std::string(b.begin(), b.end());
         }(),
         "ply"},
        {"the XML file and OBJ", XMLGrid(),
         Cached(xmlBytes, [] { return EngineFile(XMLGrid(), u"application/x-xmlmdf"); }),
         u"application/x-xmlmdf", ObjFile(XMLGrid()), "obj"},
    };
    for (const auto& c : cases) {
        SSystem::SMemoryReferenceFile file;
        file.Open(const_cast<u8*>(c.engine.data()), static_cast<u32>(c.engine.size()));
        S3DModelBuffer model;
        BenchRequireSame(model.ReadModel(&file, c.mime) == 0 && EngineHoldsEvery(model, c.grid),
                         "%s: the engine's load is not the grid", c.what);
        Assimp::Importer importer;
        BenchRequireSame(
            AssimpHoldsEvery(
                importer.ReadFileFromMemory(c.assimp.data(), c.assimp.size(), 0, c.hint), c.grid),
            "%s: assimp's import is not the grid", c.what);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CompareOutputs();
    RatioSummaryReporter reporter(
        "assimp time / engine time (above 1: the engine is faster)",
        {{"standard file vs PLY, 1M vertices", "EngineStandard", "AssimpPly"},
         {"XML file vs OBJ, 250k vertices", "EngineXML", "AssimpObj"}},
        36, {}, FastestTimeReporter::Clock::Real);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
