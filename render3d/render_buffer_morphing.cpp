// S3DRenderBuffer: bones and morph targets of primitives. Results are
// cached in per-primitive work arrays of the arena and recomputed only
// when something they depend on changed.
#include <cstring>

#include "render3d/render_buffer.h"
#include "render3d/vertex_box.h"

namespace ZerovaGL {

namespace {

// A weight at or below this makes ApplyBones skip the bone for that vertex, so a weight of 0 costs
// no transform and adds nothing.
constexpr float kNoWeight = 1e-6f;
// A weight from here up counts as whole: ApplyBones stores the transformed vertex itself instead
// of adding a scaled share.
constexpr float kFullWeight = 0.999999f;

// True for primitives with vertex arrays of their own, which a reference to another buffer lacks.
// Null gives false, so the result of At can be passed in unchecked.
bool HasVertices(const S3DRenderBuffer::Primitive* p) {
    return p && (p->kind == S3DRenderBuffer::Primitive::kIndexedList ||
                 p->kind == S3DRenderBuffer::Primitive::kStrip);
}

// The number of leading bones whose weight is full on every vertex.
u32 CountFullWeightBones(float* const* maps, u32 boneCount, u32 vertexCount) {
    u32 full = 0;
    for (; full < boneCount; ++full) {
        for (u32 j = 0; j < vertexCount; ++j) {
            // The negated comparison lets a NaN weight end the count as well. Only leading bones
            // count: with full, full, partial, full the result is 2. With no vertices every bone
            // passes.
            if (!(maps[full][j] >= kFullWeight))
                return full;
        }
    }
    return full;
}

// a (1 - w) + b w in double precision, for the first `lanes` floats of
// each record.
void Blend(float* out, const float* a, const float* b, u64 records, u32 stride, u32 lanes,
           double w) {
    // Lanes beyond `lanes` in each record are left as they are in `out`. For stride 4, record 2
    // and lane 1 the float index is 9; with a = 2, b = 6 and w = 0.25 it receives 1.5 + 1.5 = 3.
    for (u64 i = 0; i < records; ++i) {
        for (u32 k = 0; k < lanes; ++k) {
            const u64 at = i * stride + k;
            out[at] = static_cast<float>(a[at] * (1.0 - w) + b[at] * w);
        }
    }
}

}  // namespace

// False whenever the blend would equal the base shape, so callers can use the base arrays
// directly. Targets -1 and 2 at weight 0 give false, because the whole share lies on the base;
// targets 1 and -1 at weight 1 give false for the same reason. Two targets of 0 or above always
// give true, whatever the weight.
bool S3DRenderBuffer::Primitive::IsMorphing() const {
    return targetCount != 0 && (firstTarget >= 0 || (secondTarget >= 0 && morphWeight > 0.0f)) &&
           (secondTarget >= 0 || morphWeight < 1.0f);
}

NBXError S3DRenderBuffer::SetBoneWeightMap(u32 index, u32 boneCount, const float* const* weights) {
    Primitive* p = At(index);
    // The first successful call fixes the bone count; later calls may only replace the weights for
    // that same count, since the arrays are sized once.
    if (!HasVertices(p) || boneCount == 0 || !weights ||
        (p->boneCount && p->boneCount != boneCount))
        return 1;
    // All sources are checked before anything is allocated or copied, so a missing map leaves the
    // primitive unchanged.
    for (u32 i = 0; i < boneCount; ++i) {
        if (!weights[i] && p->vertexCount)
            return 1;
    }
    const u64 vertices = p->vertexCount;
    if (!p->boneCount) {
        auto** maps = static_cast<float**>(Allocate(u64{boneCount} * sizeof(float*)));
        auto* weightBlock = static_cast<float*>(Allocate(u64{boneCount} * vertices * 4));
        auto* matrices = static_cast<float*>(AllocateZeroed(u64{boneCount} * 48));
        auto* translations = static_cast<float*>(AllocateZeroed(u64{boneCount} * 12));
        if (!maps || !weightBlock || !matrices || !translations)
            return 1;
        for (u32 i = 0; i < boneCount; ++i) {
            // The maps are slices of one block: with 100 vertices, bone 2 starts at float 200.
            maps[i] = weightBlock + i * vertices;
            float* m = matrices + 12 * u64{i};
            // Three rows of four floats, so the diagonal lies at 0, 5 and 10. With the zeroed
            // translations each bone starts as the identity, and weights alone do not move the
            // mesh before SetBoneMatrix is called.
            m[0] = m[5] = m[10] = 1.0f;
        }
        // The fields are set only once all four allocations have succeeded; until then boneCount
        // stays 0 and the primitive still counts as having no bones.
        p->weightMaps = maps;
        p->boneMatrices = matrices;
        p->boneTranslations = translations;
        p->boneCount = boneCount;
    }
    for (u32 i = 0; i < boneCount; ++i) {
        if (vertices)
            std::memcpy(p->weightMaps[i], weights[i], vertices * 4);
    }
    p->fullWeightBones = CountFullWeightBones(p->weightMaps, boneCount, p->vertexCount);
    p->bonesDirty = 1;
    return 0;
}

NBXError S3DRenderBuffer::SetBoneMatrix(u32 index, u32 boneCount, const float* matrices,
                                        const float* translations) {
    Primitive* p = At(index);
    // Needs an earlier SetBoneWeightMap, which creates the arrays written here and sets the count
    // that has to match.
    if (!p || p->boneCount == 0 || p->boneCount != boneCount)
        return 1;
    // Either array may be null, which keeps the values in force: a caller can move bones without
    // resending their rotations.
    if (matrices)
        std::memcpy(p->boneMatrices, matrices, u64{boneCount} * 48);
    if (translations)
        std::memcpy(p->boneTranslations, translations, u64{boneCount} * 12);
    p->bonesDirty = 1;
    return 0;
}

NBXError S3DRenderBuffer::AllocateMorphing(u32 index, u32 targetCount) {
    Primitive* p = At(index);
    if (!HasVertices(p))
        return 1;
    // Targets are allocated once and never grown: after 4 targets, asking for 3 succeeds and
    // changes nothing, while asking for 5 fails.
    if (p->targetCount)
        return p->targetCount >= targetCount ? 0 : 1;
    if (targetCount == 0)
        return 0;
    // Every target gets a slice of vertexCount records in each array, target after target. The
    // memory is zeroed, so a target that has not been set has all its vertices at the origin.
    const u64 records = u64{targetCount} * p->vertexCount;
    auto* positions = static_cast<S3DVector4F*>(AllocateZeroed(records * 16));
    auto* normals = static_cast<S3DVector4F*>(AllocateZeroed(records * 16));
    auto* uvs = static_cast<float*>(AllocateZeroed(records * 8));
    auto* colours = static_cast<S3DColor*>(AllocateZeroed(records * 8));
    if (!positions || !normals || !uvs || !colours)
        return 1;
    p->targetPositions = positions;
    p->targetNormals = normals;
    p->targetUvs = uvs;
    p->targetColours = colours;
    p->targetCount = targetCount;
    // Both sides start on the base shape, so IsMorphing stays false until SetMorphingApplication
    // picks a target.
    p->firstTarget = p->secondTarget = -1;
    p->morphWeight = 0;
    p->morphDirty = 0;
    return 0;
}

NBXError S3DRenderBuffer::SetMorphingTargetMesh(u32 index, u32 target, u32 vertexCount,
                                                const float* positions, const float* normals,
                                                const float* uvs, const S3DColor* colours) {
    Primitive* p = At(index);
    if (!p || target >= p->targetCount)
        return 1;
    // A shorter source fills only the start of the slice and the rest keeps its contents; a longer
    // one is cut at the mesh's own vertex count.
    const u64 n = vertexCount < p->vertexCount ? vertexCount : p->vertexCount;
    const u64 slice = u64{target} * p->vertexCount;
    // The fallbacks copy the base arrays now; they do not link to them, so later changes to the
    // base do not reach the target.
    if (!positions)
        positions = &p->positions->x;
    if (!normals && p->normals)
        normals = &p->normals->x;
    if (!uvs)
        uvs = p->uvs;
    if (!colours)
        colours = p->colours;

    float low[3], high[3], sphere[4];
    // The positions are copied and measured in one pass. The primitive's sphere is then merged
    // with the target's, so that the bounds also cover the morphed shape.
    S3DCopyPositionsWithBox(p->targetPositions + slice, positions, static_cast<u32>(n), low, high);
    S3DSphereOfBox(low, high, sphere);
    double radius = p->sphere[3];
    S3DMergeSphere(p->sphere, radius, sphere, sphere[3]);
    p->sphere[3] = static_cast<float>(radius);
    // The sphere of the whole buffer was built from the old primitive spheres and has to be worked
    // out again.
    sphereValid = false;
    // memmove, since the source may overlap the slice, as when a caller passes pointers into the
    // target arrays.
    if (normals && n)
        std::memmove(p->targetNormals + slice, normals, n * 16);
    if (uvs && n)
        std::memmove(p->targetUvs + 2 * slice, uvs, n * 8);
    if (colours && n)
        std::memmove(p->targetColours + slice, colours, n * 8);
    // A target in use changes the blended shape.
    if (i64{p->firstTarget} == i64{target} || i64{p->secondTarget} == i64{target})
        p->morphDirty = 1;
    return 0;
}

NBXError S3DRenderBuffer::SetMorphingApplication(u32 index, i32 first, i32 second, float weight) {
    Primitive* p = At(index);
    if (!p || (first >= 0 && static_cast<u32>(first) >= p->targetCount) ||
        (second >= 0 && static_cast<u32>(second) >= p->targetCount))
        return 1;
    // All negative targets become -1, so that a change from -1 to -5 is not taken for a new blend
    // below.
    if (first < 0)
        first = -1;
    if (second < 0)
        second = -1;
    // Setting the same values again keeps the cached arrays. The bones are marked here too because
    // a blend that returns to the base shape makes ReplayMesh call ApplyBones directly, without
    // passing through ApplyMorphing.
    if (p->firstTarget != first || p->secondTarget != second || p->morphWeight != weight) {
        p->firstTarget = first;
        p->secondTarget = second;
        p->morphWeight = weight;
        p->morphDirty = 1;
        // Skinned arrays made from the old blend are stale as well.
        if (p->boneCount)
            p->bonesDirty = 1;
    }
    return 0;
}

NBXError S3DRenderBuffer::GetMorphingApplication(u32 index, i32* first, i32* second,
                                                 float* weight) {
    const Primitive* p = At(index);
    if (!p)
        return 1;
    if (first)
        *first = p->firstTarget;
    if (second)
        *second = p->secondTarget;
    if (weight)
        *weight = p->morphWeight;
    return 0;
}

void S3DRenderBuffer::ApplyMorphing(Primitive* p) {
    // Blends only when a target, the pair or the weight has changed; otherwise the arrays of the
    // last call stand and only the bones are looked at.
    if (p->targetCount && p->morphDirty) {
        const u64 n = p->vertexCount;
        if (!p->morphedPositions) {
            p->morphedPositions = static_cast<S3DVector4F*>(Allocate(n * 16));
            if (p->normals)
                p->morphedNormals = static_cast<S3DVector4F*>(Allocate(n * 16));
        }
        if (p->uvs && !p->morphedUvs)
            p->morphedUvs = static_cast<float*>(Allocate(n * 8));
        if (!p->morphedPositions || (p->normals && !p->morphedNormals) ||
            (p->uvs && !p->morphedUvs))
            return;  // no memory: the previous shape stays current
        // A: the first target's arrays (or the base shape); B: the second's.
        auto pick = [p](i32 target, u64 recordBytes, const void* base, const void* slices) {
            // A negative target yields the base array. Otherwise the slice is found by bytes:
            // target 2 of a 100-vertex mesh with 16-byte records starts 3200 bytes in.
            if (target < 0 || !slices)
                return static_cast<const float*>(base);
            return reinterpret_cast<const float*>(static_cast<const u8*>(slices) +
                                                  u64{static_cast<u32>(target)} * p->vertexCount *
                                                      recordBytes);
        };
        const double w = p->morphWeight;
        const float* a = pick(p->firstTarget, 16, p->positions, p->targetPositions);
        const float* b = pick(p->secondTarget, 16, p->positions, p->targetPositions);
        // Blend writes x, y and z only, so the fourth word of each record comes from this copy of
        // the first side.
        std::memcpy(p->morphedPositions, a, n * 16);
        Blend(&p->morphedPositions->x, a, b, n, 4, 3, w);
        p->currentPositions = p->morphedPositions;
        if (p->normals) {
            a = pick(p->firstTarget, 16, p->normals, p->targetNormals);
            b = pick(p->secondTarget, 16, p->normals, p->targetNormals);
            std::memcpy(p->morphedNormals, a, n * 16);
            Blend(&p->morphedNormals->x, a, b, n, 4, 3, w);
        }
        // Null for a mesh without normals, which ReplayMesh passes on as no normals.
        p->currentNormals = p->morphedNormals;
        if (p->uvs) {
            a = pick(p->firstTarget, 8, p->uvs, p->targetUvs);
            b = pick(p->secondTarget, 8, p->uvs, p->targetUvs);
            Blend(p->morphedUvs, a, b, n, 2, 2, w);
            p->currentUvs = p->morphedUvs;
        }
        p->morphDirty = 0;
        // The skinned arrays are made from the morphed ones, so a new blend forces ApplyBones to
        // run again and make its result current.
        if (p->boneCount)
            p->bonesDirty = 1;
    }
    ApplyBones(p);
}

void S3DRenderBuffer::ApplyBones(Primitive* p) {
    if (!p->boneCount || !p->bonesDirty)
        return;
    const u64 n = p->vertexCount;
    if (!p->skinnedPositions) {
        p->skinnedPositions = static_cast<S3DVector4F*>(Allocate(n * 16));
        if (p->normals)
            p->skinnedNormals = static_cast<S3DVector4F*>(Allocate(n * 16));
    }
    if (!p->skinnedPositions || (p->normals && !p->skinnedNormals))
        return;  // no memory: the previous shape stays current
    // Skinning starts from the blend when there is one, so ApplyMorphing has to run first;
    // ReplayMesh sees to that order.
    const bool morphing = p->IsMorphing() && p->morphedPositions;
    const S3DVector4F* positions = morphing ? p->morphedPositions : p->positions;
    const S3DVector4F* normals = morphing ? p->morphedNormals : p->normals;
    S3DVector4F* outP = p->skinnedPositions;
    S3DVector4F* outN = normals ? p->skinnedNormals : nullptr;
    // The loop below adds up shares bone by bone and needs to start from zero.
    std::memset(outP, 0, n * 16);
    if (outN)
        std::memset(outN, 0, n * 16);
    for (u32 i = 0; i < p->boneCount; ++i) {
        const float* m = p->boneMatrices + 12 * u64{i};
        const float* t = p->boneTranslations + 3 * u64{i};
        const float* weights = p->weightMaps[i];
        for (u64 j = 0; j < n; ++j) {
            const float w = weights[j];
            // Skips NaN weights as well, which would otherwise spoil the sum.
            if (!(w > kNoWeight))
                continue;
            const S3DVector4F& v = positions[j];
            const float px = m[0] * v.x + m[1] * v.y + m[2] * v.z + t[0];
            const float py = m[4] * v.x + m[5] * v.y + m[6] * v.z + t[1];
            const float pz = m[8] * v.x + m[9] * v.y + m[10] * v.z + t[2];
            float nx = 0, ny = 0, nz = 0;
            if (outN) {
                const S3DVector4F& u = normals[j];
                nx = m[0] * u.x + m[1] * u.y + m[2] * u.z;
                ny = m[4] * u.x + m[5] * u.y + m[6] * u.z;
                nz = m[8] * u.x + m[9] * u.y + m[10] * u.z;
            }
            // Shares are added as given, without normalising: weights 0.25 and 0.75 on x = 4 and x
            // = 8 give 1 + 6 = 7.
            if (w < kFullWeight) {
                outP[j].x += px * w;
                outP[j].y += py * w;
                outP[j].z += pz * w;
                if (outN) {
                    outN[j].x += nx * w;
                    outN[j].y += ny * w;
                    outN[j].z += nz * w;
                }
            } else {
                // Replaces whatever earlier bones added to this vertex and keeps the source's
                // fourth word.
                outP[j] = {px, py, pz, v.w};
                if (outN)
                    outN[j] = {nx, ny, nz, normals[j].w};
            }
        }
    }
    p->currentPositions = outP;
    p->currentNormals = outN;
    p->bonesDirty = 0;
}

}  // namespace ZerovaGL
