/*
 * Keeps a model's own copy of its geometry in two shared pools, positions and normals, and passes
 * each mesh on to the S3DVertexBuffer base, which does the drawing. A mesh record holds the index
 * of its first vertex in each pool, and its place in the mesh list is the index given to the base,
 * so a mesh the base refuses is taken out again. Adding and updating change the current pools;
 * Flush copies what lies from the pending marks onward into the committed pools before the base
 * flushes. Morph setup and bone binding work on the meshes present when they are called, so they
 * come after loading. Drawing first refreshes the bone matrices when they are marked dirty.
 */
#include "model3d/model/model_buffer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "render3d/render_context_interface.h"
#include "runtime/object/object_cast.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::S3DModelBuffer, ZerovaGL::S3DVertexBuffer);

namespace ZerovaGL {

namespace {

using Vertex = S3DModelBuffer::Vertex;

// A null source adds nothing, so an attribute the caller leaves out stays an empty array.
template <class T>
void Append(std::vector<T>& to, const T* from, std::size_t count) {
    if (from)
        to.insert(to.end(), from, from + count);
}

// Here null means keep what is stored; otherwise the array takes the new contents and the new
// size.
template <class T>
void Replace(std::vector<T>& to, const T* from, std::size_t count) {
    if (from)
        to.assign(from, from + count);
}

// Turns a pool index back into a float pointer. The -1 that PlaceVertices gives for absent data
// becomes null, which is how the base is told that the attribute is missing. The pointer holds
// only until the pool next grows.
const float* VertexData(const S3DModelBuffer::VertexArray& array, i32 first) {
    if (first < 0 || static_cast<std::size_t>(first) >= array.size())
        return nullptr;
    return &array[static_cast<std::size_t>(first)].x;
}

// Arrays that are given hold the morph's vertex count.
bool MorphIsWhole(const S3DModelBuffer::MorphMesh& morph) {
    // For 100 vertices, positions need at least 100 entries and uvMap at least 200, while an empty
    // array passes as not given. SetUpMorphing relies on this before it hands out raw pointers
    // with a single vertex count.
    const std::size_t n = morph.vertexCount;
    auto fits = [n](std::size_t size, std::size_t per) { return size == 0 || size >= n * per; };
    return fits(morph.positions.size(), 1) && fits(morph.normals.size(), 1) &&
           fits(morph.uvMap.size(), 2) && fits(morph.colorMap.size(), 1);
}

}  // namespace

// One counter serves all models, so the stamps of two different buffers can be compared. The first
// stamp given is 1, which leaves 0 to stand for no linked buffer in GetChangeStamp.
u64 S3DModelBuffer::NextChangeStamp() {
    static std::atomic<u64> counter{0};
    return ++counter;
}

// The first match wins when a name occurs twice. The index returned is also the target number that
// SetUpMorphing uses for this mesh.
i32 S3DModelBuffer::Mesh::FindMorphTarget(const char16_t* name) const {
    for (std::size_t i = 0; i < morphTargets.size(); ++i) {
        if (morphTargets[i].CompareWide(name ? name : u"") == 0)
            return static_cast<i32>(i);
    }
    return -1;
}

S3DModelBuffer::S3DModelBuffer() : changeStamp(NextChangeStamp()) {
    rootBone.DetachVertices(this);
}

// The later of the two stamps counts, so a change in the linked buffer shows through this one: own
// 5 and linked 9 give 9. The call recurses along the links, so they must not form a ring.
u64 S3DModelBuffer::GetChangeStamp() const {
    const u64 linkedStamp = linked ? linked->GetChangeStamp() : 0;
    return linkedStamp > changeStamp ? linkedStamp : changeStamp;
}

// Linking counts as a change in itself. Without a new stamp, a model at 5 moving from a buffer at
// 3 to one at 4 would still report 5.
void S3DModelBuffer::SetLinkedBuffer(S3DModelBuffer* buffer) {
    linked = buffer;
    changeStamp = NextChangeStamp();
}

S3DModelBuffer::~S3DModelBuffer() {
    rootBone.RemoveAllChildren();
    namedBones.RemoveAll();
    morphMeshes.RemoveAll();
    meshGroups.RemoveAll();
    poses.GetPoses().RemoveAll();
    materials.GetEntries().RemoveAll();
    textures.GetEntries().RemoveAll();
}

// Returns the pool index of the first vertex, or -1 for null data. Data that already lies in the
// pool as whole vertices is used where it is, so meshes can share vertices, and a loader can fill
// the pool first and add the mesh afterwards without a second copy.
i32 S3DModelBuffer::PlaceVertices(VertexArray& array, const float* vertices, u32 count) {
    if (!vertices)
        return -1;
    // Addresses compared as integers: a pointer elsewhere gives a huge
    // unsigned distance.
    const auto start = reinterpret_cast<std::uintptr_t>(array.data());
    const std::uintptr_t distance = reinterpret_cast<std::uintptr_t>(vertices) - start;
    const std::uintptr_t bytes = array.size() * sizeof(Vertex);
    if (!array.empty() && distance < bytes) {
        // In a pool of 100 vertices, a pointer to vertex 40 with a count of 60 gives 40 + 60 =
        // 100, which fits, so 40 is returned and nothing is copied.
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
        // One pass: no zero fill before the copy.
        const auto* from = reinterpret_cast<const Vertex*>(vertices);
        array.insert(array.end(), from, from + count);
    }
    return static_cast<i32>(first);
}

// Makes each triangle's winding agree with its vertex normals by swapping two corners where the
// face points the other way. A mesh without positions or without normals keeps its winding, as
// there is nothing to compare.
void S3DModelBuffer::OrientTriangles(Mesh& mesh) const {
    if (mesh.firstPosition < 0 || mesh.firstNormal < 0)
        return;
    const std::size_t p0 = static_cast<std::size_t>(mesh.firstPosition);
    const std::size_t n0 = static_cast<std::size_t>(mesh.firstNormal);
    // Checking the mesh's whole range once means that inside the loop a corner index only has to
    // be below vertexCount.
    if (p0 + mesh.vertexCount > positions.size() || n0 + mesh.vertexCount > normals.size())
        return;
    // The test on t + 2 leaves an incomplete last triple alone instead of reading past the end.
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
        // Cross product of the edges a-b and a-c. For a (0,0,0), b (1,0,0), c (0,1,0) it is
        // (0,0,1); if all three normals are (0,0,-1) their sum is (0,0,-3), the dot product is -3,
        // and corners 0,1,2 become 0,2,1.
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
        // Only the sign matters, so neither vector is normalised. A triangle with no area gives 0
        // and is left as it is.
        if (fx * sx + fy * sy + fz * sz < 0)
            std::swap(corner[1], corner[2]);
    }
}

NBXError S3DModelBuffer::AddIndexedTriangleList(S3DMaterial* material, u32 flags, u32 triangleCount,
                                                u32 vertexCount, const float* positionData,
                                                const float* normalData, const float* uvs,
                                                const S3DColor* colours, const u32* indices) {
    // Pool sizes before anything is placed; DropLastMesh needs them if the base refuses the mesh.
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
    // Works on the mesh's copy, so the caller's indices are not changed. It has to run before the
    // base call, which is given this copy and so gets the corrected winding.
    OrientTriangles(mesh);
    // The storage reads the model's own copies, which stay valid where a
    // caller's pointer into a grown array would not.
    const NBXError result = S3DVertexBuffer::AddIndexedTriangleList(
        material, flags, triangleCount, vertexCount, VertexData(positions, mesh.firstPosition),
        VertexData(normals, mesh.firstNormal), uvs, colours,
        indices ? mesh.indices.data() : nullptr);
    // Keeping a refused mesh would shift the index of each later mesh against the base's
    // numbering.
    if (result != 0)
        DropLastMesh(positionsBefore, normalsBefore);
    return result;
}

NBXError S3DModelBuffer::AddTriangleStrip(S3DMaterial* material, u32 flags, u32 triangleCount,
                                          const float* positionData, const float* normalData,
                                          const float* uvs, const S3DColor* colours) {
    // The first triangle takes three vertices and each further one adds a single vertex, so 4
    // triangles use 6. The strip has no index list, so its winding is not adjusted.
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

// Undoes the last add. New vertices go only at the end of a pool, so cutting back to the old sizes
// removes just those; if the mesh used vertices already in the pool, the sizes did not change and
// nothing is cut.
void S3DModelBuffer::DropLastMesh(std::size_t positionCount, std::size_t normalCount) {
    meshes.pop_back();
    positions.resize(positionCount, Vertex{});
    normals.resize(normalCount, Vertex{});
}

// Replaces a mesh's vertices where they are in the pool, so other meshes that share them change
// too. Null data, or a mesh that never had the attribute, leaves the pool alone.
void S3DModelBuffer::Overwrite(VertexArray& array, i32 first, const float* vertices, u32 count,
                               u32& pending) {
    if (!vertices || first < 0)
        return;
    const std::size_t start = static_cast<std::size_t>(first);
    if (start + count > array.size())
        return;
    // The source may itself point into this pool and overlap the destination, which memcpy does
    // not allow.
    std::memmove(array.data() + start, vertices, std::size_t{count} * sizeof(Vertex));
    // Lowers the mark so that the next Flush covers the change: with the mark at 500 and a mesh
    // starting at 200 it becomes 200, and everything from there to the end is committed again.
    pending = std::min(pending, static_cast<u32>(start));
}

NBXError S3DModelBuffer::UpdateIndexedTriangleList(u32 index, u32 reserved, u32 triangleCount,
                                                   u32 vertexCount, const float* positionData,
                                                   const float* normalData, const float* uvs,
                                                   const S3DColor* colours, const u32* indices) {
    Mesh* mesh = GetMesh(index);
    // The model's copy is changed only when both counts match, since the mesh's range in the pools
    // cannot grow or shrink. The base is called either way, and its result is the one returned.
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
    // Compared in 64 bits, so that adding 2 to a count near the u32 limit cannot wrap to a small
    // number and match.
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
        // Append only adds at the end, so the old list has to go first.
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

// Copies a range of the current pool, clipped to its size, into the committed pool, and brings the
// committed pool up to the current size if it is shorter.
void S3DModelBuffer::Commit(const VertexArray& current, VertexArray& committed, u32& pending,
                            u32 first, u32 count) {
    // Clipping the count before adding avoids overflow: with 100 vertices, first 90 and count 50
    // the end is 90 + 10 = 100. A start past the pool gives an end of 0, an empty range.
    const std::size_t end =
        first < current.size() ? first + std::min<std::size_t>(count, current.size() - first) : 0;
    // Where the committed array grows, the part of the range it lacks is
    // copied on directly, and the rest of the new elements are zero.
    std::size_t copyEnd = end;
    // With 100 committed, 250 current and the range 100 to 250, the 150 vertices are inserted
    // directly and are not zeroed first; copyEnd then equals first, so the copy below has nothing
    // to do.
    if (committed.size() < current.size()) {
        if (first < end && first >= committed.size()) {
            committed.resize(first, Vertex{});
            committed.insert(committed.end(), current.begin() + static_cast<std::ptrdiff_t>(first),
                             current.begin() + static_cast<std::ptrdiff_t>(end));
            copyEnd = first;  // nothing left to copy below
        }
        committed.resize(current.size(), Vertex{});
    }
    // The iterators below would lie past the end of the pool.
    if (first >= current.size())
        return;
    std::copy(current.begin() + first, current.begin() + static_cast<std::ptrdiff_t>(copyEnd),
              committed.begin() + first);
    // The mark moves only if it lies within the range. At 200, committing 100 to 300 moves it to
    // 300, but committing 250 to 300 leaves it, because 200 to 250 is still waiting.
    if (pending >= first && pending < end)
        pending = static_cast<u32>(end);
}

void S3DModelBuffer::CommitVertices(u32 first, u32 count) {
    Commit(positions, committedPositions, pendingPositions, first, count);
}

void S3DModelBuffer::CommitNormals(u32 first, u32 count) {
    Commit(normals, committedNormals, pendingNormals, first, count);
}

// Commits each pool from its mark to its end, which takes in vertices added since the last call as
// well as overwritten ones. A pool with nothing waiting is skipped.
NBXError S3DModelBuffer::Flush() {
    if (pendingPositions < positions.size())
        CommitVertices(pendingPositions, static_cast<u32>(positions.size()) - pendingPositions);
    if (pendingNormals < normals.size())
        CommitNormals(pendingNormals, static_cast<u32>(normals.size()) - pendingNormals);
    return S3DVertexBuffer::Flush();
}

// Sets the total size of both the current and the committed pool rather than adding to it: a
// smaller count drops vertices from the end, and new ones are zero.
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

namespace {

// Adds count vertices to the end and returns a pointer to the first for the caller to fill. The
// next growth of the same pool can move the array, so fill the block before asking for another.
// Passing the pointer to an add call lets PlaceVertices find the vertices in place.
float* Grow(S3DModelBuffer::VertexArray& array, u32 count) {
    if (count == 0)
        return nullptr;
    const std::size_t first = array.size();
    array.resize(first + count);
    return &array[first].x;
}

}  // namespace

float* S3DModelBuffer::AddVerticesToFill(u32 count) {
    return Grow(positions, count);
}

float* S3DModelBuffer::AddNormalsToFill(u32 count) {
    return Grow(normals, count);
}

// A write through this pointer does not lower the pending mark, so a change to a vertex that is
// already committed needs CommitVertices for its range.
float* S3DModelBuffer::GetVertexAt(u32 index) {
    return index < positions.size() ? &positions[index].x : nullptr;
}

float* S3DModelBuffer::GetNormalAt(u32 index) {
    return index < normals.size() ? &normals[index].x : nullptr;
}

// While a buffer is linked, its library is used and this model's own is passed over. The
// materials, poses and mesh groups below follow the same rule, and a chain of links is followed to
// its last buffer.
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

// Gives the base each mesh's morph targets by looking up their names in this model's own morph
// table. Results are dropped on purpose, so one mesh that fails does not stop the rest.
void S3DModelBuffer::SetUpMorphing() {
    for (u32 index = 0; index < meshes.size(); ++index) {
        const Mesh& mesh = meshes[index];
        if (mesh.morphTargets.empty())
            continue;
        const u32 targetCount = static_cast<u32>(mesh.morphTargets.size());
        (void)AllocateMorphing(index, targetCount);
        for (u32 target = 0; target < targetCount; ++target) {
            const MorphMesh* morph = morphMeshes.GetAs(mesh.morphTargets[target].GetText());
            // A missing or incomplete morph leaves its slot unset but still uses up its number, so
            // the later targets keep the indices FindMorphTarget returns.
            if (!morph || !MorphIsWhole(*morph))
                continue;
            // Passes null for an empty array, so that the base sees the attribute as absent.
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

// Empties this model's own tables whatever the base returns, and passes that result on. The link
// and the linked buffer's contents are left alone.
NBXError S3DModelBuffer::ClearBuffer() {
    const NBXError result = S3DVertexBuffer::ClearBuffer();
    changeStamp = NextChangeStamp();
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
    rootBone.RemoveAllChildren();
    namedBones.RemoveAll();
    // A mark left at 500 would make Flush skip a new model of 300 vertices, since it commits only
    // when the mark is below the pool size.
    pendingPositions = 0;
    pendingNormals = 0;
    return result;
}

// Searches only this model's bones; unlike the libraries, it does not go to the linked buffer.
S3DModelBoneSpace* S3DModelBuffer::FindBone(const char16_t* name) const {
    return name ? namedBones.GetAs(name) : nullptr;
}

namespace {

// Depth first from the bone: itself, then each child's subtree in list
// order.
template <class Visit>
void VisitBones(S3DModelBoneSpace& bone, Visit& visit) {
    visit(bone);
    for (u32 i = 0; i < bone.GetChildCount(); ++i) {
        // A child that is not a bone space is passed over together with everything below it.
        if (auto* child = SSystem::DynamicCast<S3DModelBoneSpace>(bone.GetChild(i)))
            VisitBones(*child, visit);
    }
}

// Whether the bone's weights cover every vertex of the mesh.
bool WeightsHoldMesh(const S3DModelBoneSpace& bone, const S3DModelBuffer::Mesh& mesh) {
    if (mesh.firstPosition < 0)
        return false;
    // A bone starting at 100 with 50 weights covers vertices 100 to 149: a mesh at 120 with 30
    // vertices fits, as 150 <= 150, and one with 31 does not. The 64-bit sums cannot wrap.
    const u64 first = static_cast<u64>(mesh.firstPosition);
    return first >= bone.GetFirstPosition() &&
           first + mesh.vertexCount <= u64{bone.GetFirstPosition()} + bone.GetWeights().size();
}

}  // namespace

// Rebuilds each mesh's bone list from the bone tree, then gives the base the weights and the
// matrices. Call it again after bones or their mesh lists change, since the meshes keep plain
// pointers to the bones.
void S3DModelBuffer::BindBones() {
    // Without this, binding a second time would list each bone twice.
    for (Mesh& mesh : meshes)
        mesh.bones.clear();
    auto collect = [this](S3DModelBoneSpace& bone) {
        for (u32 index : bone.GetMeshList()) {
            Mesh* mesh = GetMesh(index);
            if (mesh && WeightsHoldMesh(bone, *mesh))
                mesh->bones.push_back(&bone);
        }
    };
    // The visiting order fixes each bone's slot in a mesh. Weight maps and matrices are both built
    // by walking mesh.bones, so the slots agree.
    VisitBones(rootBone, collect);
    std::vector<const float*> maps;
    for (u32 index = 0; index < meshes.size(); ++index) {
        const Mesh& mesh = meshes[index];
        if (mesh.bones.empty())
            continue;
        maps.clear();
        // A bone's first weight belongs to its own first position, so the mesh's weights begin at
        // the difference: mesh at 120, bone at 100, weight 20. WeightsHoldMesh has already ensured
        // that this is not negative.
        for (const S3DModelBoneSpace* bone : mesh.bones)
            maps.push_back(bone->GetWeights().data() +
                           (static_cast<u32>(mesh.firstPosition) - bone->GetFirstPosition()));
        NBX_IGNORE_STATUS(SetBoneWeightMap(index, static_cast<u32>(maps.size()), maps.data()),
                          "a mesh the storage cannot skin is drawn unskinned");
    }
    UpdateBoneMatrices();
}

// Sends the current transform of each bound bone to the base, in the slot order BindBones set, and
// clears the dirty flag once all meshes are done.
void S3DModelBuffer::UpdateBoneMatrices() {
    std::vector<float> matrices, translations;
    for (u32 index = 0; index < meshes.size(); ++index) {
        const Mesh& mesh = meshes[index];
        if (mesh.bones.empty())
            continue;
        // Each bone takes 12 floats, three rows of four, so row 2, column 0 of bone 1 is at 12 + 8
        // = 20. The fourth column stays zero because the translation goes in its own array. The
        // vectors are reused from mesh to mesh, and assign clears the previous values.
        matrices.assign(mesh.bones.size() * 12, 0.0f);
        translations.assign(mesh.bones.size() * 3, 0.0f);
        for (std::size_t b = 0; b < mesh.bones.size(); ++b) {
            S3DMatrix r;
            double t[3], joint[3];
            mesh.bones[b]->GetBoneTransform(r, t, joint);
            for (int row = 0; row < 3; ++row) {
                for (int column = 0; column < 3; ++column)
                    matrices[b * 12 + row * 4 + column] = static_cast<float>(r.m[row][column]);
                translations[b * 3 + row] = static_cast<float>(t[row]);
            }
        }
        NBX_IGNORE_STATUS(SetBoneMatrix(index, static_cast<u32>(mesh.bones.size()), matrices.data(),
                                        translations.data()),
                          "a mesh the storage cannot skin is drawn unskinned");
    }
    skinningDirty = false;
}

namespace {

// Shared by drawing and the visibility test, so both use the same offset for the model.
S3DVector ModelOffset(const S3DModelBoneSpace& space) {
    return {space.state.position.x + space.jointOffset[0],
            space.state.position.y + space.jointOffset[1],
            space.state.position.z + space.jointOffset[2]};
}

}  // namespace

NBXError S3DModelBuffer::RenderBufferTo(S3DRenderBufferInterface* target, u32 excludeLow,
                                        u32 excludeHigh, u32 first, i32 end) {
    // Bones may have moved since the last draw; the matrices must be current before the base
    // draws.
    if (skinningDirty)
        UpdateBoneMatrices();
    // With no target there is nothing to hold a transformation, so the base gets the call
    // unchanged.
    if (!target)
        return S3DVertexBuffer::RenderBufferTo(target, excludeLow, excludeHigh, first, end);
    const S3DVector offset = ModelOffset(modelSpace);
    NBX_IGNORE_STATUS(target->PushTransformation(), "a full stack still draws");
    NBX_IGNORE_STATUS(
        target->AddMatrixTransformation(&modelSpace.state.matrix, &offset, nullptr, 0),
        "the meshes draw under whatever placement the target took");
    // The result is kept instead of returned at once, so that the pop also runs after a failed
    // draw.
    const NBXError result =
        S3DVertexBuffer::RenderBufferTo(target, excludeLow, excludeHigh, first, end);
    NBX_IGNORE_STATUS(target->PopTransformation(), "the push above made the state popped here");
    return result;
}

bool S3DModelBuffer::IsVisibleIn(S3DRenderContextInterface* context, float scale, float margin) {
    if (!context)
        return false;
    float c[3];
    const double radius = GetCircumscribedSphere(c);
    const S3DVector offset = ModelOffset(modelSpace);
    const S3DVector centre = {c[0] + offset.x, c[1] + offset.y, c[2] + offset.z};
    // The radius is enlarged by the scale and then by the margin: radius 2, scale 0.5 and margin 1
    // give 1.5 * 2 + 1 = 4. With both at 0 the sphere is tested at its own size.
    return context->IsSphereVisible(&centre, (double{scale} + 1.0) * radius + margin);
}

}  // namespace ZerovaGL
