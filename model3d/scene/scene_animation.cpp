// The animation clock: periods, loops, round trips and segment durations
// turned into a curve parameter.
#include "model3d/scene/scene_animation.h"

#include "model3d/scene/scene_space.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::S3DScene::Timer, ZerovaGL::ZGLObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::S3DScene::Animation, ZerovaGL::S3DScene::Timer);

namespace ZerovaGL {

S3DScene::ItemState* S3DScene::Animation::TargetOf(Space* space) const {
    if (target)
        return target;
    return space ? &space->state : nullptr;
}

void S3DScene::Animation::Apply(S3DScene*, ItemState*, double) {}

bool S3DScene::Animation::Advance(S3DScene* scene, Space* space, u32 elapsed) {
    ItemState* state = TargetOf(space);
    if (duration != 0) {
        time += elapsed;
        while (loopCount != 0 && time >= duration) {
            if (loopCount == kEndless) {
                time %= duration;
            } else {
                time -= duration;
                --loopCount;
            }
        }
    }
    if (loopCount == 0 || duration == 0) {
        Apply(scene, state, mode == kModeForward ? 1.0 : 0.0);
        return true;
    }
    u32 f = time;
    if (mode == kModeRoundTrip) {
        if (f > duration / 2) {
            f = f < duration ? 2 * (duration - f) : 0;
        } else {
            f = 2 * f;
        }
    }
    const u32 k = static_cast<u32>(segmentDurations.size());
    for (u32 i = 0; i < k; ++i) {
        const u32 d = segmentDurations[i];
        if (f < d) {
            Apply(scene, state, double(f) / double(d * k) + double(i) / double(k));
            return false;
        }
        f -= d;
    }
    Apply(scene, state, double(f) / double(duration));
    return false;
}

bool S3DScene::Animation::Finish(S3DScene* scene, Space* space) {
    Apply(scene, TargetOf(space), mode == kModeForward ? 1.0 : 0.0);
    return true;
}

}  // namespace ZerovaGL
