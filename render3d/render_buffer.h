// S3DRenderBuffer: the mesh buffer in system memory. Every submitted mesh
// becomes a primitive record in an arena, with a snapshot of the
// transformation state it was submitted under and a 64-bit sort key;
// primitives can be skinned with bones and blended between morph targets,
// sorted batch by batch, and replayed into any other buffer interface.
//
// Vertex records: positions and normals 16 bytes (x, y, z floats and a
// fourth word carried along), texture coordinates 8 bytes, colours
// S3DColor, triangles triples of u32 indices below the vertex count.
//
// The transformation stack lives on the heap and survives ClearBuffer;
// primitives and their arrays live in the arena and die together there.
#pragma once

#include "render3d/mesh_generators.h"
#include "render3d/render_buffer_interface.h"
#include "render3d/render_order.h"
#include "render3d/tagged_value.h"
#include "runtime/memory/array.h"
#include "runtime/memory/array_tagged.h"
#include "runtime/memory/stack_buffer.h"

namespace ZerovaGL {

// A named typed value of a transformation state.
using S3DTaggedData = SSystem::STaggedElement<S3DTaggedValue>;

class S3DRenderBuffer : public S3DVertexBufferInterface {
    NBX_DECLARE_CLASS()

public:
    static constexpr u32 kDefaultUnitSize = 131072;
    // Larger unit sizes are lowered to this: bigger blocks get blocks of
    // their own anyway, so a larger page only costs memory.
    static constexpr u32 kMaxUnitSize = 1u << 24;

    struct TransformState {
        // The state as primitives see it; made in the arena on first use.
        struct Snapshot {
            S3DMatrix matrix;
            S3DVector translation;
            S3DColor colour;
            u32 transparency;
        };
        // One named value as the arena copy hands it to primitives.
        struct FlatTag {
            const char16_t* name;
            u32 type;
            const void* values;
            u32 count;
        };

        S3DMatrix matrix = S3DMatrix::Identity();
        S3DVector translation = {0, 0, 0};
        S3DColor colour;
        u32 transparency = 0;  // 0 opaque .. 256 invisible
        TransformState* next = nullptr;
        Snapshot* snapshot = nullptr;
        SSystem::STagSortArray<S3DTaggedValue>* taggedData = nullptr;  // owned
        FlatTag* flattened = nullptr;
        u32 flattenedCount = 0;

        ~TransformState() { delete taggedData; }
        void Reset();
    };

    struct Primitive {
        enum Kind : u32 { kReference = 0, kIndexedList = 1, kStrip = 2 };

        u32 keyLow;
        u32 keyHigh;
        u32 kind;
        u32 flags;
        TransformState::Snapshot* snapshot;
        TransformState::FlatTag* taggedData;
        u32 taggedCount;
        S3DVertexBufferInterface* source;  // kind 0
        u32 firstMesh, endMesh;            // kind 0
        u8 enabled;
        // The colour array holds the default that no caller gave (a
        // buffer that keeps colours for every mesh): replays pass none, so
        // that an unshaded target takes the material's colours.
        u8 defaultColours;
        u32 indexCount;   // triangles
        u32 vertexCount;  // a strip: triangles + 2
        float sphere[4];  // centre and radius in mesh coordinates
        S3DMaterial* material;
        S3DVector4F* positions;
        S3DVector4F* normals;
        float* uvs;  // (u, v) pairs
        S3DColor* colours;
        S3DVector4F* tangents;
        S3DVector4F* binormals;
        u32* indices;
        u32* subIndices[4];
        u32 subIndexCounts[4];
        float density;
        // Bones.
        u32 boneCount;
        u8 bonesDirty;
        u32 fullWeightBones;
        float** weightMaps;
        float* boneMatrices;      // 12 a bone
        float* boneTranslations;  // 3 a bone
        // The arrays the last morph and bone application produced.
        S3DVector4F* currentPositions;
        S3DVector4F* currentNormals;
        float* currentUvs;
        S3DVector4F* morphedPositions;
        S3DVector4F* morphedNormals;
        float* morphedUvs;
        S3DVector4F* skinnedPositions;
        S3DVector4F* skinnedNormals;
        // Morph targets.
        u32 targetCount;
        u8 morphDirty;
        i32 firstTarget, secondTarget;  // -1: the base shape
        float morphWeight;
        S3DVector4F* targetPositions;  // targetCount x vertexCount each
        S3DVector4F* targetNormals;
        float* targetUvs;
        S3DColor* targetColours;

        u64 Key() const { return (u64{keyHigh} << 32) | keyLow; }
        bool IsMorphing() const;
    };

    S3DRenderBuffer();
    ~S3DRenderBuffer() override;

    void OnLastReferenceReleased() override {}

    // The transformation stack.
    [[nodiscard]] NBXError AddMatrixTransformation(const S3DMatrix* m, const S3DVector* t,
                                                   const S3DColor* colour,
                                                   u32 transparency) override;
    [[nodiscard]] NBXError SetMatrixTransformation(const S3DMatrix* m, const S3DVector* t,
                                                   const S3DColor* colour,
                                                   u32 transparency) override;
    [[nodiscard]] NBXError GetMatrixTransformation(S3DMatrix* m, S3DVector* t, S3DColor* colour,
                                                   u32* transparency) override;
    [[nodiscard]] NBXError PushTransformation() override;
    [[nodiscard]] NBXError PopTransformation() override;
    [[nodiscard]] NBXError ResetTransformation() override;
    // 1 for a null name or a value that cannot be stored.
    [[nodiscard]] NBXError SetTaggedData(const char16_t* name, u32 type, const void* values,
                                         u32 count) override;

    // Submission: 1, nothing stored, without a material, for an index at or
    // beyond the vertex count, for a null array that the counts need, or
    // when the arrays cannot be had.
    [[nodiscard]] NBXError AddIndexedTriangleList(S3DMaterial* material, u32 flags,
                                                  u32 triangleCount, u32 vertexCount,
                                                  const float* positions, const float* normals,
                                                  const float* uvs, const S3DColor* colours,
                                                  const u32* indices) override;
    [[nodiscard]] NBXError AddTriangleStrip(S3DMaterial* material, u32 flags, u32 triangleCount,
                                            const float* positions, const float* normals,
                                            const float* uvs, const S3DColor* colours) override;
    [[nodiscard]] NBXError AddVertexBuffer(S3DMaterial* material, u32 flags,
                                           S3DVertexBufferInterface* source, u32 first,
                                           i32 end) override;
    // Closes the batch; with sorting on, sorts it first.
    [[nodiscard]] NBXError Flush() override;
    void AddOwnedObject(NBXObject* object) override;

    u32 GetMeshCount() override { return list.GetLength(); }
    [[nodiscard]] NBXError GetMeshInfoAt(S3DMeshInfo* out, u32 index, u32 maxVertices) override;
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
    [[nodiscard]] NBXError SetBoneWeightMap(u32 index, u32 boneCount,
                                            const float* const* weights) override;
    [[nodiscard]] NBXError SetBoneMatrix(u32 index, u32 boneCount, const float* matrices,
                                         const float* translations) override;
    [[nodiscard]] NBXError AllocateMorphing(u32 index, u32 targetCount) override;
    [[nodiscard]] NBXError SetMorphingTargetMesh(u32 index, u32 target, u32 vertexCount,
                                                 const float* positions, const float* normals,
                                                 const float* uvs,
                                                 const S3DColor* colours) override;
    [[nodiscard]] NBXError SetMorphingApplication(u32 index, i32 first, i32 second,
                                                  float weight) override;
    [[nodiscard]] NBXError GetMorphingApplication(u32 index, i32* first, i32* second,
                                                  float* weight) override;
    [[nodiscard]] NBXError EnableToRenderMesh(u32 first, i32 end, bool enable) override;
    bool IsEnabledToRenderMesh(u32 index) override;
    [[nodiscard]] NBXError RenderBufferTo(S3DRenderBufferInterface* target, u32 excludeLow,
                                          u32 excludeHigh, u32 first, i32 end) override;
    [[nodiscard]] NBXError ClearBuffer() override;
    u32 SetBufferUnitSize(u32 bytes) override;
    double GetCircumscribedSphere(float centre[3]) override;
    S3DVertexBufferInterface* GetRenderBuffer() override { return this; }

    virtual bool IsEmpty() { return list.IsEmpty(); }
    // Ascending by key; the order of equal keys is not kept.
    virtual void SortPrimitives(Primitive** run, u32 count);
    // Stores the vertex data and computes the sort key; false drops the
    // primitive (the submission still answers 0).
    virtual bool InitializePrimitive(Primitive* p, const float* positions, const float* normals,
                                     const float* uvs, const S3DColor* colours);
    // Copies the arrays given, recomputes the sphere, and generates normals
    // and tangents as the primitive's flags ask.
    virtual void StorePrimitiveVertices(Primitive* p, const float* positions, const float* normals,
                                        const float* uvs, const S3DColor* colours);
    virtual void SetSortKey(Primitive* p, float depth);

    // Like RenderBufferTo, but consecutive lists and strips of one material
    // and one state go out as one AddVertexBuffer of this buffer.
    [[nodiscard]] NBXError RenderBatchedTo(S3DRenderBufferInterface* target, u32 excludeLow,
                                           u32 excludeHigh, u32 first, i32 end);
    // Blends the morph targets (when dirty), then applies the bones.
    void ApplyMorphing(Primitive* p);
    // Skins the primitive's current shape (when dirty).
    void ApplyBones(Primitive* p);

    // Whether Flush sorts its batch (off at construction).
    void SetSorting(bool on) { sorting = on; }
    bool IsSorting() const { return sorting; }
    // The camera of the sort key's depth: its third row is the depth axis.
    void SetCamera(const S3DMatrix& rotation, const S3DVector& position) {
        camera = rotation;
        cameraPosition = position;
    }
    // The primitive at the index (null past the end), for renderers that
    // read the records directly.
    const Primitive* GetPrimitive(u32 index) const { return At(index); }
    Primitive* GetPrimitive(u32 index) { return At(index); }
    u32 GetBufferUnitSize() const { return arena.GetPageSize(); }

private:
    Primitive* At(u32 index) const { return index < list.GetLength() ? list[index] : nullptr; }
    // Arena blocks; null when the size cannot be had. Zeroed ones too.
    void* Allocate(u64 bytes);
    void* AllocateZeroed(u64 bytes);
    // A block that a copy of `source` fills whole; zeroed when it is null.
    void* AllocateToFill(u64 bytes, const void* source);
    // A primitive record with the defaults of a new submission, or null.
    Primitive* NewPrimitive(u32 kind, S3DMaterial* material, u32 flags);
    // The current state's snapshot and flattened tagged data, made in the
    // arena when missing; false when they cannot be had.
    bool PrepareState();
    void TakeState(Primitive* p);
    NBXError AddMesh(u32 kind, S3DMaterial* material, u32 flags, u32 triangleCount, u32 vertexCount,
                     const float* positions, const float* normals, const float* uvs,
                     const S3DColor* colours, const u32* indices);
    // The list can take one more entry without failing (checked before
    // anything is stored).
    bool RoomForOneMore();
    NBXError Append(Primitive* p);
    TransformState* NewState();
    void FreeState(TransformState* state);
    // What a replay knows of its target's stack: whether the target's state
    // is one this replay set, and whether the entry the replay pushed at its
    // start is still there (without it, a state sent would change the
    // target's own).
    struct ReplayBracket {
        bool stateSent = false;
        bool open = true;
    };
    // Sends one primitive's state; the result of the target.
    NBXError ReplayState(const Primitive* p, S3DRenderBufferInterface* target,
                         ReplayBracket& bracket);
    NBXError ReplayMesh(Primitive* p, S3DRenderBufferInterface* target);
    bool Excluded(const Primitive* p, u32 excludeLow, u32 excludeHigh) const;
    template <class Send>
    NBXError Replay(S3DRenderBufferInterface* target, u32 first, i32 end, Send send);

    SSystem::SPointerArray<Primitive> list;
    u32 batchStart = 0;
    SSystem::SStackBuffer arena;
    bool sorting = false;
    TransformState* current = nullptr;
    TransformState* freeStates = nullptr;
    S3DMatrix camera = S3DMatrix::Identity();
    S3DVector cameraPosition = {0, 0, 0};
    bool sphereValid = false;
    float sphereCentre[3] = {};
    double sphereRadius = 0;
    SSystem::SArray<S3DVector4F> normalWork;
    S3DTangentGenerator tangentWork;
    SSystem::SObjectArray<NBXObject> ownedObjects;
    SSystem::SArray<S3DSortEntry> sortWork;
};

}  // namespace ZerovaGL
