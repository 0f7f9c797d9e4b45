// S3DScene::Space: an inner node of the scene tree. It is placed relative
// to its parent space and holds child spaces, items and animations (as
// references that become null when their object goes), an optional custom
// shader and named shader values in name order. Three traversals run over
// the tree: Advance (animations), Render (into a render context) and
// RenderShape (geometry into a render buffer).
//
// Stored form (all u32 little-endian; names as a u32 count of UTF-16 units
// and the units): node flags, layer mask, reserved word; the child spaces,
// the items and the animations, each as a count and the names the thread's
// saving mapper gives them; the custom shader's name; a count of named
// values, each its name, type, element count and data.
//
// The lists stay a tree: a space is never its own descendant, a space
// belongs to one parent, and no chain of spaces runs deeper than
// kMaxDepth, so the recursive passes always end.
#pragma once

#include <memory>
#include <vector>

#include "base/types.h"
#include "graphics/object/zgl_object.h"
#include "model3d/scene/scene.h"
#include "render3d/render_buffer.h"
#include "runtime/memory/array_tagged.h"
#include "runtime/object/reference.h"

namespace ZerovaGL {

class S3DCustomShader;
class S3DRenderBufferInterface;

// A render buffer that collects a scene's shape pass: the space names the
// item that the following geometry belongs to.
class S3DSceneShapeCollector : public S3DRenderBufferInterface {
    NBX_DECLARE_CLASS()

public:
    S3DScene::Item* currentItem = nullptr;
};

struct S3DScene::SpaceInfo {
    // Node flag bits, read by the parent's passes.
    static constexpr u32 kRender = 0x1;
    static constexpr u32 kShape = 0x2;
    static constexpr u32 kHidden = 0x800;
    // Placement flag bits.
    static constexpr u32 kSceneCoordinates = 0x10;
    static constexpr u32 kSceneCoordinatesOffset = 0x20;
    static constexpr u32 kSkipWhenNear = 0x200;
    static constexpr u32 kSkipWhenFar = 0x400;
    static constexpr u32 kSkipRender = 0x800;

    ItemState state;
    u32 nodeFlags = kRender;
    u32 layerMask = 0;       // layer n takes part when bit n (mod 32) is set
    u32 placementFlags = 0;  // not stored
    u32 reserved = 0;        // stored, not interpreted
};

class S3DScene::Space : public ZGLObject, public S3DScene::SpaceInfo {
    NBX_DECLARE_CLASS()

public:
    // The longest chain of spaces the lists may form.
    static constexpr u32 kMaxDepth = 256;

    Space() = default;
    ~Space() override;

    ZGLObject* Duplicate() override { return nullptr; }
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;
    [[nodiscard]] int Reset() override { return 0; }

    virtual void Advance(S3DScene* scene, u32 elapsed);
    virtual void FinishAnimations(S3DScene* scene);
    virtual void RenderShape(S3DScene* scene, S3DRenderBufferInterface* buffer, u32 layer);
    virtual void Render(S3DScene* scene, S3DRenderContextInterface* rc, u32 shadingFlags, u32 layer,
                        u32 passLow, u32 passHigh);
    // Called after the items have rendered; nothing here.
    virtual void OnRender(S3DScene* scene, S3DRenderContextInterface* rc, u32 layer, u32 passLow,
                          u32 passHigh);

    // The placement in scene coordinates.
    void GetGlobalTransform(S3DMatrix& matrix, double position[3]) const;
    Space* GetParentSpace() const;

    // Appending attaches the child's or item's parent reference. False,
    // nothing added, for null, for a space that is this one or one of its
    // ancestors, that a space (this one too) lists already, or that would
    // make the tree deeper than kMaxDepth, and when memory runs out.
    [[nodiscard]] bool AddChildSpace(Space* child);
    [[nodiscard]] bool AddItem(Item* item);
    [[nodiscard]] bool AddAnimation(Timer* animation);
    // Empties the lists (deleting nothing); children and items that named
    // this space as parent are detached.
    void RemoveAllChildren();
    // Deletes the auto-delete animations, drops the others.
    void RemoveAllAnimations();

    // Null entries are objects destroyed while listed.
    u32 GetChildCount() const { return static_cast<u32>(children.size()); }
    Space* GetChild(u32 index) const;
    u32 GetItemCount() const { return static_cast<u32>(items.size()); }
    Item* GetItem(u32 index) const;
    u32 GetAnimationCount() const { return static_cast<u32>(animations.size()); }
    Timer* GetAnimation(u32 index) const;

    // Not owned; the reference becomes null when the shader goes.
    void SetCustomShader(S3DCustomShader* shader);
    S3DCustomShader* GetCustomShader() const;

    // Stores a copy of the value under the name (replacing one of the same
    // name); false when the type is unknown or memory runs out.
    [[nodiscard]] bool SetTaggedData(const char16_t* name, u32 type, const void* data, u32 count);
    const SSystem::STagSortArray<S3DTaggedValue>& GetTaggedData() const { return taggedData; }
    void RemoveAllTaggedData() { taggedData.RemoveAll(); }

private:
    using ReferenceList = std::vector<std::unique_ptr<SSystem::SSyncReference>>;

    // Appends a reference to the object; false when memory runs out.
    static bool Append(ReferenceList& list, SSystem::SObject* object);
    // Spaces from this one up to its root (this one counted).
    u32 ChainAbove() const;
    // Spaces on the longest chain from this one down (this one counted).
    u32 ChainBelow() const;
    bool IsAncestorOrSelf(const Space* space) const;
    // Runs the step on each animation; drops those it finishes (deleting
    // the auto-delete ones) and closes the gaps.
    template <class Step>
    void DropFinished(Step step);

    SSystem::SSyncReference parent;
    ReferenceList children;
    ReferenceList items;
    ReferenceList animations;
    SSystem::SSyncReference customShader;
    SSystem::STagSortArray<S3DTaggedValue> taggedData;
};

}  // namespace ZerovaGL
