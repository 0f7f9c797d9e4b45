// Bones: the skinning transform, deformation in place, rest pose, vertex
// binding and the rotation-and-scale split of a bone matrix.
#include "model3d/model/bone_space.h"

#include <algorithm>
#include <cmath>

#include "model3d/model/model_buffer.h"
#include "runtime/object/object_cast.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::S3DModelBoneSpace, ZerovaGL::S3DScene::Space);

namespace ZerovaGL {

namespace {

S3DVector Add(const S3DVector& a, const S3DVector& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
S3DVector Sub(const S3DVector& a, const S3DVector& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// From this weight up a vertex takes the moved value outright, without blending in its old one;
// weights above 1 are covered too.
constexpr float kFullWeight = 0.99999f;

}  // namespace

S3DModelBoneSpace::S3DModelBoneSpace() {
    BindRestPose();
}

S3DModelBoneSpace* S3DModelBoneSpace::GetParentBone() const {
    return SSystem::DynamicCast<S3DModelBoneSpace>(GetParentSpace());
}

void S3DModelBoneSpace::RotationScale::FromMatrix(const S3DMatrix& m) {
    S3DMatrix unit = m;
    // In M = R * diag(s) a column's length is its scale: (0, 2, 0) gives 2 and the unit column (0,
    // 1, 0). A column shorter than 1e-8 is divided by 1 instead, which avoids a division by zero.
    for (int j = 0; j < 3; ++j) {
        scale[j] = std::sqrt(m.m[0][j] * m.m[0][j] + m.m[1][j] * m.m[1][j] + m.m[2][j] * m.m[2][j]);
        const double divisor = std::fabs(scale[j]) < 1e-8 ? 1.0 : scale[j];
        for (int i = 0; i < 3; ++i)
            unit.m[i][j] = m.m[i][j] / divisor;
    }
    S3DMatrixToQuaternion(rotation, unit);
}

// Climbs to the topmost bone on each call and builds the result on the way back, so it reflects
// the parents' current state.
void S3DModelBoneSpace::GetBoneTransform(S3DMatrix& matrix, double translation[3],
                                         double joint[3]) const {
    const S3DVector j = {state.position.x + jointOffset[0], state.position.y + jointOffset[1],
                         state.position.z + jointOffset[2]};
    S3DVector g, t;
    if (const S3DModelBoneSpace* parent = GetParentBone()) {
        S3DMatrix rp;
        double tp[3], gp[3];
        parent->GetBoneTransform(rp, tp, gp);
        // The parent's transform comes first, then this bone's matrix turns the result about the
        // moved joint g: M * (rp * x + tp - g) + g. Multiplied out, this is the product and the t
        // below, so the order of the factors matters.
        g = Add(rp * j, {gp[0], gp[1], gp[2]});
        matrix = state.matrix * rp;
        t = Add(g, state.matrix * Sub({tp[0], tp[1], tp[2]}, g));
    } else {
        // Without a parent bone the joint itself stays fixed: for M twice the identity and j = (1,
        // 0, 0), t is (-1, 0, 0), and the point (1, 0, 0) lands on 2 - 1 = 1 again.
        matrix = state.matrix;
        g = j;
        t = Sub(j, state.matrix * j);
    }
    translation[0] = t.x;
    translation[1] = t.y;
    translation[2] = t.z;
    joint[0] = g.x;
    joint[1] = g.y;
    joint[2] = g.z;
}

// The arrays are overwritten, so a second call moves vertices that have already moved. This bone's
// vertices come before the children's, so a vertex in both ranges takes this bone's move first and
// the child's on top.
int S3DModelBoneSpace::DeformMesh(const S3DMatrix& parentMatrix,
                                  const double parentTranslation[3]) {
    // c and t place the children's joints. This bone's vertices are moved by state.matrix alone,
    // about t; the parent's turn reaches them only through the parent's own range and weights.
    const S3DMatrix c = parentMatrix * state.matrix;
    const S3DVector t = Add(parentMatrix * state.position,
                            {parentTranslation[0], parentTranslation[1], parentTranslation[2]});
    const double handedDown[3] = {t.x, t.y, t.z};
    if (model && !model->GetPositions().empty()) {
        float m[3][3];
        for (int i = 0; i < 3; ++i) {
            for (int k = 0; k < 3; ++k)
                m[i][k] = static_cast<float>(state.matrix.m[i][k]);
        }
        const float tf[3] = {static_cast<float>(t.x), static_cast<float>(t.y),
                             static_cast<float>(t.z)};
        // Only vertices inside the model's current arrays are touched.
        const u64 positionCount = model->GetPositions().size();
        const u64 normalCount = model->GetNormals().size();
        // With fewer weights than vertices the whole range counts as fully weighted.
        const bool weighted = weights.size() >= vertexCount;
        for (u32 i = 0; i < vertexCount; ++i) {
            const float w = weighted ? weights[i] : 1.0f;
            // The negated comparison skips a NaN weight too.
            if (weighted && !(w > kMinWeight))
                continue;
            // Added in 64 bits, since a sum past 2^32 would wrap to a low index and pass the check
            // below.
            const u64 p = u64{firstPosition} + i;
            if (p < positionCount) {
                float* v = model->GetVertexAt(static_cast<u32>(p));
                // Copied first because v is overwritten component by component. With weight 0.5, a
                // coordinate of 2 whose moved value is 4 becomes 3.
                const float d[3] = {v[0] - tf[0], v[1] - tf[1], v[2] - tf[2]};
                for (int k = 0; k < 3; ++k) {
                    const float moved = m[k][0] * d[0] + m[k][1] * d[1] + m[k][2] * d[2] + tf[k];
                    v[k] = w < kFullWeight ? w * moved + (1 - w) * v[k] : moved;
                }
            }
            const u64 n = u64{firstNormal} + i;
            if (n < normalCount) {
                float* v = model->GetNormalAt(static_cast<u32>(n));
                // Normals are directions, so the joint's position plays no part.
                const float d[3] = {v[0], v[1], v[2]};
                for (int k = 0; k < 3; ++k) {
                    const float turned = m[k][0] * d[0] + m[k][1] * d[1] + m[k][2] * d[2];
                    v[k] = w < kFullWeight ? w * turned + (1 - w) * v[k] : turned;
                }
            }
        }
    }
    // Children run even when this bone has no model, and before the meshes below are submitted, so
    // that these carry the children's moves as well. A child that is no bone is passed over with
    // everything under it.
    for (u32 i = 0; i < GetChildCount(); ++i) {
        if (auto* bone = SSystem::DynamicCast<S3DModelBoneSpace>(GetChild(i)))
            bone->DeformMesh(c, handedDown);
    }
    if (!model)
        return 0;
    int submitted = 0;
    for (u32 index : meshList) {
        const S3DModelBuffer::Mesh* mesh = model->GetMesh(index);
        if (!mesh)
            continue;
        ++submitted;
        // The mesh's own vertices, when they lie inside the arrays.
        auto inside = [&](i32 first, u64 length) {
            // A negative index has to be ruled out before the cast, which would turn it into a
            // huge one.
            return first >= 0 && u64(first) + mesh->vertexCount <= length;
        };
        const float* positions = inside(mesh->firstPosition, model->GetPositions().size())
                                     ? model->GetVertexAt(static_cast<u32>(mesh->firstPosition))
                                     : nullptr;
        const float* normals = inside(mesh->firstNormal, model->GetNormals().size())
                                   ? model->GetNormalAt(static_cast<u32>(mesh->firstNormal))
                                   : nullptr;
        if (mesh->kind == S3DModelBuffer::kindTriangleList) {
            NBX_IGNORE_STATUS(
                model->UpdateIndexedTriangleList(index, 0, mesh->polygonCount, mesh->vertexCount,
                                                 positions, normals, nullptr, nullptr, nullptr),
                "the storage keeps its last shape when it refuses the new one");
        } else if (mesh->kind == S3DModelBuffer::kindTriangleStrip) {
            NBX_IGNORE_STATUS(model->UpdateTriangleStrip(index, 0, mesh->polygonCount, positions,
                                                         normals, nullptr, nullptr),
                              "the storage keeps its last shape when it refuses the new one");
        }
    }
    return submitted;
}

void S3DModelBoneSpace::BindRestPose() {
    std::copy_n(restVector, 3, currentVector);
    std::fill_n(motion, 6, 0.0);
    // A bone without a parent space records its own global transform here instead.
    if (const Space* parent = GetParentSpace()) {
        parent->GetGlobalTransform(bindParentMatrix, bindParentPosition);
    } else {
        GetGlobalTransform(bindParentMatrix, bindParentPosition);
    }
    for (u32 i = 0; i < GetChildCount(); ++i) {
        if (auto* bone = SSystem::DynamicCast<S3DModelBoneSpace>(GetChild(i)))
            bone->BindRestPose();
    }
}

const float* S3DModelBoneSpace::MeshWeights(const S3DModelBuffer& owner, u32 meshIndex) const {
    const S3DModelBuffer::Mesh* mesh = owner.GetMesh(meshIndex);
    if (!mesh || mesh->firstPosition < 0)
        return nullptr;
    const u64 p = static_cast<u64>(mesh->firstPosition), n = mesh->vertexCount;
    const u64 end = u64{firstPosition} + weights.size();
    const u64 normalEnd = u64{firstNormal} + weights.size();
    const bool normalsInside =
        mesh->firstNormal < 0 || (static_cast<u64>(mesh->firstNormal) >= firstNormal &&
                                  static_cast<u64>(mesh->firstNormal) + n <= normalEnd);
    if (p < firstPosition || p + n > end || !normalsInside)
        return nullptr;
    // With 8 weights bound from position 10, a mesh of 4 vertices at 12 ends at 16, within 18, and
    // its weights start at index 2. The pointer holds only until the next bind or detach.
    const float* from = weights.data() + (p - firstPosition);
    // A mesh without vertices ends here too, since all_of is true for an empty range.
    if (std::all_of(from, from + n, [](float w) { return w == 0.0f; }))
        return nullptr;
    return from;
}

void S3DModelBoneSpace::DetachVertices(S3DModelBuffer* newModel) {
    model = newModel;
    weights.clear();
    meshList.clear();
    firstPosition = 0;
    firstNormal = 0;
    vertexCount = 0;
}

// The array given holds c weights, or is null for a range that moves nothing. It must not point
// into this bone's own weights, which are cleared first.
void S3DModelBoneSpace::BindVertices(S3DModelBuffer* newModel, u32 a, u32 b, u32 c,
                                     const float* given) {
    DetachVertices(newModel);
    firstPosition = a;
    firstNormal = b;
    vertexCount = c;
    if (!model)
        return;
    // Signed 64-bit: widening to a mesh may step below an index of 0 or
    // past 2^32, which u32 steps would wrap.
    i64 lowPosition = a, endPosition = i64{a} + c;
    i64 lowNormal = b, endNormal = i64{b} + c;
    i64 front = 0, back = 0;
    std::vector<u32> listed;
    for (u32 i = 0; i < model->GetModelMeshCount(); ++i) {
        const S3DModelBuffer::Mesh* mesh = model->GetMesh(i);
        if (mesh->firstPosition < 0 || mesh->vertexCount == 0)
            continue;  // nothing of it could move
        const i64 m = mesh->firstPosition, o = mesh->vertexCount;
        const bool hasNormals = mesh->firstNormal >= 0;
        const i64 r = hasNormals ? mesh->firstNormal : 0;
        const bool overlaps = (m < endPosition && m + o > lowPosition) ||
                              (hasNormals && r < endNormal && r + o > lowNormal);
        if (!overlaps)
            continue;
        // Positions and normals share one weight index, so widening one range must widen the other
        // by the same amount. With a = b = 10, c = 4 and a mesh whose positions and normals both
        // run from 8 to 15, front and back become 2 each, and the weights end up as 0, 0, the four
        // given ones, 0, 0.
        if (lowPosition > m) {
            front += lowPosition - m;
            lowNormal -= lowPosition - m;
            lowPosition = m;
        }
        if (hasNormals && lowNormal > r) {
            front += lowNormal - r;
            lowPosition -= lowNormal - r;
            lowNormal = r;
        }
        if (endPosition < m + o) {
            back += m + o - endPosition;
            endNormal += m + o - endPosition;
            endPosition = m + o;
        }
        if (hasNormals && endNormal < r + o) {
            back += r + o - endNormal;
            endPosition += r + o - endNormal;
            endNormal = r + o;
        }
        // The mesh's share of the given weights: for a = 10, c = 4 and a mesh of 4 vertices at 12,
        // indices 2 and 3.
        const i64 from = std::max<i64>(0, m - a);
        const i64 to = m + o < i64{a} ? i64{c} : std::min<i64>(c, m + o - a);
        bool moves = false;
        for (i64 k = from; k < to && given && !moves; ++k)
            moves = given[k] > kMinWeight;
        if (moves)
            listed.push_back(i);
    }
    const i64 total = front + c + back;
    if (lowPosition < 0 || lowNormal < 0 || lowPosition + total > i64{0xFFFFFFFF} ||
        lowNormal + total > i64{0xFFFFFFFF}) {
        // The meshes' position and normal ranges do not keep one distance:
        // no range can be bound.
        DetachVertices(model);
        return;
    }
    weights.assign(static_cast<std::size_t>(total), 0.0f);
    if (given)
        std::copy_n(given, c, weights.begin() + front);
    meshList = std::move(listed);
    firstPosition = static_cast<u32>(lowPosition);
    firstNormal = static_cast<u32>(lowNormal);
    vertexCount = static_cast<u32>(total);
}

bool MergeWeightMaps(S3DMergedWeights& out, S3DModelBuffer* model, const S3DWeightList* lists,
                     u32 count) {
    out = S3DMergedWeights();
    if (!model || !lists)
        return true;
    bool empty = true;
    for (u32 l = 0; l < count; ++l) {
        const S3DModelBuffer::Mesh* mesh = model->GetMesh(lists[l].targetMesh);
        if (!mesh || mesh->firstPosition < 0)
            continue;
        const u32 b = static_cast<u32>(mesh->firstPosition);
        const std::vector<float>& list = lists[l].weights;
        // The first usable list alone fixes the distance between the position and normal ranges;
        // later meshes are placed by position only.
        if (empty) {
            empty = false;
            out.firstPosition = b;
            out.firstNormal = mesh->firstNormal >= 0 ? static_cast<u32>(mesh->firstNormal)
                                                     : static_cast<u32>(model->GetNormals().size());
            out.weights = list;
            continue;
        }
        if (b < out.firstPosition) {
            // A range at position 10 and normal 20 with 3 weights, joined by 2 weights at 7, moves
            // down by 3: positions start at 7, normals at 17, and the weights are the 2 new ones,
            // a 0 and the 3 old ones.
            const u32 d = out.firstPosition - b;
            if (d > out.firstNormal) {
                out = S3DMergedWeights();
                return false;
            }
            out.weights.insert(out.weights.begin(), d, 0.0f);
            out.firstPosition -= d;
            out.firstNormal -= d;
        }
        const std::size_t at = b - out.firstPosition;
        if (out.weights.size() < at + list.size())
            out.weights.resize(at + list.size(), 0.0f);
        // Where lists overlap, the later one replaces the earlier weights; nothing is added up.
        std::copy(list.begin(), list.end(), out.weights.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return true;
}

}  // namespace ZerovaGL
