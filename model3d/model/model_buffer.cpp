#include "model3d/model/model_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

NBX_IMPLEMENT_CLASS(ZerovaGL::S3DModelBuffer, ZerovaGL::S3DVertexBuffer);

namespace ZerovaGL {

namespace {

using Vertex = S3DModelBuffer::Vertex;

template <class T>
void Append(std::vector<T>& to, const T* from, std::size_t count) {
    if (from)
        to.insert(to.end(), from, from + count);
}

template <class T>
void Replace(std::vector<T>& to, const T* from, std::size_t count) {
    if (from)
        to.assign(from, from + count);
}

const float* VertexData(const std::vector<Vertex>& array, i32 first) {
    if (first < 0 || static_cast<std::size_t>(first) >= array.size())
        return nullptr;
    return &array[static_cast<std::size_t>(first)].x;
}

// Arrays that are given hold the morph's vertex count.
bool MorphIsWhole(const S3DModelBuffer::MorphMesh& morph) {
    const std::size_t n = morph.vertexCount;
    auto fits = [n](std::size_t size, std::size_t per) { return size == 0 || size >= n * per; };
    return fits(morph.positions.size(), 1) && fits(morph.normals.size(), 1) &&
           fits(morph.uvMap.size(), 2) && fits(morph.colorMap.size(), 1);
}

}  // namespace

i32 S3DModelBuffer::Mesh::FindMorphTarget(const char16_t* name) const {
    for (std::size_t i = 0; i < morphTargets.size(); ++i) {
        if (morphTargets[i].CompareWide(name ? name : u"") == 0)
            return static_cast<i32>(i);
    }
    return -1;
}

S3DModelBuffer::~S3DModelBuffer() {
    morphMeshes.RemoveAll();
    meshGroups.RemoveAll();
    poses.GetPoses().RemoveAll();
    materials.GetEntries().RemoveAll();
    textures.GetEntries().RemoveAll();
}

i32 S3DModelBuffer::PlaceVertices(std::vector<Vertex>& array, const float* vertices, u32 count) {
    if (!vertices)
        return -1;
    // Addresses compared as integers: a pointer elsewhere gives a huge
    // unsigned distance.
    const auto start = reinterpret_cast<std::uintptr_t>(array.data());
    const std::uintptr_t distance = reinterpret_cast<std::uintptr_t>(vertices) - start;
    const std::uintptr_t bytes = array.size() * sizeof(Vertex);
    if (!array.empty() && distance < bytes) {
        const std::uintptr_t element = distance / sizeof(Vertex);
        if (distance % sizeof(Vertex) == 0 && element + count <= array.size())
            return static_cast<i32>(element);
    }
    const std::size_t first = array.size();
    if (distance < bytes) {
        // Inside the array but not its own vertices: copy before growing.
        std::vector<Vertex> copy(count);
        std::memcpy(copy.data(), vertices, std::size_t{count} * sizeof(Vertex));
        array.insert(array.end(), copy.begin(), copy.end());
    } else {
        array.resize(first + count);
        std::memcpy(array.data() + first, vertices, std::size_t{count} * sizeof(Vertex));
    }
    return static_cast<i32>(first);
}

void S3DModelBuffer::OrientTriangles(Mesh& mesh) const {
    if (mesh.firstPosition < 0 || mesh.firstNormal < 0)
        return;
    const std::size_t p0 = static_cast<std::size_t>(mesh.firstPosition);
    const std::size_t n0 = static_cast<std::size_t>(mesh.firstNormal);
    if (p0 + mesh.vertexCount > positions.size() || n0 + mesh.vertexCount > normals.size())
        return;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        u32* corner = &mesh.indices[t];
        if (corner[0] >= mesh.vertexCount || corner[1] >= mesh.vertexCount ||
            corner[2] >= mesh.vertexCount)
            continue;
        const Vertex& a = positions[p0 + corner[0]];
        const Vertex& b = positions[p0 + corner[1]];
        const Vertex& c = positions[p0 + corner[2]];
        const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
        const float vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
        const float fx = uy * vz - uz * vy;
        const float fy = uz * vx - ux * vz;
        const float fz = ux * vy - uy * vx;
        float sx = 0, sy = 0, sz = 0;
        for (int k = 0; k < 3; ++k) {
            const Vertex& n = normals[n0 + corner[k]];
            sx += n.x;
            sy += n.y;
            sz += n.z;
        }
        if (fx * sx + fy * sy + fz * sz < 0)
            std::swap(corner[1], corner[2]);
    }
}

NBXError S3DModelBuffer::AddIndexedTriangleList(S3DMaterial* material, u32 flags, u32 triangleCount,
                                                u32 vertexCount, const float* positionData,
                                                const float* normalData, const float* uvs,
                                                const S3DColor* colours, const u32* indices) {
    const std::size_t positionsBefore = positions.size();
    const std::size_t normalsBefore = normals.size();
    Mesh& mesh = meshes.emplace_back();
    mesh.material = material;
    mesh.kind = kindTriangleList;
    mesh.polygonCount = triangleCount;
    mesh.vertexCount = vertexCount;
    mesh.firstPosition = PlaceVertices(positions, positionData, vertexCount);
    mesh.firstNormal = PlaceVertices(normals, normalData, vertexCount);
    Append(mesh.uvMap, uvs, std::size_t{vertexCount} * 2);
    Append(mesh.colorMap, colours, vertexCount);
    Append(mesh.indices, indices, std::size_t{triangleCount} * 3);
    OrientTriangles(mesh);
    // The storage reads the model's own copies, which stay valid where a
    // caller's pointer into a grown array would not.
    const NBXError result = S3DVertexBuffer::AddIndexedTriangleList(
        material, flags, triangleCount, vertexCount, VertexData(positions, mesh.firstPosition),
        VertexData(normals, mesh.firstNormal), uvs, colours,
        indices ? mesh.indices.data() : nullptr);
    if (result != 0)
        DropLastMesh(positionsBefore, normalsBefore);
    return result;
}

NBXError S3DModelBuffer::AddTriangleStrip(S3DMaterial* material, u32 flags, u32 triangleCount,
                                          const float* positionData, const float* normalData,
                                          const float* uvs, const S3DColor* colours) {
    const u32 vertexCount = triangleCount + 2;
    const std::size_t positionsBefore = positions.size();
    const std::size_t normalsBefore = normals.size();
    Mesh& mesh = meshes.emplace_back();
    mesh.material = material;
    mesh.kind = kindTriangleStrip;
    mesh.polygonCount = triangleCount;
    mesh.vertexCount = vertexCount;
    mesh.firstPosition = PlaceVertices(positions, positionData, vertexCount);
    mesh.firstNormal = PlaceVertices(normals, normalData, vertexCount);
    Append(mesh.uvMap, uvs, std::size_t{vertexCount} * 2);
    Append(mesh.colorMap, colours, vertexCount);
    const NBXError result = S3DVertexBuffer::AddTriangleStrip(
        material, flags, triangleCount, VertexData(positions, mesh.firstPosition),
        VertexData(normals, mesh.firstNormal), uvs, colours);
    if (result != 0)
        DropLastMesh(positionsBefore, normalsBefore);
    return result;
}

void S3DModelBuffer::DropLastMesh(std::size_t positionCount, std::size_t normalCount) {
    meshes.pop_back();
    positions.resize(positionCount);
    normals.resize(normalCount);
}

void S3DModelBuffer::Overwrite(std::vector<Vertex>& array, i32 first, const float* vertices,
                               u32 count, u32& pending) {
    if (!vertices || first < 0)
        return;
    const std::size_t start = static_cast<std::size_t>(first);
    if (start + count > array.size())
        return;
    std::memmove(array.data() + start, vertices, std::size_t{count} * sizeof(Vertex));
    pending = std::min(pending, static_cast<u32>(start));
}

NBXError S3DModelBuffer::UpdateIndexedTriangleList(u32 index, u32 reserved, u32 triangleCount,
                                                   u32 vertexCount, const float* positionData,
                                                   const float* normalData, const float* uvs,
                                                   const S3DColor* colours, const u32* indices) {
    Mesh* mesh = GetMesh(index);
    if (mesh && mesh->polygonCount == triangleCount && mesh->vertexCount == vertexCount) {
        Overwrite(positions, mesh->firstPosition, positionData, vertexCount, pendingPositions);
        Overwrite(normals, mesh->firstNormal, normalData, vertexCount, pendingNormals);
        Replace(mesh->uvMap, uvs, std::size_t{vertexCount} * 2);
        Replace(mesh->colorMap, colours, vertexCount);
        Replace(mesh->indices, indices, std::size_t{triangleCount} * 3);
    }
    return S3DVertexBuffer::UpdateIndexedTriangleList(index, reserved, triangleCount, vertexCount,
                                                      positionData, normalData, uvs, colours,
                                                      indices);
}

NBXError S3DModelBuffer::UpdateTriangleStrip(u32 index, u32 reserved, u32 triangleCount,
                                             const float* positionData, const float* normalData,
                                             const float* uvs, const S3DColor* colours) {
    Mesh* mesh = GetMesh(index);
    if (mesh && mesh->polygonCount == triangleCount &&
        u64{mesh->vertexCount} == u64{triangleCount} + 2) {
        const u32 vertexCount = mesh->vertexCount;
        Overwrite(positions, mesh->firstPosition, positionData, vertexCount, pendingPositions);
        Overwrite(normals, mesh->firstNormal, normalData, vertexCount, pendingNormals);
        Replace(mesh->uvMap, uvs, std::size_t{vertexCount} * 2);
        Replace(mesh->colorMap, colours, vertexCount);
    }
    return S3DVertexBuffer::UpdateTriangleStrip(index, reserved, triangleCount, positionData,
                                                normalData, uvs, colours);
}

NBXError S3DModelBuffer::UpdateSubIndexedTriangleList(u32 index, u32 subList, u32 triangleCount,
                                                      const u32* indices) {
    Mesh* mesh = GetMesh(index);
    if (mesh && subList < subListCount) {
        mesh->subTriangleCounts[subList] = triangleCount;
        mesh->subIndices[subList].clear();
        Append(mesh->subIndices[subList], indices, std::size_t{triangleCount} * 3);
    }
    return S3DVertexBuffer::UpdateSubIndexedTriangleList(index, subList, triangleCount, indices);
}

NBXError S3DModelBuffer::SetSubMeshDensity(u32 index, float density) {
    if (Mesh* mesh = GetMesh(index))
        mesh->subMeshDensity = density;
    return S3DVertexBuffer::SetSubMeshDensity(index, density);
}

void S3DModelBuffer::Commit(const std::vector<Vertex>& current, std::vector<Vertex>& committed,
                            u32& pending, u32 first, u32 count) {
    if (committed.size() < current.size())
        committed.resize(current.size());
    if (first >= current.size())
        return;
    count = static_cast<u32>(std::min<std::size_t>(count, current.size() - first));
    std::copy_n(current.begin() + first, count, committed.begin() + first);
    if (pending >= first && pending < u64{first} + count)
        pending = first + count;
}

void S3DModelBuffer::CommitVertices(u32 first, u32 count) {
    Commit(positions, committedPositions, pendingPositions, first, count);
}

void S3DModelBuffer::CommitNormals(u32 first, u32 count) {
    Commit(normals, committedNormals, pendingNormals, first, count);
}

NBXError S3DModelBuffer::Flush() {
    if (pendingPositions < positions.size())
        CommitVertices(pendingPositions, static_cast<u32>(positions.size()) - pendingPositions);
    if (pendingNormals < normals.size())
        CommitNormals(pendingNormals, static_cast<u32>(normals.size()) - pendingNormals);
    return S3DVertexBuffer::Flush();
}

int S3DModelBuffer::AllocateVertices(u32 count) {
    positions.resize(count, Vertex{});
    committedPositions.resize(count, Vertex{});
    return 0;
}

int S3DModelBuffer::AllocateNormals(u32 count) {
    normals.resize(count, Vertex{});
    committedNormals.resize(count, Vertex{});
    return 0;
}

float* S3DModelBuffer::GetVertexAt(u32 index) {
    return index < positions.size() ? &positions[index].x : nullptr;
}

float* S3DModelBuffer::GetNormalAt(u32 index) {
    return index < normals.size() ? &normals[index].x : nullptr;
}

S3DTextureLibrary* S3DModelBuffer::GetTextureLibrary() {
    return linked ? linked->GetTextureLibrary() : &textures;
}

S3DMaterialLibrary* S3DModelBuffer::GetMaterialLibrary() {
    return linked ? linked->GetMaterialLibrary() : &materials;
}

S3DModelPoseLibrary* S3DModelBuffer::GetPoseLibrary() {
    return linked ? linked->GetPoseLibrary() : &poses;
}

S3DModelBuffer::MeshGroupTable& S3DModelBuffer::GetMeshGroups() {
    return linked ? linked->GetMeshGroups() : meshGroups;
}

void S3DModelBuffer::SetUpMorphing() {
    for (u32 index = 0; index < meshes.size(); ++index) {
        const Mesh& mesh = meshes[index];
        if (mesh.morphTargets.empty())
            continue;
        const u32 targetCount = static_cast<u32>(mesh.morphTargets.size());
        (void)AllocateMorphing(index, targetCount);
        for (u32 target = 0; target < targetCount; ++target) {
            const MorphMesh* morph = morphMeshes.GetAs(mesh.morphTargets[target].GetText());
            if (!morph || !MorphIsWhole(*morph))
                continue;
            auto dataOf = [](const auto& array) { return array.empty() ? nullptr : array.data(); };
            const Vertex* morphPositions = dataOf(morph->positions);
            const Vertex* morphNormals = dataOf(morph->normals);
            (void)SetMorphingTargetMesh(index, target, morph->vertexCount,
                                        morphPositions ? &morphPositions->x : nullptr,
                                        morphNormals ? &morphNormals->x : nullptr,
                                        dataOf(morph->uvMap), dataOf(morph->colorMap));
        }
        (void)SetMorphingApplication(index, -1, -1, 0.0f);
    }
}

NBXError S3DModelBuffer::ClearBuffer() {
    const NBXError result = S3DVertexBuffer::ClearBuffer();
    meshes.clear();
    positions.clear();
    committedPositions.clear();
    normals.clear();
    committedNormals.clear();
    textures.GetEntries().RemoveAll();
    materials.GetEntries().RemoveAll();
    poses.GetPoses().RemoveAll();
    meshGroups.RemoveAll();
    morphMeshes.RemoveAll();
    pendingPositions = 0;
    pendingNormals = 0;
    return result;
}

}  // namespace ZerovaGL
