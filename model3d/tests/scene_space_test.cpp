// Scene spaces: the render, shape and advance passes over a small tree,
// the tree's rules, and the stored form read back and from hostile bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "graphics/object/saving_mapper.h"
#include "model3d/scene/scene_animation.h"
#include "model3d/scene/scene_item.h"
#include "model3d/scene/scene_registration.h"
#include "model3d/scene/scene_space.h"
#include "model3d/tests/support/scene_stream_writer.h"
#include "render3d/custom_shader.h"
#include "render3d/tests/support/recording_context.h"
#include "testing/memory_file.h"

namespace scene_space_test {
namespace {

using namespace ZerovaGL;
using Space = S3DScene::Space;
using Item = S3DScene::Item;

// A recording context with a real transformation stack, a shading word,
// a current shader and the named values it was given.
class SceneContext : public ZerovaGL::testing::RecordingContext {
public:
    // One entry of the transformation stack. It starts as the identity at the origin, so the first
    // transformation added to a fresh context comes out unchanged.
    struct State {
        S3DMatrix matrix = S3DMatrix::Identity();
        S3DVector translation = {0, 0, 0};
    };
    // A note of one SetTaggedData call. The values themselves are not kept, so tests can check
    // names, types, counts and order but not the data.
    struct Tag {
        std::string name;
        u32 type;
        u32 count;
    };

    // The stack starts with one base entry, which Pop refuses to remove, so stack.back() stays
    // valid. A size of 1 after a pass therefore means that its pushes and pops were balanced.
    std::vector<State> stack{State()};
    u64 shading = 0;
    NBXObject* shader = nullptr;
    std::vector<Tag> tags;
    // Set to false, this makes GetMatrixTransformation answer 1, which lets a test check what a
    // caller does when the transformation cannot be had.
    bool reportsTransformation = true;

    // The new top is a copy of the old one, so that what is added next composes with the parent's
    // transformation and a later pop brings the parent's back untouched.
    NBXError PushTransformation() override {
        calls.emplace_back("Push");
        stack.push_back(stack.back());
        return 0;
    }
    NBXError PopTransformation() override {
        // The call is logged before the check, so one pop too many still shows in the call list
        // although the base entry stays.
        calls.emplace_back("Pop");
        if (stack.size() == 1)
            return 1;
        stack.pop_back();
        return 0;
    }
    // Composes a child transformation onto the top entry. With a top matrix that doubles and a
    // translation of (0, 0, 5), adding the offset (1, 0, 0) gives (2, 0, 5). Colour and flags are
    // ignored.
    NBXError AddMatrixTransformation(const S3DMatrix* m, const S3DVector* t, const S3DColor*,
                                     u32) override {
        calls.emplace_back("Add");
        State& s = stack.back();
        // The offset is given in the parent's axes, so it has to be turned by the matrix as it was
        // before this call. Updating s.matrix first would turn it by the child's own matrix as
        // well.
        const S3DVector turned = s.matrix * *t;
        s.translation = {s.translation.x + turned.x, s.translation.y + turned.y,
                         s.translation.z + turned.z};
        s.matrix = s.matrix * *m;
        return 0;
    }
    // Overwrites the top entry only. The entries below keep their values, so a space that sets its
    // transformation after a push still gives back its parent's on the pop.
    NBXError SetMatrixTransformation(const S3DMatrix* m, const S3DVector* t, const S3DColor*,
                                     u32) override {
        calls.emplace_back("Set");
        stack.back() = {*m, *t};
        return 0;
    }
    // The outputs are written even when the answer is 1, so a caller that ignores the return value
    // would go on with plausible numbers. The colour and flag pointers are not touched and may be
    // null.
    NBXError GetMatrixTransformation(S3DMatrix* m, S3DVector* t, S3DColor*, u32*) override {
        *m = stack.back().matrix;
        *t = stack.back().translation;
        return reportsTransformation ? 0 : 1;
    }
    u64 GetShadingFlag() override { return shading; }
    // Logs the word and keeps it, so a test can read both the word in force while an item draws
    // and the one left after the pass.
    void SetShadingFlag(u64 word) override {
        calls.push_back("Shading " + std::to_string(word));
        shading = word;
    }
    NBXObject* GetCustomShader() override { return shader; }
    // Setting null gets a text of its own in the log, so putting back "no shader" can be told from
    // selecting one. Which shader was set is read from the shader field, not from the log.
    NBXError SetCustomShader(NBXObject* s) override {
        calls.emplace_back(s ? "Shader" : "Shader null");
        shader = s;
        return 0;
    }
    // Each UTF-16 unit is narrowed to one char, which keeps ASCII names such as those used here
    // intact. The value pointer is not looked at.
    NBXError SetTaggedData(const char16_t* name, u32 type, const void*, u32 count) override {
        std::string text;
        for (; *name; ++name)
            text += static_cast<char>(*name);
        tags.push_back({text, type, count});
        return 0;
    }
};

// An item that notes its hooks in the context's call list.
class NotingItem : public Item {
public:
    // The log is borrowed, not owned, and must outlive the item. Passing the context's own call
    // list puts the item's notes between the Push, Add and Pop entries, which is how the tests
    // check order.
    explicit NotingItem(std::string name, std::vector<std::string>* log)
        : name(std::move(name)), log(log) {}
    void OnAdvance(S3DScene*, u32 elapsed) override {
        log->push_back(name + " advance " + std::to_string(elapsed));
    }
    // Only the last two numbers of the render call reach this hook, so Render(..., 33, 7, 9) gives
    // "render 7/9". The layer is not passed on to items.
    void OnRender(S3DScene*, S3DRenderContextInterface*, u32 low, u32 high) override {
        log->push_back(name + " render " + std::to_string(low) + "/" + std::to_string(high));
    }
    void OnRenderShape(S3DScene*, S3DRenderBufferInterface*) override {
        log->push_back(name + " shape");
    }

    std::string name;
    std::vector<std::string>* log;
};

// A space that notes its hook.
class NotingSpace : public Space {
public:
    explicit NotingSpace(std::vector<std::string>* log) : log(log) {}
    // Notes the layer alone. The hook is part of the expected call lists, so they show when it
    // runs against the children and items of the space.
    void OnRender(S3DScene*, S3DRenderContextInterface*, u32 layer, u32, u32) override {
        log->push_back("hook " + std::to_string(layer));
    }
    std::vector<std::string>* log;
};

// A timer that finishes at the advance its schedule names.
class ScheduledTimer : public S3DScene::Timer {
public:
    // The flag outlives the timer and is how a test learns of the deletion once the pointer may no
    // longer be used. It may be null when nobody asks.
    ScheduledTimer(u32 finishAt, bool* deleted) : finishAt(finishAt), deleted(deleted) {}
    ~ScheduledTimer() override {
        if (deleted)
            *deleted = true;
    }
    // Counts its own calls and answers true from call number finishAt on. With 2 the first call
    // compares 1 >= 2 and goes on, the second ends it. The elapsed time plays no part.
    bool Advance(S3DScene*, Space*, u32) override { return ++advances >= finishAt; }
    // Independent of the count: a timer that was not advanced once still agrees to finish, unless
    // finishAt is 0, which stands for a timer that refuses.
    bool Finish(S3DScene*, Space*) override { return finishAt != 0; }

    u32 finishAt;
    u32 advances = 0;
    bool* deleted;
};

class CountingScene : public S3DScene {
public:
    void OnChange() override { ++changes; }
    u32 changes = 0;
};

// Pins the stored layout. Nine matrix doubles, row by row, take bytes 0 to 71, so m[0][1] is at 8
// and m[2][2] at 64. Three position doubles follow to byte 95, with y at 80, and four 32-bit words
// end the form at 112.
TEST(SceneItemState, StoresItsFieldsLittleEndianIn112Bytes) {
    S3DScene::ItemState state;
    state.matrix.m[0][1] = 2.5;
    state.matrix.m[2][2] = -1;
    state.position = {7, 8, 9};
    state.shadingFlags = 0x10005;
    state.transparency = 200;
    state.colour = {0x11223344, 0x55667788};
    u8 bytes[S3DScene::ItemState::kStoredSize];
    // The buffer has exactly the stored size, so storing more than that would write past it.
    state.Store(bytes);
    double value;
    std::memcpy(&value, bytes + 8, 8);
    EXPECT_EQ(2.5, value);
    std::memcpy(&value, bytes + 64, 8);
    EXPECT_EQ(-1.0, value);
    std::memcpy(&value, bytes + 80, 8);
    EXPECT_EQ(8.0, value);
    EXPECT_EQ(0x10005u, nbxLoadLE32(bytes + 96));
    EXPECT_EQ(200u, nbxLoadLE32(bytes + 100));
    EXPECT_EQ(0x11223344u, nbxLoadLE32(bytes + 104));
    EXPECT_EQ(0x55667788u, nbxLoadLE32(bytes + 108));

    S3DScene::ItemState back;
    back.Load(bytes);
    // Compares the whole structs at once instead of listing fields, so a field added later to the
    // stored form is covered too.
    EXPECT_EQ(0, std::memcmp(&state, &back, sizeof state));
}

// Traces one point up the tree. The leaf's (1, 0, 0) is doubled and moved by the middle to (2, 0,
// 5), then turned by the root to (0, 2, 5) and moved to (10, 2, 5). Composing in another order
// would give other numbers, as the root's turn and offset do not commute with the rest.
TEST(SceneSpace, GlobalTransformComposesTheAncestorsNearestFirst) {
    Space root, middle, leaf;
    ASSERT_TRUE(root.AddChildSpace(&middle));
    ASSERT_TRUE(middle.AddChildSpace(&leaf));
    // Root turns x onto y; the middle doubles; the leaf sits at (1, 0, 0).
    root.state.matrix = {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
    root.state.position = {10, 0, 0};
    middle.state.matrix = {{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}};
    middle.state.position = {0, 0, 5};
    leaf.state.position = {1, 0, 0};
    S3DMatrix m;
    double p[3];
    // The matrix is the root's times the middle's, since the leaf has no turn of its own: the
    // entries -1 and 1 of the turn become -2 and 2.
    leaf.GetGlobalTransform(m, p);
    EXPECT_EQ(10.0, p[0]);
    EXPECT_EQ(2.0, p[1]);
    EXPECT_EQ(5.0, p[2]);
    EXPECT_EQ(-2.0, m.m[0][1]);
    EXPECT_EQ(2.0, m.m[1][0]);

    // An item goes through its space unless it is placed in scene
    // coordinates.
    Item item;
    // The item's (0, 1, 0) becomes (1, 1, 0) in the leaf, (2, 2, 5) after the middle and (8, 2, 5)
    // after the root.
    ASSERT_TRUE(leaf.AddItem(&item));
    item.state.position = {0, 1, 0};
    item.GetGlobalTransform(m, p);
    EXPECT_EQ(8.0, p[0]);
    EXPECT_EQ(2.0, p[1]);
    // With this flag the space and its ancestors drop out of the result, and the item's own
    // position comes back as it stands, although the item is still listed in the leaf.
    item.flags |= Item::kSceneCoordinates;
    item.GetGlobalTransform(m, p);
    EXPECT_EQ(0.0, p[0]);
    EXPECT_EQ(1.0, p[1]);
}

// Both limits are inclusive. At distance 5 a near limit of 5 counts as within and a far limit of 5
// as beyond, while 4.9 and 5.1 on the other side of it do not.
TEST(SceneSpace, DistanceTestsMeasureTheCurrentTranslationFromTheView) {
    S3DScene scene;
    scene.viewPosition = {0, 0, -10};
    SceneContext rc;
    rc.stack.back().translation = {0, 0, -5};  // 5 from the view
    struct Case {
        double nearDistance, farDistance;
        bool within, beyond;
    };
    for (const Case& c :
         {Case{5, 100, true, false}, Case{4.9, 5, false, true}, Case{0, 5.1, false, false}}) {
        scene.nearDistance = c.nearDistance;
        scene.farDistance = c.farDistance;
        EXPECT_EQ(c.within, scene.IsWithinNearDistance(&rc)) << c.nearDistance;
        EXPECT_EQ(c.beyond, scene.IsBeyondFarDistance(&rc)) << c.farDistance;
    }
    // The limits are chosen so that both tests would answer true for the translation still on the
    // stack. Both must answer false instead, so a space is not culled on a distance that could not
    // be read.
    rc.reportsTransformation = false;
    scene.nearDistance = 1e9;
    scene.farDistance = 0;
    EXPECT_FALSE(scene.IsWithinNearDistance(&rc));
    EXPECT_FALSE(scene.IsBeyondFarDistance(&rc));
}

// Child spaces are chosen by a bit mask and items by their exact layer number. The two rules
// differ for layers that are 32 apart, which this test uses.
TEST(SceneSpace, RenderVisitsChildrenByFlagsAndLayerThenItemsThenTheHook) {
    S3DScene scene;
    SceneContext rc;
    std::vector<std::string>& log = rc.calls;
    NotingSpace root(&log);
    NotingSpace shown(&log), hidden(&log), otherLayer(&log), shapeOnly(&log);
    for (Space* child : {&shown, &hidden, &otherLayer, &shapeOnly})
        ASSERT_TRUE(root.AddChildSpace(child));
    shown.layerMask = 0x2;  // layer 33 selects bit 1
    hidden.layerMask = 0x2;
    // Bit 0 asks for rendering and 0x800 hides the space all the same, so the hiding bit wins over
    // the rendering bit and over the matching layer mask.
    hidden.nodeFlags = 0x801;
    otherLayer.layerMask = 0x4;
    shapeOnly.layerMask = 0x2;
    // Without bit 0 the space is left out of the render pass, even though its mask matches.
    shapeOnly.nodeFlags = 0x2;
    NotingItem drawn("drawn", &log), wrongLayer("wrong", &log), shapeItem("shape", &log);
    drawn.layer = 33;
    // Layer 1 falls on the same mask bit as layer 33, so this item would be drawn if items were
    // matched by mask as child spaces are.
    wrongLayer.layer = 1;
    shapeItem.layer = 33;
    shapeItem.flags = Item::kShape;
    for (Item* item : {&drawn, &wrongLayer, &shapeItem})
        ASSERT_TRUE(root.AddItem(item));

    root.Render(&scene, &rc, 0, 33, 7, 9);
    // The root's Push and Add enclose everything. The shown child comes first with its own pair
    // and hook, then the drawn item with its own pair, and last the root's hook, still under the
    // root's transformation. The three other children and two other items leave no trace, not even
    // a Push.
    const std::vector<std::string> expected = {
        "Push", "Add",     "Push", "Add", "hook 33", "Pop", "Push", "Add", "drawn render 7/9",
        "Pop",  "hook 33", "Pop"};
    EXPECT_EQ(expected, rc.calls);
    EXPECT_EQ(1u, rc.stack.size());
}

// The flag 0x800 stops a space before it touches the context. The distance flags 0x200 and 0x400
// can only be judged after Push and Add, because the distance is measured from the context's
// current translation, so a culled space still has to pop.
TEST(SceneSpace, SkippedAndCulledSpacesBalanceTheirTransformations) {
    struct Case {
        const char* what;
        u32 placement;
        double nearDistance, farDistance;
        std::vector<std::string> calls;
    };
    // The space lies more than 1 and less than 100 from the view. A near limit of 100 or a far
    // limit of 1 therefore culls it with its child, item and hook, while a near limit of 1 lets
    // everything through. Each distance limit counts only when its own flag is set.
    const std::vector<Case> cases = {
        {"skipped", 0x800, 0, 1e9, {}},
        {"near", 0x200, 100, 1e9, {"Push", "Add", "Pop"}},
        {"far", 0x400, 0, 1, {"Push", "Add", "Pop"}},
        {"near flag, far away",
         0x200,
         1,
         1e9,
         {"Push", "Add", "Push", "Add", "hook 0", "Pop", "Push", "Add", "item render 0/0", "Pop",
          "hook 0", "Pop"}},
    };
    for (const Case& c : cases) {
        S3DScene scene;
        scene.nearDistance = c.nearDistance;
        scene.farDistance = c.farDistance;
        SceneContext rc;
        NotingSpace space(&rc.calls), child(&rc.calls);
        child.layerMask = 1;
        NotingItem item("item", &rc.calls);
        item.layer = 0;
        ASSERT_TRUE(space.AddChildSpace(&child));
        ASSERT_TRUE(space.AddItem(&item));
        space.placementFlags = c.placement;
        space.state.position = {0, 0, 10};
        space.Render(&scene, &rc, 0, 0, 0, 0);
        EXPECT_EQ(c.calls, rc.calls) << c.what;
        EXPECT_EQ(1u, rc.stack.size()) << c.what;
    }
}

// Both flags place the space in scene coordinates and drop what the context held before: x is 1 +
// 100 = 101, not 106. Flag 0x20 adds the scene offset as well, so y is 2 + 20 = 22 where 0x10
// leaves it at 2.
TEST(SceneSpace, SceneCoordinatesReplaceTheTransformation) {
    S3DScene scene;
    scene.sceneOrigin = {100, 0, 0};
    scene.sceneOffset = {0, 20, 0};
    for (u32 flags : {0x10u, 0x20u}) {
        SceneContext rc;
        // A translation other than zero, so that adding to it instead of replacing it would show
        // in all three coordinates.
        rc.stack.back().translation = {5, 5, 5};
        Space space;
        space.placementFlags = flags;
        space.state.position = {1, 2, 3};
        S3DVector seen{};
        // Reads the transformation while the item is drawn, since the space has popped it again by
        // the time Render returns.
        class Probe : public Item {
        public:
            explicit Probe(S3DVector* out) : out(out) {}
            void OnRender(S3DScene*, S3DRenderContextInterface* rc, u32, u32) override {
                S3DMatrix m;
                EXPECT_EQ(0, rc->GetRenderBufferInterface()->GetMatrixTransformation(
                                 &m, out, nullptr, nullptr));
            }
            S3DVector* out;
        } probe(&seen);
        probe.layer = 0;
        ASSERT_TRUE(space.AddItem(&probe));
        space.Render(&scene, &rc, 0, 0, 0, 0);
        EXPECT_EQ(101.0, seen.x);
        EXPECT_EQ(flags == 0x20 ? 22.0 : 2.0, seen.y);
        EXPECT_EQ(3.0, seen.z);
    }
}

// Three request bits map to three bits of the context's word: bit 0 to 0x8, bit 1 to 0x80000 and
// bit 2 to 0x10 in the upper half. The high half of the space's own flags cancels requests,
// 0x10000 for bit 0 and 0x40000 for bit 2.
TEST(SceneSpace, ShadingFlagsSwitchTheWordForTheContentAndRestoreIt) {
    struct Case {
        u32 argument, own;
        u64 before, during;
    };
    // In the first row 0x8 goes because its request is cancelled, while 0x100, which no request
    // bit maps to, passes through. The last row shows that mapped bits already set are cleared
    // when nothing asks for them, so the word is replaced in those bits, not added to.
    const Case cases[] = {
        // 0x5 requested, bit 0 cancelled by the state: only bit 2 stays.
        {0x5, 0x10000, 0x8 | 0x100, (u64{0x10} << 32) | 0x100},
        {0x3, 0, 0, 0x80008},
        {0, 0x40000, u64{0x10} << 32 | 0x80000, 0},
    };
    for (const Case& c : cases) {
        S3DScene scene;
        SceneContext rc;
        rc.shading = c.before;
        Space space, child;
        // The child is rendered before the item, so the word the item sees also shows that the
        // child's pass put back what the parent had selected.
        child.layerMask = 1;
        ASSERT_TRUE(space.AddChildSpace(&child));
        space.state.shadingFlags = c.own;
        // Starts with all bits set, which no row expects, so an item that was not drawn at all
        // cannot pass the check.
        u64 seenByItem = ~u64{0};
        class Probe : public Item {
        public:
            explicit Probe(u64* out) : out(out) {}
            void OnRender(S3DScene*, S3DRenderContextInterface* rc, u32, u32) override {
                *out = rc->GetShadingFlag();
            }
            u64* out;
        } probe(&seenByItem);
        probe.layer = 0;
        ASSERT_TRUE(space.AddItem(&probe));
        space.Render(&scene, &rc, c.argument, 0, 0, 0);
        EXPECT_EQ(c.during, seenByItem) << c.argument;
        EXPECT_EQ(c.before, rc.shading) << c.argument;
    }
}

// The shader is selected after the space's transformation is added and given back before the pop.
// A shader that is already current is neither set nor restored, so the third row has no shader
// calls.
TEST(SceneSpace, CustomShaderIsSelectedForTheContentAndTheOneBeforeComesBack) {
    // The shaders are declared before the spaces that refer to them and live on the stack, so they
    // outlast those spaces and nobody may delete them.
    S3DCustomShader own, earlier;
    struct Case {
        S3DCustomShader* before;
        std::vector<std::string> calls;
    };
    // Null before is restored too, so the space's shader does not stay on
    // for what is drawn after the space.
    const Case cases[] = {
        {nullptr, {"Push", "Add", "Shader", "Shader null", "Pop"}},
        {&earlier, {"Push", "Add", "Shader", "Shader", "Pop"}},
        {&own, {"Push", "Add", "Pop"}},
    };
    for (const Case& c : cases) {
        S3DScene scene;
        SceneContext rc;
        rc.shader = c.before;
        Space space;
        space.SetCustomShader(&own);
        space.Render(&scene, &rc, 0, 0, 0, 0);
        EXPECT_EQ(c.calls, rc.calls);
        EXPECT_EQ(static_cast<NBXObject*>(c.before), rc.shader);
    }
    // A child that changes the shader has the parent's selected again
    // before the parent's items draw.
    S3DCustomShader childShader;
    S3DScene scene;
    SceneContext rc;
    Space parent, child;
    child.layerMask = 1;
    ASSERT_TRUE(parent.AddChildSpace(&child));
    parent.SetCustomShader(&own);
    child.SetCustomShader(&childShader);
    // Null is also what the context starts with, so the check for the parent's shader fails both
    // when the item is not drawn and when the child's pass leaves no shader behind.
    NBXObject* seen = nullptr;
    class Probe : public Item {
    public:
        explicit Probe(NBXObject** out) : out(out) {}
        void OnRender(S3DScene*, S3DRenderContextInterface* rc, u32, u32) override {
            *out = rc->GetCustomShader();
        }
        NBXObject** out;
    } probe(&seen);
    probe.layer = 0;
    ASSERT_TRUE(parent.AddItem(&probe));
    parent.Render(&scene, &rc, 0, 0, 0, 0);
    EXPECT_EQ(static_cast<NBXObject*>(&own), seen);
    EXPECT_EQ(nullptr, rc.shader);
}

// Setting a name again replaces its type, values and count, and an unknown type such as 9 is
// refused without leaving an entry. Hence two tags arrive from four calls, ordered by name and not
// by the order they were set.
TEST(SceneSpace, TaggedDataGoesToTheContextInNameOrder) {
    S3DScene scene;
    SceneContext rc;
    Space space;
    const float values[16] = {};
    ASSERT_TRUE(space.SetTaggedData(u"zeta", 0, values, 2));
    ASSERT_TRUE(space.SetTaggedData(u"alpha", 4, values, 4));
    ASSERT_TRUE(space.SetTaggedData(u"zeta", 1, values, 3));  // replaces
    EXPECT_FALSE(space.SetTaggedData(u"bad", 9, values, 1));
    space.Render(&scene, &rc, 0, 0, 0, 0);
    ASSERT_EQ(2u, rc.tags.size());
    EXPECT_EQ("alpha", rc.tags[0].name);
    EXPECT_EQ(4u, rc.tags[0].type);
    EXPECT_EQ("zeta", rc.tags[1].name);
    EXPECT_EQ(1u, rc.tags[1].type);
    EXPECT_EQ(3u, rc.tags[1].count);
}

// A buffer that collects the shape pass and notes which item was current.
class ShapeBuffer : public S3DSceneShapeCollector {
public:
    std::vector<std::string> calls;
    NBXError AddMatrixTransformation(const S3DMatrix*, const S3DVector*, const S3DColor*,
                                     u32) override {
        calls.emplace_back("Add");
        return 0;
    }
    NBXError SetMatrixTransformation(const S3DMatrix*, const S3DVector*, const S3DColor*,
                                     u32) override {
        calls.emplace_back("Set");
        return 0;
    }
    // Reports no transformation and leaves the outputs alone. The shape pass has to run through
    // without one.
    NBXError GetMatrixTransformation(S3DMatrix*, S3DVector*, S3DColor*, u32*) override { return 1; }
    NBXError PushTransformation() override {
        calls.emplace_back("Push");
        return 0;
    }
    NBXError PopTransformation() override {
        calls.emplace_back("Pop");
        return 0;
    }
    // The calls from here on are not recorded. The test looks at transformations and the current
    // item only, so the drawing calls just answer success.
    NBXError ResetTransformation() override { return 0; }
    NBXError SetTaggedData(const char16_t*, u32, const void*, u32) override { return 1; }
    NBXError AddIndexedTriangleList(S3DMaterial*, u32, u32, u32, const float*, const float*,
                                    const float*, const S3DColor*, const u32*) override {
        return 0;
    }
    NBXError AddTriangleStrip(S3DMaterial*, u32, u32, const float*, const float*, const float*,
                              const S3DColor*) override {
        return 0;
    }
    NBXError AddVertexBuffer(S3DMaterial*, u32, S3DVertexBufferInterface*, u32, i32) override {
        return 0;
    }
    NBXError Flush() override { return 0; }
    // Ownership passes to the buffer with this call. As nothing is kept here for a later flush,
    // the object is deleted at once and the caller must not use it afterwards.
    void AddOwnedObject(NBXObject* object) override { delete object; }
};

// The shape pass picks by bit 1 of a space's node flags and by kShape on items, where the render
// pass picks by bit 0. Layer 3 selects mask bit 0x8, which both children have, so only the node
// flags keep the second child out.
TEST(SceneSpace, ShapePassTakesShapeFlaggedChildrenAndItemsAndNamesTheCurrentItem) {
    S3DScene scene;
    ShapeBuffer buffer;
    std::vector<std::string> log;
    Space root, shapeChild, renderOnly;
    shapeChild.nodeFlags = 0x2;
    shapeChild.layerMask = 0x8;
    renderOnly.nodeFlags = 0x1;
    renderOnly.layerMask = 0x8;
    ASSERT_TRUE(root.AddChildSpace(&shapeChild));
    ASSERT_TRUE(root.AddChildSpace(&renderOnly));
    class Recorder : public NotingItem {
    public:
        using NotingItem::NotingItem;
        // The collector's current item has to be set before the hook runs, because the hook
        // receives only the buffer and has no other way to tell whose shapes are being added.
        void OnRenderShape(S3DScene*, S3DRenderBufferInterface* b) override {
            auto* collector = SSystem::DynamicCast<S3DSceneShapeCollector>(b);
            log->push_back(
                name + (collector && collector->currentItem == this ? " current" : " not current"));
        }
    };
    Recorder a("a", &log), b("b", &log), renderItem("r", &log);
    a.layer = b.layer = renderItem.layer = 3;
    a.flags = b.flags = Item::kShape;
    ASSERT_TRUE(shapeChild.AddItem(&a));
    ASSERT_TRUE(root.AddItem(&b));
    ASSERT_TRUE(root.AddItem(&renderItem));  // flags 1: render only
    root.RenderShape(&scene, &buffer, 3);
    EXPECT_EQ((std::vector<std::string>{"a current", "b current"}), log);
    // The first three Push and Add pairs are the root, its shape child and item a. Two pops leave
    // a and the child, then b has its own pair before the root's pop. The item r and the second
    // child add nothing.
    const std::vector<std::string> expected = {"Push", "Add", "Push", "Add", "Push", "Add",
                                               "Pop",  "Pop", "Push", "Add", "Pop",  "Pop"};
    EXPECT_EQ(expected, buffer.calls);
}

// The schedule removes timers from the middle, the front and the end of the list over three calls.
// The remaining ones must keep their order and none may be passed over when the one before it is
// removed.
TEST(SceneSpace, AdvanceRemovesFinishedAnimationsInOrderThenVisitsChildrenAndItems) {
    CountingScene scene;
    std::vector<std::string> log;
    bool deleted[4] = {};
    Space root, child;
    ASSERT_TRUE(root.AddChildSpace(&child));
    auto* first = new ScheduledTimer(2, &deleted[0]);
    auto* second = new ScheduledTimer(1, &deleted[1]);
    ScheduledTimer kept(1, &deleted[2]);  // finishes, but is not the space's to delete
    // The timer lives on the stack, so a space that deleted it would free memory that did not come
    // from new. Finishing takes it out of the list all the same.
    kept.autoDelete = false;
    auto* last = new ScheduledTimer(3, &deleted[3]);
    for (S3DScene::Timer* t : std::initializer_list<S3DScene::Timer*>{first, second, &kept, last})
        ASSERT_TRUE(root.AddAnimation(t));
    NotingItem ticking("ticking", &log), still("still", &log);
    ticking.flags = Item::kRender | Item::kAdvance;
    ASSERT_TRUE(child.AddItem(&ticking));
    ASSERT_TRUE(root.AddItem(&still));

    // The second and the kept timer both end in this call, yet the scene is notified once. The
    // elapsed 16 goes down unchanged to the child's item, while the item without kAdvance gets no
    // call.
    root.Advance(&scene, 16);
    EXPECT_TRUE(deleted[1]);
    EXPECT_FALSE(deleted[2]);
    ASSERT_EQ(2u, root.GetAnimationCount());
    EXPECT_EQ(first, root.GetAnimation(0));
    EXPECT_EQ(last, root.GetAnimation(1));
    EXPECT_EQ(1u, scene.changes);
    EXPECT_EQ((std::vector<std::string>{"ticking advance 16"}), log);

    // The first timer reaches its count of 2 here, the last its count of 3 in the next call. That
    // they end exactly then shows that each was advanced once per pass while others were being
    // removed.
    root.Advance(&scene, 16);
    EXPECT_TRUE(deleted[0]);
    ASSERT_EQ(1u, root.GetAnimationCount());
    root.Advance(&scene, 16);
    EXPECT_EQ(0u, root.GetAnimationCount());
    EXPECT_EQ(3u, scene.changes);
    root.Advance(&scene, 16);
    EXPECT_EQ(3u, scene.changes);  // no animations, no change notice
}

// Finishing asks each animation by Finish, not by Advance, so b goes although it was not advanced
// once. Those that answer false stay listed, and the child's timer is not asked at all.
TEST(SceneSpace, FinishAnimationsKeepsTheUnfinishedInOrderAndSkipsChildren) {
    S3DScene scene;
    bool deleted[4] = {};
    Space root, child;
    ASSERT_TRUE(root.AddChildSpace(&child));
    auto* a = new ScheduledTimer(0, &deleted[0]);  // Finish answers false
    auto* b = new ScheduledTimer(5, &deleted[1]);
    auto* c = new ScheduledTimer(0, &deleted[2]);
    auto* inChild = new ScheduledTimer(5, &deleted[3]);
    for (S3DScene::Timer* t : std::initializer_list<S3DScene::Timer*>{a, b, c})
        ASSERT_TRUE(root.AddAnimation(t));
    ASSERT_TRUE(child.AddAnimation(inChild));
    root.FinishAnimations(&scene);
    EXPECT_TRUE(deleted[1]);
    ASSERT_EQ(2u, root.GetAnimationCount());
    EXPECT_EQ(a, root.GetAnimation(0));
    EXPECT_EQ(c, root.GetAnimation(1));
    EXPECT_EQ(1u, child.GetAnimationCount());
    EXPECT_FALSE(deleted[3]);
}

// The lists do not count owners. When an animation is deleted, its other entries, in the same list
// or in another space's, turn to null, and a pass or destructor that meets them later must skip
// them.
TEST(SceneSpace, AnAnimationListedTwiceIsDeletedOnce) {
    CountingScene scene;
    bool deleted = false;
    auto* shared = new ScheduledTimer(1, &deleted);
    {
        Space a, b;
        ASSERT_TRUE(a.AddAnimation(shared));
        ASSERT_TRUE(a.AddAnimation(shared));
        ASSERT_TRUE(b.AddAnimation(shared));
        // The first entry finishes and deletes the timer. The second entry of the same list is
        // reached in the same pass and is already empty, so it is dropped without a call on the
        // deleted object.
        a.Advance(&scene, 1);
        EXPECT_TRUE(deleted);
        EXPECT_EQ(0u, a.GetAnimationCount());
        EXPECT_EQ(nullptr, b.GetAnimation(0));
        b.Advance(&scene, 1);  // the gone animation is only dropped
        EXPECT_EQ(0u, b.GetAnimationCount());
    }
    deleted = false;
    auto* owned = new ScheduledTimer(9, &deleted);
    {
        Space a, b;
        ASSERT_TRUE(a.AddAnimation(owned));
        ASSERT_TRUE(b.AddAnimation(owned));
        ASSERT_TRUE(a.AddAnimation(owned));
    }  // b goes first and deletes it; a then finds its entries empty
    EXPECT_TRUE(deleted);
}

// A space may be listed once and have one parent, and none of its ancestors may become its child.
// The recursive passes rely on this: with a loop in the lists they would not come to an end.
TEST(SceneSpace, TheListsStayATree) {
    Space root, child, grandchild, other;
    ASSERT_TRUE(root.AddChildSpace(&child));
    ASSERT_TRUE(child.AddChildSpace(&grandchild));
    EXPECT_FALSE(root.AddChildSpace(&root));
    EXPECT_FALSE(grandchild.AddChildSpace(&root));
    EXPECT_FALSE(grandchild.AddChildSpace(&child));
    EXPECT_FALSE(other.AddChildSpace(&child));  // belongs to root
    EXPECT_FALSE(root.AddChildSpace(&child));   // listed once only
    EXPECT_EQ(1u, root.GetChildCount());
    EXPECT_FALSE(root.AddChildSpace(nullptr));
    EXPECT_EQ(&root, child.GetParentSpace());

    // Emptying the lists frees the children for another parent.
    root.RemoveAllChildren();
    EXPECT_EQ(nullptr, child.GetParentSpace());
    EXPECT_TRUE(other.AddChildSpace(&child));

    // A chain is refused where it would grow past the depth limit, from
    // above or below.
    std::vector<std::unique_ptr<Space>> chain;
    // Builds a chain of exactly kMaxDepth spaces from the top down. Each link must still be
    // accepted, so the limit itself is allowed.
    for (u32 i = 0; i < Space::kMaxDepth; ++i) {
        chain.push_back(std::make_unique<Space>());
        if (i > 0) {
            ASSERT_TRUE(chain[i - 1]->AddChildSpace(chain[i].get()));
        }
    }
    Space extra, top;
    // Below the last space there is no room left. Above the first, the new parent is shallow, but
    // the subtree it would take on is already at full depth, so the check must measure both sides.
    // One level up from the end, the new space becomes a second leaf at the allowed depth.
    EXPECT_FALSE(chain.back()->AddChildSpace(&extra));
    EXPECT_FALSE(top.AddChildSpace(chain.front().get()));
    EXPECT_TRUE(chain[Space::kMaxDepth - 2]->AddChildSpace(&extra));

    // A destroyed child leaves a null entry that the passes skip.
    {
        auto* gone = new Space;
        ASSERT_TRUE(top.AddChildSpace(gone));
        delete gone;
    }
    // The entry stays and keeps its place in the count, so callers of GetChild must be ready for
    // null even below GetChildCount.
    EXPECT_EQ(1u, top.GetChildCount());
    EXPECT_EQ(nullptr, top.GetChild(0));
    S3DScene scene;
    SceneContext rc;
    top.Render(&scene, &rc, 0, 0, 0, 0);
    top.Advance(&scene, 1);
    EXPECT_EQ(1u, rc.stack.size());
}

// ---- stored form ----

using SceneSpaceBytes = std::vector<u8>;
using nbx_test::StreamWriter;

// Holds a space with the objects that its stored names may resolve to. The stored form names other
// objects instead of containing them, so reading needs a mapper that knows those names.
class SceneSpaceStream : public ::testing::Test {
protected:
    // Two entries are there to be turned down: "plain" is no space, item or animation, and "self"
    // is the space that does the reading.
    void SetUp() override {
        animation.autoDelete = false;  // not the space's to delete
        for (auto [name, object] :
             std::initializer_list<std::pair<const char16_t*, SSystem::SObject*>>{
                 {u"child", &child},
                 {u"item", &item},
                 {u"anim", &animation},
                 {u"shader", &shader},
                 {u"root", &root},
                 {u"self", &space},
                 {u"plain", &plain}})
            ASSERT_TRUE(mapper.AddObject(name, object));
    }

    // Puts the mapper in scope for the length of one read and hands back the reader's answer, 0
    // for success and 1 for failure. Calls in one test read into the same space again.
    int Read(const SceneSpaceBytes& bytes) {
        nbx_test::MemoryFile file(bytes);
        ZGLObjectSavingMapperScope scope(&mapper);
        return space.ReadObject(&file);
    }

    // Members are destroyed in reverse order, so the mapper goes last and the objects listed in
    // the space go before it. The space must cope with entries that died earlier.
    ZGLObjectSavingMapper mapper;
    Space space, child, root;
    Item item;
    S3DScene::Animation animation;
    S3DCustomShader shader;
    ZGLObject plain;
};

// Names that resolve to nothing or to an object of the wrong class are left out without failing
// the read: of three child names one stays, of two items one and of two animations one.
TEST_F(SceneSpaceStream, ReadsTheListsShaderAndValuesThatTheWriterWrites) {
    const SceneSpaceBytes bytes = StreamWriter()
                                      .Word(0x803)
                                      .Word(0x5)
                                      .Word(0xABCD)
                                      .Names({u"child", u"plain", u"missing"})
                                      .Names({u"item", u"child"})
                                      .Names({u"anim", u"item"})
                                      .Name(u"shader")
                                      .Word(3)
                                      .Name(u"inline")
                                      .Word(4)
                                      .Word(4)
                                      .Data(64, 0x11)
                                      .Name(u"heap")
                                      .Word(6)
                                      .Word(10)
                                      .Data(360, 0x22)
                                      .Name(u"inline")  // the later value replaces
                                      .Word(7)
                                      .Word(1)
                                      .Data(64, 0x33)
                                      .bytes;
    // The counts in the stream size the data that follows: 4 values of type 4 take 64 bytes, 10 of
    // type 6 take 360 and 1 of type 7 takes 64. A wrong size per type would put the reader out of
    // step for all later entries.
    ASSERT_EQ(0, Read(bytes));
    EXPECT_EQ(0x803u, space.nodeFlags);
    EXPECT_EQ(0x5u, space.layerMask);
    EXPECT_EQ(0xABCDu, space.reserved);
    ASSERT_EQ(1u, space.GetChildCount());
    EXPECT_EQ(&child, space.GetChild(0));
    EXPECT_EQ(&space, child.GetParentSpace());
    ASSERT_EQ(1u, space.GetItemCount());
    EXPECT_EQ(&space, item.GetParentSpace());
    ASSERT_EQ(1u, space.GetAnimationCount());
    EXPECT_EQ(&shader, space.GetCustomShader());
    const auto& tags = space.GetTaggedData();
    ASSERT_EQ(2u, tags.GetLength());
    const S3DTaggedValue* heap = tags.GetAs(u"heap");
    ASSERT_NE(nullptr, heap);
    // 360 bytes go to the heap, while the 64 bytes checked below still fit inside the value
    // itself. Reading the last byte, at 359, shows that the whole length was copied.
    EXPECT_TRUE(heap->IsOnHeap());
    EXPECT_EQ(360u, heap->GetBytes());
    EXPECT_EQ(0x22, static_cast<const u8*>(heap->GetValues())[359]);
    const S3DTaggedValue* inlined = tags.GetAs(u"inline");
    ASSERT_NE(nullptr, inlined);
    EXPECT_FALSE(inlined->IsOnHeap());
    EXPECT_EQ(7u, inlined->GetType());

    // Written again through the same mapper, the bytes come out the same
    // but for the names nobody resolves and the replaced value.
    nbx_test::MemoryFile out;
    {
        ZGLObjectSavingMapperScope scope(&mapper);
        ASSERT_EQ(0, space.WriteObject(&out));
    }
    // The values come out ordered by name, with "heap" ahead of "inline" although it was read
    // second, and their count drops from 3 to 2.
    const SceneSpaceBytes expected = StreamWriter()
                                         .Word(0x803)
                                         .Word(0x5)
                                         .Word(0xABCD)
                                         .Names({u"child"})
                                         .Names({u"item"})
                                         .Names({u"anim"})
                                         .Name(u"shader")
                                         .Word(2)
                                         .Name(u"heap")
                                         .Word(6)
                                         .Word(10)
                                         .Data(360, 0x22)
                                         .Name(u"inline")
                                         .Word(7)
                                         .Word(1)
                                         .Data(64, 0x33)
                                         .bytes;
    EXPECT_EQ(expected, out.Bytes());
}

// The mapper is checked before the stream is touched: the position stays at 0 and nothing is
// written. Names could not be turned into objects, or objects into names, without it.
TEST_F(SceneSpaceStream, WithoutAMapperNothingIsReadOrWritten) {
    nbx_test::MemoryFile file(StreamWriter().Word(1).Word(2).Word(3).bytes);
    EXPECT_EQ(1, space.ReadObject(&file));
    EXPECT_EQ(0u, file.Position());
    EXPECT_EQ(1u, space.nodeFlags);
    nbx_test::MemoryFile out;
    EXPECT_EQ(1, space.WriteObject(&out));
    EXPECT_TRUE(out.Bytes().empty());
}

// The space already hangs below root, so taking root as a child would close a loop, as would
// taking itself. Both are dropped while the read succeeds, and the link to the existing parent
// survives.
TEST_F(SceneSpaceStream, SpacesThatWouldCloseALoopAreLeftOut) {
    ASSERT_TRUE(root.AddChildSpace(&space));
    const SceneSpaceBytes bytes = StreamWriter()
                                      .Word(1)
                                      .Word(0)
                                      .Word(0)
                                      .Names({u"self", u"root", u"child"})
                                      .Names({})
                                      .Names({})
                                      .Name(u"")
                                      .Word(0)
                                      .bytes;
    ASSERT_EQ(0, Read(bytes));
    ASSERT_EQ(1u, space.GetChildCount());
    EXPECT_EQ(&child, space.GetChild(0));
    EXPECT_EQ(&root, space.GetParentSpace());
}

// Counts come from the stream and cannot be relied on, so a failed read has to be reported as 1
// whichever field is cut short or too large.
TEST_F(SceneSpaceStream, BadValuesAndShortStreamsFail) {
    // A valid start with three empty lists, shared by the cases that go wrong in the tagged
    // values. Each case copies it before adding its own ending.
    const StreamWriter head =
        StreamWriter().Word(1).Word(0).Word(0).Names({}).Names({}).Names({}).Name(u"");
    struct Case {
        const char* what;
        SceneSpaceBytes bytes;
    };
    std::vector<Case> cases = {
        {"type without a size",
         StreamWriter(head).Word(1).Name(u"x").Word(9).Word(1).Data(4, 0).bytes},
        // A count far past the data neither allocates it nor succeeds.
        {"count past the data",
         StreamWriter(head).Word(1).Name(u"x").Word(7).Word(0xFFFFFFFF).Data(100, 0).bytes},
        {"more entries than data", StreamWriter(head).Word(0xFFFFFFFF).bytes},
        {"more names than data", StreamWriter().Word(1).Word(0).Word(0).Word(0x7FFFFFFF).bytes},
    };
    // Every cut of a good stream fails too.
    const SceneSpaceBytes good = StreamWriter()
                                     .Word(1)
                                     .Word(0)
                                     .Word(0)
                                     .Names({u"child"})
                                     .Names({u"item"})
                                     .Names({u"anim"})
                                     .Name(u"shader")
                                     .Word(1)
                                     .Name(u"v")
                                     .Word(3)
                                     .Word(2)
                                     .Data(24, 1)
                                     .bytes;
    // Starts with the empty stream and stops one byte short of the whole, so each boundary between
    // fields and each place inside a field is tried.
    for (size_t cut = 0; cut < good.size(); ++cut)
        cases.push_back({"cut", SceneSpaceBytes(good.begin(), good.begin() + cut)});
    for (const Case& c : cases)
        EXPECT_EQ(1, Read(c.bytes)) << c.what << " " << c.bytes.size();
    // Read last, into the space that all the failed reads went through before, so a failure must
    // leave it in a state from which a good stream still loads.
    EXPECT_EQ(0, Read(good));
}

// No values at all, a null pointer with a count of 0, is a valid setting. The write budget then
// cuts the stream short, and the writer has to pass that failure on instead of reporting a partial
// record as stored.
TEST_F(SceneSpaceStream, AShortWriteFailsTheWriter) {
    ASSERT_TRUE(space.SetTaggedData(u"v", 0, nullptr, 0));
    nbx_test::MemoryFile out;
    ZGLObjectSavingMapperScope scope(&mapper);
    out.SetWriteBudget(10);
    EXPECT_EQ(1, space.WriteObject(&out));
}

// The classes have to be registered first, since both making by name and loading a record go from
// a class name to an object. The caller owns what comes back and deletes it.
TEST(SceneClasses, SpacesAndItemsAreMadeByNameAndLoadedFromObjectRecords) {
    ASSERT_EQ(0, zglRegisterSceneClasses());
    for (const char16_t* name : {u"ZerovaGL::S3DScene::Space", u"ZerovaGL::S3DScene::Item"}) {
        SSystem::SObject* object = ZGLObject::CreateObjectByName(name);
        ASSERT_NE(nullptr, object);
        const std::string made(object->GetClassName());
        EXPECT_EQ(std::u16string(name), std::u16string(made.begin(), made.end()));
        delete object;
    }
    // A space saved in an object record comes back with its words.
    ZGLObjectSavingMapper mapper;
    // Spaces refuse to read or write without a mapper in scope, even when their lists are empty,
    // so the scope covers both the save and the load.
    ZGLObjectSavingMapperScope scope(&mapper);
    Space space;
    space.nodeFlags = 3;
    space.layerMask = 0x80000000u;
    nbx_test::MemoryFile file;
    ASSERT_EQ(0, ZGLObject::SaveObject(&space, &file));
    // Saving leaves the position behind the record, so it has to go back to the start before
    // loading.
    file.SetPosition(0);
    ZGLObject* loaded = ZGLObject::LoadObject(&file);
    auto* back = SSystem::DynamicCast<Space>(loaded);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(3u, back->nodeFlags);
    EXPECT_EQ(0x80000000u, back->layerMask);
    delete loaded;

    Item item;
    item.layer = 9;
    // Bits beyond the low ones are set on purpose, so a stored form that kept only a byte of the
    // flags would lose 0x100.
    item.flags = 0x105;
    item.state.position = {1, 2, 3};
    nbx_test::MemoryFile itemFile;
    ASSERT_EQ(0, ZGLObject::SaveObject(&item, &itemFile));
    itemFile.SetPosition(0);
    ZGLObject* loadedItem = ZGLObject::LoadObject(&itemFile);
    auto* itemBack = SSystem::DynamicCast<Item>(loadedItem);
    ASSERT_NE(nullptr, itemBack);
    EXPECT_EQ(9u, itemBack->layer);
    EXPECT_EQ(0x105u, itemBack->flags);
    EXPECT_EQ(2.0, itemBack->state.position.y);
    delete loadedItem;
}

}  // namespace

namespace {

// An animation that notes the parameters it is applied with.
class ParameterLog : public ZerovaGL::S3DScene::Animation {
public:
    // Records and changes nothing, so the target is not dereferenced and may be null, which the
    // Finish checks below use.
    void Apply(ZerovaGL::S3DScene*, ZerovaGL::S3DScene::ItemState* target, double t) override {
        parameters.push_back(t);
        targets.push_back(target);
    }
    std::vector<double> parameters;
    std::vector<ZerovaGL::S3DScene::ItemState*> targets;
};

TEST(SceneAnimation, TheClockTurnsElapsedTimeIntoCurveParameters) {
    struct Case {
        const char* what;
        // Mode 0 runs forward and mode 1 goes there and back within one duration. A loop count of
        // 0xFFFFFFFF does not run out.
        u32 duration, mode, loops;
        std::vector<u32> segments;
        std::vector<u32> steps;
        std::vector<double> parameters;
        bool finished;
        u32 timeAfter;
    };
    // Forward steps of 400 reach 1200, past the end, so 1.0 is applied and 200 is left over. The
    // round trip meets 0.5 three times: at 250 going up, at 750 coming down and, after wrapping
    // from 1250, at 250 in its second loop. The endless 2500 wraps twice to 500. Segments share
    // the parameter equally, so 50 of 100 gives 0.25, and time 250, which is 150 of 300 in the
    // second, gives 0.75.
    const std::vector<Case> cases = {
        {"forward", 1000, 0, 1, {}, {400, 400, 400}, {0.4, 0.8, 1.0}, true, 200},
        {"round trip", 1000, 1, 2, {}, {250, 500, 500}, {0.5, 0.5, 0.5}, false, 250},
        {"round trip middle", 1000, 1, 1, {}, {500}, {1.0}, false, 500},
        {"endless", 1000, 0, 0xFFFFFFFF, {}, {2500}, {0.5}, false, 500},
        {"segments", 400, 0, 1, {100, 300}, {50, 200}, {0.25, 0.75}, false, 250},
        {"no duration", 0, 1, 1, {}, {10}, {0.0}, true, 0},
    };
    for (const Case& c : cases) {
        ZerovaGL::S3DScene scene;
        Space space;
        ParameterLog animation;
        animation.duration = c.duration;
        animation.mode = c.mode;
        animation.loopCount = c.loops;
        animation.segmentDurations = c.segments;
        bool finished = false;
        // Only the answer of the last step is kept, while the parameters of all steps are
        // collected. A duration of 0 must finish at the first step without dividing by it.
        for (u32 step : c.steps)
            finished = animation.Advance(&scene, &space, step);
        EXPECT_EQ(c.finished, finished) << c.what;
        EXPECT_EQ(c.timeAfter, animation.time) << c.what;
        // Stops the test on a differing count, because the loop below indexes both lists by the
        // expected length.
        ASSERT_EQ(c.parameters.size(), animation.parameters.size()) << c.what;
        for (size_t i = 0; i < c.parameters.size(); ++i)
            EXPECT_DOUBLE_EQ(c.parameters[i], animation.parameters[i]) << c.what << " " << i;
        // Without a target of its own the animation changes the space.
        EXPECT_EQ(&space.state, animation.targets.back()) << c.what;
    }
    // Finishing applies the end: 1 forward, 0 in a round trip.
    ParameterLog forward, roundTrip;
    roundTrip.mode = 1;
    ZerovaGL::S3DScene::ItemState own;
    // An animation with a target of its own changes that one. The round trip has none and Finish
    // gets no space here, so null reaches Apply, which this recorder accepts.
    forward.target = &own;
    EXPECT_TRUE(forward.Finish(nullptr, nullptr));
    EXPECT_TRUE(roundTrip.Finish(nullptr, nullptr));
    EXPECT_EQ(1.0, forward.parameters.back());
    EXPECT_EQ(&own, forward.targets.back());
    EXPECT_EQ(0.0, roundTrip.parameters.back());
    EXPECT_EQ(nullptr, roundTrip.targets.back());
}

}  // namespace
}  // namespace scene_space_test
