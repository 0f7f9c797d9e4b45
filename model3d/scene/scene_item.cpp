// The scene item base: its passes, its global placement and its stored
// form.
#include "model3d/scene/scene_item.h"

#include "base/byte_order.h"
#include "model3d/scene/scene_space.h"
#include "render3d/render_context_interface.h"
#include "runtime/file/stream.h"
#include "runtime/object/object_cast.h"

// Places an item in the scene, wraps its drawing hooks in the transformation they need, and stores
// its state, layer and flags. The global getters compose the item's placement with that of its
// placing space, and the setters apply the inverse of that space to find the local value. Render
// and RenderShape push a transformation, place the item, call the hook and pop again. The hooks
// here are empty, so a derived kind overrides just those it uses.
NBX_IMPLEMENT_CLASS(ZerovaGL::S3DPhysicsScene::Object, ZerovaGL::ZGLObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::S3DScene::Item, ZerovaGL::S3DPhysicsScene::Object);

namespace ZerovaGL {

// Placement, layer and flags go out in one write of 120 bytes, with the layer at offset 112 and
// the flags at 116. The offset border's colour and coefficients are not stored.
int S3DScene::Item::WriteObject(SSystem::SFileInterface* stream) {
    if (!stream)
        return 1;
    u8 bytes[ItemState::kStoredSize + 8];
    state.Store(bytes);
    nbxStoreLE32(bytes + ItemState::kStoredSize, layer);
    nbxStoreLE32(bytes + ItemState::kStoredSize + 4, flags);
    return stream->Write(bytes, sizeof bytes) == sizeof bytes ? 0 : 1;
}

// Only a null stream gives 1. A short stream still gives 0, so a derived reader learns of it from
// its own next read and not from this result.
int S3DScene::Item::ReadObject(SSystem::SFileInterface* stream) {
    if (!stream)
        return 1;
    // A short read keeps the fields read so far.
    u8 bytes[ItemState::kStoredSize];
    if (stream->Read(bytes, ItemState::kStoredSize) != ItemState::kStoredSize)
        return 0;
    state.Load(bytes);
    if (stream->Read(bytes, 4) != 4)
        return 0;
    layer = nbxLoadLE32(bytes);
    if (stream->Read(bytes, 4) == 4)
        flags = nbxLoadLE32(bytes);
    return 0;
}

void S3DScene::Item::OnAdvance(S3DScene*, u32) {}
void S3DScene::Item::OnRenderShape(S3DScene*, S3DRenderBufferInterface*) {}
void S3DScene::Item::OnRender(S3DScene*, S3DRenderContextInterface*, u32, u32) {}

S3DScene::Space* S3DScene::Item::GetParentSpace() const {
    return SSystem::DynamicCast<Space>(parent.GetTarget());
}

void S3DScene::Item::AttachParent(Space* space) {
    parent.Attach(space);
}

const S3DScene::Space* S3DScene::Item::GetPlacingSpace() const {
    return flags & kSceneCoordinates ? nullptr : GetParentSpace();
}

void S3DScene::Item::GetGlobalTransform(S3DMatrix& matrix, double position[3]) const {
    const Space* space = GetPlacingSpace();
    if (!space) {
        matrix = state.matrix;
        position[0] = state.position.x;
        position[1] = state.position.y;
        position[2] = state.position.z;
        return;
    }
    S3DMatrix p;
    double at[3];
    space->GetGlobalTransform(p, at);
    // The space's matrix stands on the left because it acts after the item's own. With a space of
    // twice the identity at (10, 0, 0), an item at (1, 0, 0) comes out at (12, 0, 0).
    matrix = p * state.matrix;
    const S3DVector turned = p * state.position;
    position[0] = at[0] + turned.x;
    position[1] = at[1] + turned.y;
    position[2] = at[2] + turned.z;
}

void S3DScene::Item::GetGlobalPosition(double out[3]) {
    S3DMatrix matrix;
    GetGlobalTransform(matrix, out);
}

void S3DScene::Item::SetGlobalPosition(const double in[3]) {
    const Space* space = GetPlacingSpace();
    if (!space) {
        state.position = {in[0], in[1], in[2]};
        return;
    }
    S3DMatrix p, inverse;
    double at[3];
    space->GetGlobalTransform(p, at);
    if (!S3DInvertMatrix(p, inverse))
        return;  // a flattened parent: no position maps there
    // Undoes GetGlobalTransform: the space's origin comes off first, then its matrix. For a space
    // of twice the identity at (10, 0, 0), the global point (12, 0, 0) gives the local (1, 0, 0).
    state.position = inverse * S3DVector{in[0] - at[0], in[1] - at[1], in[2] - at[2]};
}

// The global matrix is narrowed to single precision for the conversion, with any scale it holds
// left in.
void S3DScene::Item::GetGlobalRotation(S3DQuaternionF& out) {
    S3DMatrix matrix;
    double position[3];
    GetGlobalTransform(matrix, position);
    E3DMatrix single = {};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            single.m[r][c] = S3DToFloat(matrix.m[r][c]);
    }
    S3DMatrixToQuaternionF(out, single);
}

// Replaces the whole local matrix, so a scale held there is lost. Under a space P the result is
// P^-1 * R, which also cancels the scale of P: twice the identity leaves R / 2 here. If P cannot
// be inverted, the matrix stays as it was.
void S3DScene::Item::SetGlobalRotation(const S3DQuaternionF& in) {
    const S3DMatrix rotation = S3DQuaternionMatrix({in.w, in.x, in.y, in.z});
    const Space* space = GetPlacingSpace();
    if (!space) {
        state.matrix = rotation;
        return;
    }
    S3DMatrix p, inverse;
    double at[3];
    space->GetGlobalTransform(p, at);
    if (S3DInvertMatrix(p, inverse))
        state.matrix = inverse * rotation;
}

// Depends on kShape alone; an item without kRender still takes part in the shape pass.
void S3DScene::Item::RenderShape(S3DScene* scene, S3DRenderBufferInterface* buffer) {
    if (!buffer || !(flags & kShape))
        return;
    NBX_IGNORE_STATUS(buffer->PushTransformation(), "a pass over a full stack still pops");
    Place(scene, buffer, state, flags & kSceneCoordinates, false);
    OnRenderShape(scene, buffer);
    NBX_IGNORE_STATUS(buffer->PopTransformation(), "the push above made the state popped here");
}

void S3DScene::Item::Render(S3DScene* scene, S3DRenderContextInterface* rc, u32 passLow,
                            u32 passHigh) {
    if (!rc || !(flags & kRender))
        return;
    S3DRenderBufferInterface* target = rc->GetRenderBufferInterface();
    NBX_IGNORE_STATUS(rc->PushTransformation(), "a pass over a full stack still pops");
    // Either coordinate flag is enough to place the item in scene coordinates in this pass.
    Place(scene, target, state, flags & (kSceneCoordinates | kSceneCoordinatesOffset),
          flags & kSceneCoordinatesOffset);
    // The tests receive just the context, so they come after Place, and this early way out needs
    // its own pop. Without a scene they are skipped and the item is drawn.
    if (scene && (((flags & kSkipWhenNear) && scene->IsWithinNearDistance(rc)) ||
                  ((flags & kSkipWhenFar) && scene->IsBeyondFarDistance(rc)))) {
        NBX_IGNORE_STATUS(rc->PopTransformation(), "the push above made the state popped here");
        return;
    }
    // Read once into a local, so that the reset after the hook matches what was set here even if
    // OnRender changes the flags. It comes after the distance tests, so a skipped item has no
    // border to reset.
    const bool ownBorder = flags & kOwnOffsetBorder;
    if (ownBorder) {
        rc->SetOffsetBorderColor(offsetBorderColor);
        rc->SetOffsetBorderCoefficient(offsetBorderCoefficient[0], offsetBorderCoefficient[1]);
    }
    OnRender(scene, rc, passLow, passHigh);
    NBX_IGNORE_STATUS(rc->PopTransformation(), "the push above made the state popped here");
    // The scene's defaults are put back, not the values found on entry, so the next item starts
    // from the defaults.
    if (ownBorder && scene) {
        rc->SetOffsetBorderColor(scene->defaultOffsetBorderColor);
        rc->SetOffsetBorderCoefficient(scene->defaultOffsetBorderCoefficient[0],
                                       scene->defaultOffsetBorderCoefficient[1]);
    }
}

}  // namespace ZerovaGL
