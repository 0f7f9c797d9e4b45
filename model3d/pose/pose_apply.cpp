// Pose playback: sampling the keys, binding the pose's names to a model and
// writing joints, morphings and mesh selectors into it.
#include <cmath>

#include "model3d/model/model_buffer.h"
#include "model3d/pose/model_pose.h"
#include "model3d/pose/pose_records.h"

namespace ZerovaGL {

namespace {

// Plays a pose into a model at a given time and weight. Apply first has Bind turn the pose's names
// into bones, mesh groups and morph targets, which are kept until the model, its change stamp or a
// table's length changes. SampleKey then picks the two keys around the time, and the results go to
// the joints, the morphings and the mesh visibility. The binding arrays run parallel to the pose's
// tables, so one position serves both.
constexpr double kMinWeight = 1e-8;
// From here up a weight counts as whole: joints skip the blend with the model's current state, and
// morphings show the key's target alone.
constexpr double kFullWeight = 0.99999999;

S3DModelPose::Vector3 Lerp(const S3DModelPose::Vector3& a, const S3DModelPose::Vector3& b,
                           double f) {
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
}

// A missing name or group gives the default binding, so callers test bound before using the mesh
// range.
S3DModelPose::GroupBinding FindGroup(S3DModelBuffer* model, const SSystem::SString* name) {
    S3DModelPose::GroupBinding binding;
    if (!name)
        return binding;
    if (const S3DModelBuffer::MeshGroup* group = model->GetMeshGroups().GetAs(name->GetText())) {
        binding.bound = true;
        binding.firstMesh = group->firstMesh;
        binding.meshCount = group->meshCount;
    }
    return binding;
}

u32 TargetIndex(const S3DModelBuffer::Mesh& mesh, const SSystem::SString* name) {
    const i32 index = mesh.FindMorphTarget(name ? name->GetText() : u"");
    // A target the mesh lacks becomes 0, so the -1 style result never reaches an unsigned index.
    return index < 0 ? 0 : static_cast<u32>(index);
}

}  // namespace

// Keys lie evenly over the duration, which is in milliseconds while time is in seconds. With 5
// keys over 2000 ms, time 0.75 gives x = 0.375 * 4 = 1.5, hence keys 1 and 2 with fraction 0.5.
S3DModelPose::KeyPosition S3DModelPose::SampleKey(double time, u32 keyCount) const {
    if (keyCount == 0)
        return {0, 0, 0};
    const u32 last = keyCount - 1;
    const double x =
        (time * 1000.0 / static_cast<double>(meta.duration)) * static_cast<double>(last);
    // Not a number (a duration of 0 at time 0), before the start, or an
    // infinite time over a duration of 0 that is not past the end: the
    // first key. The comparisons come before any conversion to an integer,
    // which would be undefined for these values.
    if (meta.duration == 0 || !(x >= 0))
        return {0, 0, 0};
    // At or past the end the last key is held. It is named twice so that second stays inside the
    // array.
    if (x >= static_cast<double>(last))
        return {last, last, 0};
    const double c = std::floor(x);
    const u32 first = static_cast<u32>(c);
    return {first, first + 1, x - c};
}

void S3DModelPose::Bind(S3DModelBuffer* model) {
    const u32 jointCount = joints.GetLength();
    const u32 morphingCount = morphings.GetLength();
    const u32 selectorCount = meshSelectors.GetLength();
    // Rebuilt also when a table was resized since: the bindings are read
    // by table position.
    if (model == boundModel && model && boundStamp == model->GetChangeStamp() &&
        jointBindings.GetLength() == jointCount && morphBindings.size() == morphingCount &&
        selectorBindings.size() == selectorCount)
        return;
    // Forgotten before anything is rebuilt, so an early return leaves the pose unbound and Apply
    // stops instead of reading half-filled arrays.
    boundModel = nullptr;
    jointBindings.RemoveAll();
    morphBindings.clear();
    selectorBindings.clear();
    if (!model || !jointBindings.SetLength(jointCount))
        return;
    morphBindings.resize(morphingCount);
    selectorBindings.resize(selectorCount);

    for (u32 i = 0; i < jointCount; ++i) {
        const SSystem::SString* name = joints.GetTagAt(i);
        S3DModelBoneSpace* bone = name ? model->FindBone(name->GetText()) : nullptr;
        // The reserved name stands for the model's own space, but a real bone with that name wins.
        if (!bone && name && name->CompareWide(u"@local") == 0)
            bone = &model->GetModelSpace();
        jointBindings[i] = bone;
    }

    for (u32 i = 0; i < morphingCount; ++i) {
        const Morphing* morphing = morphings.GetValueAt(i);
        // A skipped entry keeps its default binding and its place, so later positions still match
        // the table.
        if (!morphing)
            continue;
        MorphBinding& binding = morphBindings[i];
        const GroupBinding group = FindGroup(model, morphings.GetTagAt(i));
        // Target names are looked up in the group's first mesh only, the same mesh ApplyMorphings
        // later writes to.
        const S3DModelBuffer::Mesh* mesh = group.bound ? model->GetMesh(group.firstMesh) : nullptr;
        if (!mesh)
            continue;
        binding.group = group;
        binding.baseTarget = TargetIndex(*mesh, &morphing->target);
        const u32 frames = morphing->frameTargets.GetLength();
        binding.frameTargets.resize(frames);
        for (u32 k = 0; k < frames; ++k)
            binding.frameTargets[k] = TargetIndex(*mesh, morphing->frameTargets.GetAt(k));
    }

    for (u32 i = 0; i < selectorCount; ++i)
        selectorBindings[i] = FindGroup(model, meshSelectors.GetTagAt(i));

    // Set last, as this is what marks the bindings complete.
    boundModel = model;
    boundStamp = model->GetChangeStamp();
}

void S3DModelPose::Apply(S3DModelBuffer* model, double time, double weight) {
    // Written as a negation so that a weight that is not a number is refused too. Weight then
    // scales joints only; morphings and selectors take full effect once it passes this test.
    if (!(weight >= kMinWeight) || !model)
        return;
    Bind(model);
    if (boundModel != model)
        return;
    ApplyJoints(time, weight);
    ApplyMorphings(model, time);
    ApplySelectors(model);
}

void S3DModelPose::ApplyJoints(double time, double weight) {
    bool written = false;
    for (u32 i = 0; i < joints.GetLength(); ++i) {
        S3DModelBoneSpace* bone = jointBindings.GetAt(i);
        const Joint* joint = joints.GetValueAt(i);
        if (!bone || !joint)
            continue;
        const JointTransform& fixed = joint->transform;

        S3DQuaternion q = fixed.rotation;
        // Rotation, scale and offset are sampled separately, and each keeps its fixed value when
        // it has fewer than two keys.
        if (const u32 n = joint->rotationKeys.GetLength(); n >= 2) {
            const KeyPosition at = SampleKey(time, n);
            const S3DQuaternion& a = joint->rotationKeys[at.first];
            const S3DQuaternion& b = joint->rotationKeys[at.second];
            const double f = at.fraction;
            q = {a.w + (b.w - a.w) * f, a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f,
                 a.z + (b.z - a.z) * f};
            const double length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
            // Mixing components shortens the quaternion, so it is brought back to unit length,
            // except near zero, where the division would blow up.
            if (length >= 1e-10)
                q = {q.w / length, q.x / length, q.y / length, q.z / length};
        }
        Vector3 s = fixed.scale;
        if (const u32 n = joint->scaleKeys.GetLength(); n >= 2) {
            const KeyPosition at = SampleKey(time, n);
            s = Lerp(joint->scaleKeys[at.first], joint->scaleKeys[at.second], at.fraction);
        }
        Vector3 o = fixed.offset;
        if (const u32 n = joint->offsetKeys.GetLength(); n >= 2) {
            const KeyPosition at = SampleKey(time, n);
            o = Lerp(joint->offsetKeys[at.first], joint->offsetKeys[at.second], at.fraction);
        }

        // A partial weight mixes with what the bone holds now, so the order in which poses are
        // applied matters. At weight 0.25 an offset of 4 moving towards 8 becomes 4 * 0.75 + 8 *
        // 0.25 = 5.
        if (weight < kFullWeight) {
            S3DModelBoneSpace::RotationScale current;
            current.FromMatrix(bone->state.matrix);
            S3DQuaternion blended;
            S3DQuaternionSlerp(blended, current.rotation, q, weight);
            q = blended;
            const double keep = 1 - weight;
            s = {current.scale[0] * keep + s.x * weight, current.scale[1] * keep + s.y * weight,
                 current.scale[2] * keep + s.z * weight};
            const double* j = bone->jointOffset;
            o = {j[0] * keep + o.x * weight, j[1] * keep + o.y * weight,
                 j[2] * keep + o.z * weight};
        }

        double r[9];
        pose_file::RotationMatrixOf(q, r);
        const double columns[3] = {s.x, s.y, s.z};
        for (int row = 0; row < 3; ++row) {
            // Each scale factor multiplies a whole column of the rotation: a scale of (2, 1, 1)
            // doubles the first column only. The offset is stored apart from the matrix.
            for (int column = 0; column < 3; ++column)
                bone->state.matrix.m[row][column] = r[3 * row + column] * columns[column];
        }
        bone->jointOffset[0] = o.x;
        bone->jointOffset[1] = o.y;
        bone->jointOffset[2] = o.z;
        written = true;
    }
    // One mark after the loop covers all the bones, and a pose that wrote none leaves the flag
    // alone.
    if (written)
        boundModel->SetSkinningDirty(true);
}

void S3DModelPose::ApplyMorphings(S3DModelBuffer* model, double time) {
    for (u32 i = 0; i < morphings.GetLength(); ++i) {
        const Morphing* morphing = morphings.GetValueAt(i);
        const MorphBinding& binding = morphBindings[i];
        if (!morphing || !binding.group.bound)
            continue;
        S3DModelBuffer::Mesh* mesh = model->GetMesh(binding.group.firstMesh);
        if (!mesh)
            continue;
        const u32 base = binding.baseTarget;
        // With fewer than two keys the mesh rests on its base target with no blend.
        u32 first = base;
        u32 second = base;
        float blend = 0;
        if (const u32 n = morphing->keys.GetLength(); n >= 2) {
            const KeyPosition at = SampleKey(time, n);
            const MorphKey& c = morphing->keys[at.first];
            const MorphKey& c2 = morphing->keys[at.second];
            // Key indices are positions in the morphing's own target list. The reader leaves an
            // index that names no text unchanged, so it may lie past the list, and target 0 is
            // used then.
            const u32 target =
                c.index < binding.frameTargets.size() ? binding.frameTargets[c.index] : 0;
            double w = c.weight;
            // Weights are interpolated only between keys of the same target: 0.2 and 0.6 halfway
            // give 0.4. Where the target changes, the first key's weight holds until the next key
            // is reached.
            if (c2.index == c.index)
                w = c.weight * (1 - at.fraction) + c2.weight * at.fraction;
            if (w > kFullWeight) {
                first = target;
                blend = 0;
            } else {
                // A partial weight blends from the base: base 2, target 5 and weight 0.4 give the
                // pair 2, 5 with blend 0.4. A full weight would give 5, 5 and 0.
                first = base;
                blend = static_cast<float>(w);
            }
            second = target;
        }
        mesh->morphFirst = static_cast<i32>(first);
        mesh->morphSecond = static_cast<i32>(second);
        mesh->morphBlend = blend;
        NBX_IGNORE_STATUS(
            model->SetMorphingApplication(binding.group.firstMesh, static_cast<i32>(first),
                                          static_cast<i32>(second), blend),
            "a mesh without morphing slots keeps its shape");
    }
}

// Visibility has no keys, so each call sets the same state whatever the time.
void S3DModelPose::ApplySelectors(S3DModelBuffer* model) {
    for (u32 i = 0; i < meshSelectors.GetLength(); ++i) {
        const GroupBinding& group = selectorBindings[i];
        const u8* visible = meshSelectors.GetValueAt(i);
        if (!group.bound || !visible)
            continue;
        // Added in 64 bits so the sum cannot wrap, then capped at the largest i32 before the cast.
        // A group of 3 meshes starting at 4 gives 7.
        const u64 end = u64{group.firstMesh} + group.meshCount;
        NBX_IGNORE_STATUS(model->EnableToRenderMesh(
                              group.firstMesh,
                              static_cast<i32>(end > 0x7FFFFFFF ? 0x7FFFFFFF : end), *visible != 0),
                          "meshes the storage does not hold are not switched");
    }
}

}  // namespace ZerovaGL
