// Scene spaces: the tree's lists and the advance, shape and render passes.
#include "model3d/scene/scene_space.h"

#include <algorithm>
#include <new>

#include "model3d/scene/scene_animation.h"
#include "model3d/scene/scene_item.h"
#include "render3d/custom_shader.h"
#include "render3d/render_context_interface.h"
#include "runtime/object/object_cast.h"

// Keeps a tree of spaces and runs the advance, shape and render passes over it recursively. The
// child, item and animation lists hold references rather than the objects, so an index getter can
// return null and the passes test for that. AddChildSpace guards the shape that lets the recursion
// end, using one walk up and one walk down. Both drawing passes push a transformation, place the
// space, visit child spaces and then items, and pop. Render also sets the shading bits, shader and
// named values around that content, while advancing and finishing share DropFinished to remove
// completed animations.
NBX_IMPLEMENT_CLASS(ZerovaGL::S3DSceneShapeCollector, ZerovaGL::S3DRenderBufferInterface);
NBX_IMPLEMENT_CLASS(ZerovaGL::S3DScene::Space, ZerovaGL::ZGLObject);

namespace ZerovaGL {

namespace {

template <class T>
T* TargetAs(const std::unique_ptr<SSystem::SSyncReference>& reference) {
    // Null stands alike for an empty slot, a target that has gone and a target of another class.
    return reference ? SSystem::DynamicCast<T>(reference->GetTarget()) : nullptr;
}

bool InLayer(u32 layerMask, u32 layer) {
    // The modulo keeps the shift below 32, as shifting a 32-bit value further is undefined. Layer
    // 33 therefore tests bit 1, and a mask of zero, the default, matches no layer.
    return (layerMask >> (layer % 32)) & 1;
}

// Shading-word bits a space's shading flags switch.
constexpr u32 kLowFlag0 = 0x8;
constexpr u32 kLowFlag1 = 0x80000;
constexpr u32 kHighFlag2 = 0x10;

}  // namespace

S3DScene::Space::~Space() {
    // Animations must go first: RemoveAllChildren also clears the animation list but deletes
    // nothing, so in the other order the auto-delete animations would be left behind.
    RemoveAllAnimations();
    RemoveAllChildren();
    // The parent reference, the shader reference and the tagged data go
    // with the members.
}

S3DScene::Space* S3DScene::Space::GetParentSpace() const {
    return SSystem::DynamicCast<Space>(parent.GetTarget());
}

S3DScene::Space* S3DScene::Space::GetChild(u32 index) const {
    return index < children.size() ? TargetAs<Space>(children[index]) : nullptr;
}

S3DScene::Item* S3DScene::Space::GetItem(u32 index) const {
    return index < items.size() ? TargetAs<Item>(items[index]) : nullptr;
}

S3DScene::Timer* S3DScene::Space::GetAnimation(u32 index) const {
    return index < animations.size() ? TargetAs<Timer>(animations[index]) : nullptr;
}

S3DCustomShader* S3DScene::Space::GetCustomShader() const {
    return SSystem::DynamicCast<S3DCustomShader>(customShader.GetTarget());
}

void S3DScene::Space::SetCustomShader(S3DCustomShader* shader) {
    customShader.Attach(shader);
}

bool S3DScene::Space::Append(ReferenceList& list, SSystem::SObject* object) {
    auto* reference = new (std::nothrow) SSystem::SSyncReference(object);
    if (!reference)
        return false;
    try {
        list.emplace_back(reference);
    } catch (...) {
        // The vector can throw while growing, before a unique_ptr has taken the reference over, so
        // it is still ours to delete.
        delete reference;
        return false;
    }
    return true;
}

u32 S3DScene::Space::ChainAbove() const {
    u32 count = 1;
    // The walk gives up at kMaxDepth + 1, a result that is already large enough for AddChildSpace
    // to refuse.
    for (const Space* s = GetParentSpace(); s && count <= kMaxDepth; s = s->GetParentSpace())
        ++count;
    return count;
}

u32 S3DScene::Space::ChainBelow() const {
    u32 deepest = 0;
    for (const auto& reference : children) {
        if (const Space* child = TargetAs<Space>(reference))
            deepest = std::max(deepest, child->ChainBelow());
    }
    return deepest + 1;
}

// True when the given space is this one or lies above it; the walk starts here and climbs, so the
// argument is the possible ancestor.
bool S3DScene::Space::IsAncestorOrSelf(const Space* space) const {
    u32 steps = 0;
    for (const Space* s = this; s && steps <= kMaxDepth; s = s->GetParentSpace(), ++steps) {
        if (s == space)
            return true;
    }
    return false;
}

bool S3DScene::Space::AddChildSpace(Space* child) {
    if (!child || IsAncestorOrSelf(child))
        return false;
    if (child->GetParentSpace())
        return false;  // listed by a space already
    // Joining the two chains must not exceed the limit. With 200 spaces down to this one, a child
    // whose own chain is 56 long fits at exactly 256, and one of 57 is refused.
    if (ChainAbove() + child->ChainBelow() > kMaxDepth)
        return false;
    if (!Append(children, child))
        return false;
    // The parent is attached only once the list holds the child, so a failed append leaves the
    // child free to be added elsewhere.
    child->parent.Attach(this);
    return true;
}

bool S3DScene::Space::AddItem(Item* item) {
    if (!item || !Append(items, item))
        return false;
    item->AttachParent(this);
    return true;
}

bool S3DScene::Space::AddAnimation(Timer* animation) {
    return animation && Append(animations, animation);
}

void S3DScene::Space::RemoveAllChildren() {
    for (const auto& reference : children) {
        Space* child = TargetAs<Space>(reference);
        // Only a parent link that still points here is cut; an item may since have been added to
        // another space, whose link must stay.
        if (child && child->GetParentSpace() == this)
            child->parent.Detach();
    }
    for (const auto& reference : items) {
        Item* item = TargetAs<Item>(reference);
        if (item && item->GetParentSpace() == this)
            item->AttachParent(nullptr);
    }
    children.clear();
    items.clear();
    animations.clear();
}

void S3DScene::Space::RemoveAllAnimations() {
    // Take the list first: deleting an animation nulls every reference to
    // it, including a second entry of this list.
    ReferenceList taken;
    taken.swap(animations);
    for (const auto& reference : taken) {
        Timer* animation = TargetAs<Timer>(reference);
        if (animation && animation->autoDelete)
            delete animation;
    }
}

bool S3DScene::Space::SetTaggedData(const char16_t* name, u32 type, const void* data, u32 count) {
    auto* value = new (std::nothrow) S3DTaggedValue;
    if (!value)
        return false;
    // The new value is filled before the array is touched, so a failure here leaves an earlier
    // value of the same name in place.
    if (!value->Set(type, data, count)) {
        delete value;
        return false;
    }
    return taggedData.SetAs(name, value) >= 0;
}

void S3DScene::Space::GetGlobalTransform(S3DMatrix& matrix, double position[3]) const {
    matrix = state.matrix;
    S3DVector p = state.position;
    u32 steps = 0;
    // Climbs from the nearest parent to the root, applying each ancestor on the left. The position
    // is turned by the ancestor's matrix before its offset is added: under an unrotated parent at
    // x = 10, a space at x = 1 ends at x = 11. The step limit bounds the climb.
    for (const Space* a = GetParentSpace(); a && steps < kMaxDepth;
         a = a->GetParentSpace(), ++steps) {
        matrix = a->state.matrix * matrix;
        const S3DVector turned = a->state.matrix * p;
        p = {a->state.position.x + turned.x, a->state.position.y + turned.y,
             a->state.position.z + turned.z};
    }
    position[0] = p.x;
    position[1] = p.y;
    position[2] = p.z;
}

template <class Step>
void S3DScene::Space::DropFinished(Step step) {
    for (auto& reference : animations) {
        Timer* animation = TargetAs<Timer>(reference);
        if (!animation || !step(animation))
            continue;
        // The slot is emptied before the animation is deleted, and erasing waits until after the
        // loop so that the iteration stays valid. The raw pointer taken above is still good for
        // the autoDelete test.
        reference.reset();
        if (animation->autoDelete)
            delete animation;  // nulls any other entry naming it
    }
    std::erase_if(animations, [](const auto& reference) {
        return !reference || reference->GetTarget() == nullptr;
    });
}

void S3DScene::Space::Advance(S3DScene* scene, u32 elapsed) {
    if (!animations.empty()) {
        // This space's own animations run before its child spaces and items advance. The scene is
        // told of a change whenever the list was not empty beforehand, even if no animation
        // finished.
        DropFinished([&](Timer* animation) { return animation->Advance(scene, this, elapsed); });
        if (scene)
            scene->OnChange();
    }
    // The size is read again on each turn, so a list that changes during a call is not indexed
    // past its end.
    for (u32 i = 0; i < children.size(); ++i) {
        if (Space* child = GetChild(i))
            child->Advance(scene, elapsed);
    }
    for (u32 i = 0; i < items.size(); ++i) {
        Item* item = GetItem(i);
        if (item && (item->flags & Item::kAdvance))
            item->OnAdvance(scene, elapsed);
    }
}

// Handles this space's own list only and does not descend into the child spaces.
void S3DScene::Space::FinishAnimations(S3DScene* scene) {
    DropFinished([&](Timer* animation) { return animation->Finish(scene, this); });
}

void S3DScene::Space::RenderShape(S3DScene* scene, S3DRenderBufferInterface* buffer, u32 layer) {
    if (!buffer)
        return;
    NBX_IGNORE_STATUS(buffer->PushTransformation(), "a pass over a full stack still pops");
    NBX_IGNORE_STATUS(buffer->AddMatrixTransformation(&state.matrix, &state.position, nullptr, 0),
                      "the placement composes onto whatever the buffer holds");
    for (u32 i = 0; i < children.size(); ++i) {
        Space* child = GetChild(i);
        // A child's flags and mask are tested here by its parent, so the space on which the pass
        // is started is not filtered by its own.
        if (child && (child->nodeFlags & kShape) && InLayer(child->layerMask, layer))
            child->RenderShape(scene, buffer, layer);
    }
    auto* collector = SSystem::DynamicCast<S3DSceneShapeCollector>(buffer);
    for (u32 i = 0; i < items.size(); ++i) {
        Item* item = GetItem(i);
        // Items match the layer number exactly, while spaces match by mask bit. In a pass over
        // layer 33, a space with bit 1 takes part but an item on layer 1 does not.
        if (!item || item->layer != layer || !(item->flags & Item::kShape))
            continue;
        // Set just before the item emits geometry, so that the collector can tell whose geometry
        // follows.
        if (collector)
            collector->currentItem = item;
        item->RenderShape(scene, buffer);
    }
    NBX_IGNORE_STATUS(buffer->PopTransformation(), "the push above made the state popped here");
}

void S3DScene::Space::Render(S3DScene* scene, S3DRenderContextInterface* rc, u32 shadingFlags,
                             u32 layer, u32 passLow, u32 passHigh) {
    // Leaving here is balanced because nothing has been pushed yet; from the push onwards every
    // path must reach the pop at the end.
    if (!rc || (placementFlags & kSkipRender))
        return;
    S3DRenderBufferInterface* target = rc->GetRenderBufferInterface();
    NBX_IGNORE_STATUS(rc->PushTransformation(), "a pass over a full stack still pops");
    Place(scene, target, state, placementFlags & (kSceneCoordinates | kSceneCoordinatesOffset),
          placementFlags & kSceneCoordinatesOffset);
    // Without a scene there are no distances to test and the space is drawn. A culled space skips
    // its children, items and OnRender, but still pops its transformation.
    const bool culled =
        scene && (((placementFlags & kSkipWhenNear) && scene->IsWithinNearDistance(rc)) ||
                  ((placementFlags & kSkipWhenFar) && scene->IsBeyondFarDistance(rc)));
    if (!culled) {
        // The low half of the combined word switches shading bits on, the high half holds the same
        // bits off, and off wins. An inherited 0x3 joined with 0x00020004 here gives 0x00020007,
        // so bit 1 drops out and f is 5.
        const u32 w = shadingFlags | state.shadingFlags;
        const u32 f = w & ~(w >> 16) & 0xFFFF;
        const u64 oldWord = rc->GetShadingFlag();
        // The three bits are cleared first so that f alone decides them; the rest of the context's
        // word passes through unchanged.
        u32 low = static_cast<u32>(oldWord) & ~(kLowFlag0 | kLowFlag1);
        u32 high = static_cast<u32>(oldWord >> 32) & ~kHighFlag2;
        if (f & 1)
            low |= kLowFlag0;
        if (f & 2)
            low |= kLowFlag1;
        if (f & 4)
            high |= kHighFlag2;
        const u64 newWord = (u64{high} << 32) | low;

        S3DCustomShader* shader = GetCustomShader();
        bool restoreShader = false;
        NBXObject* previousShader = nullptr;
        if (shader) {
            previousShader = rc->GetCustomShader();
            if (previousShader != shader) {
                // A previous shader of null is put back too, so the space's
                // shader never outlives its content.
                restoreShader = true;
                NBX_IGNORE_STATUS(rc->SetCustomShader(shader),
                                  "a context without custom shaders draws as usual");
            }
        }
        const bool changedWord = newWord != oldWord;
        if (changedWord)
            rc->SetShadingFlag(newWord);

        for (u32 i = 0; i < taggedData.GetLength(); ++i) {
            const S3DTaggedValue* value = taggedData.GetValueAt(i);
            if (!value || !value->HasValue())
                continue;
            NBX_IGNORE_STATUS(
                target->SetTaggedData(taggedData.GetTagAt(i)->GetText(), value->GetType(),
                                      value->GetValues(), value->GetCount()),
                "a context without named values ignores them");
        }

        for (u32 i = 0; i < children.size(); ++i) {
            Space* child = GetChild(i);
            if (child && (child->nodeFlags & kRender) && !(child->nodeFlags & kHidden) &&
                InLayer(child->layerMask, layer))
                child->Render(scene, rc, f, layer, passLow, passHigh);
        }
        // Children may have left another shader or shading word in the context, so both are
        // checked and set again before this space's own items draw.
        if (shader && rc->GetCustomShader() != shader)
            NBX_IGNORE_STATUS(rc->SetCustomShader(shader),
                              "a context without custom shaders draws as usual");
        if (rc->GetShadingFlag() != newWord)
            rc->SetShadingFlag(newWord);

        for (u32 i = 0; i < items.size(); ++i) {
            Item* item = GetItem(i);
            if (item && item->layer == layer && (item->flags & Item::kRender))
                item->Render(scene, rc, passLow, passHigh);
        }
        // Runs while this space's shader, shading word and transformation are still in force; the
        // restoring below must stay after it.
        OnRender(scene, rc, layer, passLow, passHigh);
        if (restoreShader)
            NBX_IGNORE_STATUS(rc->SetCustomShader(previousShader),
                              "a context without custom shaders draws as usual");
        if (changedWord)
            rc->SetShadingFlag(oldWord);
    }
    NBX_IGNORE_STATUS(rc->PopTransformation(), "the push above made the state popped here");
}

void S3DScene::Space::OnRender(S3DScene*, S3DRenderContextInterface*, u32, u32, u32) {}

}  // namespace ZerovaGL
