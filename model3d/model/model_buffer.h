// S3DModelBuffer: the in-memory 3-D model. It is a vertex buffer (every mesh
// added is passed on to its storage, so the model draws like any vertex
// buffer) that also keeps its own copy of every mesh, the shared position
// and normal arrays, the texture, material and pose libraries, the mesh
// groups, the morph meshes and the bone tree, so that the model can be
// saved, deformed, skinned and blended.
//
// Positions and normals live in two arrays each: the current one (what the
// storage was given; deformation writes here) and the committed one (what
// the savers write). A pending mark per array records the first current
// element not yet committed; Flush commits from there to the end.
#pragma once

#include <array>
#include <vector>

#include "model3d/library/model_library.h"
#include "model3d/model/bone_space.h"
#include "model3d/pose/pose_library.h"
#include "render3d/vertex_buffer.h"
#include "runtime/memory/array_tagged.h"
#include "runtime/memory/default_init_allocator.h"
#include "runtime/string/string.h"

namespace ZerovaGL {

class S3DModelBuffer : public S3DVertexBuffer {
    NBX_DECLARE_CLASS()

public:
    // One vertex of the position and normal arrays: x, y, z, w.
    struct Vertex {
        float x, y, z, w;
    };
    static_assert(sizeof(Vertex) == 16, "a vertex is four floats");
    // The shared position and normal arrays. Sizing without a value leaves
    // new elements unwritten: every growth here either gives the value or
    // fills the elements at once.
    using VertexArray = std::vector<Vertex, SSystem::DefaultInitAllocator<Vertex>>;

    static constexpr u32 kindTriangleList = 0;
    static constexpr u32 kindTriangleStrip = 1;
    static constexpr u32 subListCount = 4;

    struct Mesh {
        S3DMaterial* material = nullptr;  // not owned
        u32 kind = kindTriangleList;
        u32 polygonCount = 0;
        std::array<u32, subListCount> subTriangleCounts = {};
        float subMeshDensity = 4.0f;
        u32 vertexCount = 0;
        i32 firstPosition = -1;    // -1: the mesh has no positions
        i32 firstNormal = -1;      // -1: the mesh has no normals
        std::vector<float> uvMap;  // u, v per vertex
        std::vector<S3DColor> colorMap;
        std::vector<u32> indices;  // three per triangle; empty for strips
        std::array<std::vector<u32>, subListCount> subIndices;
        std::vector<S3DModelBoneSpace*> bones;       // not owned; see BindBones
        std::vector<SSystem::SString> morphTargets;  // morph mesh names
        i32 morphFirst = -1;
        i32 morphSecond = -1;
        float morphBlend = 0.0f;

        // Index of the first equal name among the morph targets, or -1.
        i32 FindMorphTarget(const char16_t* name) const;
    };

    struct MorphMesh {
        u32 vertexCount = 0;
        std::vector<Vertex> positions;
        std::vector<Vertex> normals;
        std::vector<float> uvMap;
        std::vector<S3DColor> colorMap;
    };

    struct MeshGroup {
        SSystem::SString name;
        u32 firstMesh = 0;
        u32 meshCount = 0;
        double centre[3] = {};
    };

    using MeshGroupTable = SSystem::STagSortArray<MeshGroup>;
    using MorphMeshTable = SSystem::STagSortArray<MorphMesh>;
    using BoneTable = SSystem::STagSortArray<S3DModelBoneSpace>;

    S3DModelBuffer();
    ~S3DModelBuffer() override;

    // ---- the vertex-buffer operations the model keeps a copy of ----
    [[nodiscard]] NBXError AddIndexedTriangleList(S3DMaterial* material, u32 flags,
                                                  u32 triangleCount, u32 vertexCount,
                                                  const float* positions, const float* normals,
                                                  const float* uvs, const S3DColor* colours,
                                                  const u32* indices) override;
    [[nodiscard]] NBXError AddTriangleStrip(S3DMaterial* material, u32 flags, u32 triangleCount,
                                            const float* positions, const float* normals,
                                            const float* uvs, const S3DColor* colours) override;
    [[nodiscard]] NBXError Flush() override;
    [[nodiscard]] NBXError UpdateIndexedTriangleList(u32 index, u32 reserved, u32 triangleCount,
                                                     u32 vertexCount, const float* positions,
                                                     const float* normals, const float* uvs,
                                                     const S3DColor* colours,
                                                     const u32* indices) override;
    [[nodiscard]] NBXError UpdateTriangleStrip(u32 index, u32 reserved, u32 triangleCount,
                                               const float* positions, const float* normals,
                                               const float* uvs, const S3DColor* colours) override;
    [[nodiscard]] NBXError UpdateSubIndexedTriangleList(u32 index, u32 subList, u32 triangleCount,
                                                        const u32* indices) override;
    [[nodiscard]] NBXError SetSubMeshDensity(u32 index, float density) override;
    // Draws under the model space's placement, with the bone matrices
    // brought up to date first when a pose changed them.
    [[nodiscard]] NBXError RenderBufferTo(S3DRenderBufferInterface* target, u32 excludeLow,
                                          u32 excludeHigh, u32 first, i32 end) override;
    // The bounding sphere moved by the model space's offset (not turned).
    bool IsVisibleIn(S3DRenderContextInterface* context, float scale, float margin) override;
    // Empties the storage and everything the model keeps, except the
    // libraries of a linked buffer.
    [[nodiscard]] NBXError ClearBuffer() override;

    // ---- shared vertex arrays ----
    // Sets the length of both position (normal) arrays; new elements are 0.
    int AllocateVertices(u32 count);
    int AllocateNormals(u32 count);
    // Grows the current position (normal) array by `count` vertices that
    // the caller fills at once, before anything reads them; the first one,
    // or null when `count` is 0. The committed array catches up at the next
    // Flush (or AllocateVertices / AllocateNormals), which a reader calls
    // before handing the model back.
    float* AddVerticesToFill(u32 count);
    float* AddNormalsToFill(u32 count);
    void CommitVertices(u32 first, u32 count);
    void CommitNormals(u32 first, u32 count);
    // The current position (normal) at the index, or null past the end.
    float* GetVertexAt(u32 index);
    float* GetNormalAt(u32 index);
    const VertexArray& GetPositions() const { return positions; }
    const VertexArray& GetCommittedPositions() const { return committedPositions; }
    const VertexArray& GetNormals() const { return normals; }
    const VertexArray& GetCommittedNormals() const { return committedNormals; }
    u32 GetPendingPositionMark() const { return pendingPositions; }
    u32 GetPendingNormalMark() const { return pendingNormals; }

    // ---- the model's own records ----
    u32 GetModelMeshCount() const { return static_cast<u32>(meshes.size()); }
    Mesh* GetMesh(u32 index) { return index < meshes.size() ? &meshes[index] : nullptr; }
    const Mesh* GetMesh(u32 index) const {
        return index < meshes.size() ? &meshes[index] : nullptr;
    }
    MorphMeshTable& GetMorphMeshes() { return morphMeshes; }

    // The linked buffer's libraries and groups when one is linked.
    S3DTextureLibrary* GetTextureLibrary();
    S3DMaterialLibrary* GetMaterialLibrary();
    S3DModelPoseLibrary* GetPoseLibrary();
    MeshGroupTable& GetMeshGroups();
    void SetLinkedBuffer(S3DModelBuffer* buffer);
    S3DModelBuffer* GetLinkedBuffer() const { return linked; }

    // ---- files by MIME type ----
    // "application/x-xmlmdf" (any ASCII case) is the XML model file; any
    // other type, or none, the standard (and older) model file.
    // The loader's result; the model is cleared first and its bones'
    // rest pose recorded afterwards, whatever the loader answered.
    int ReadModel(SSystem::SFileInterface* file, const char16_t* mime);
    // 1 when the file does not open, else ReadModel's result.
    int LoadModel(const char16_t* path, const char16_t* mime);
    // The saver's result; the image type picks the texture encoder (and
    // for the XML file the texture extension: ".png", ".jpg", else ".tvq").
    int WriteModel(SSystem::SFileInterface* file, const char16_t* mime, const char16_t* imageMime);
    // 1 when the file cannot be made, else WriteModel's result.
    int SaveModel(const char16_t* path, const char16_t* mime, const char16_t* imageMime);

    // ---- bones ----
    // The space that places the whole model (a pose joint "@local").
    S3DModelBoneSpace& GetModelSpace() { return modelSpace; }
    // The parent of every top-level bone.
    S3DModelBoneSpace& GetRootBone() { return rootBone; }
    // Every bone below the root, by name; the table owns them.
    BoneTable& GetNamedBones() { return namedBones; }
    // The bone of exactly that name, or null.
    S3DModelBoneSpace* FindBone(const char16_t* name) const;
    // Lists for every mesh the bones that move it (depth first from the
    // root) and hands the storage their weights and matrices. A bone whose
    // weighted range does not hold the whole mesh is not bound to it.
    void BindBones();
    // Hands the storage every bound bone's current transform.
    void UpdateBoneMatrices();
    // Set by pose application; the next draw updates the bone matrices.
    void SetSkinningDirty(bool dirty) { skinningDirty = dirty; }
    bool IsSkinningDirty() const { return skinningDirty; }

    // A number that grows whenever the model's bones, meshes or groups may
    // have been freed (cleared, read again, linked to another buffer) or
    // the linked buffer's did; no two models ever share a value, so a
    // cache keyed by (model, stamp) sees every change. Never 0.
    u64 GetChangeStamp() const;

    // Gives every mesh with morph targets its morphing slots in the storage
    // from this buffer's own morph meshes (targets not found are skipped).
    void SetUpMorphing();

private:
    // Change stamps come from one process-wide counter, so a model made
    // where a freed one stood still gets a stamp of its own.
    static u64 NextChangeStamp();
    // The mesh's own start in `array` for the given vertices: the element
    // they already are (whole elements inside the array, the whole range
    // fitting), else a fresh copy at the end; -1 without vertices.
    static i32 PlaceVertices(VertexArray& array, const float* vertices, u32 count);
    // A mesh the storage refused is not kept either, so that the model's
    // mesh indices stay those of the storage; its vertices go too.
    void DropLastMesh(std::size_t positionCount, std::size_t normalCount);
    // Turns triangles whose face points against their vertex normals.
    void OrientTriangles(Mesh& mesh) const;
    static void Commit(const VertexArray& current, VertexArray& committed, u32& pending, u32 first,
                       u32 count);
    static void Overwrite(VertexArray& array, i32 first, const float* vertices, u32 count,
                          u32& pending);

    std::vector<Mesh> meshes;
    VertexArray positions;
    VertexArray committedPositions;
    VertexArray normals;
    VertexArray committedNormals;
    u32 pendingPositions = 0;
    u32 pendingNormals = 0;
    S3DTextureLibrary textures;
    S3DMaterialLibrary materials;
    S3DModelPoseLibrary poses;
    MeshGroupTable meshGroups;
    MorphMeshTable morphMeshes;
    S3DModelBuffer* linked = nullptr;
    bool skinningDirty = false;
    u64 changeStamp;
    S3DModelBoneSpace modelSpace;
    S3DModelBoneSpace rootBone;
    BoneTable namedBones;
};

}  // namespace ZerovaGL
