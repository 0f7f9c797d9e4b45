// Scene items: the passes and their flags, global placement, the model,
// billboard, light and camera kinds drawn off-screen through the software
// renderer, and their stored forms.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/object/saving_mapper.h"
#include "graphics/object/smart_image.h"
#include "model3d/model/model_buffer.h"
#include "model3d/scene/scene_billboard.h"
#include "model3d/scene/scene_light.h"
#include "model3d/scene/scene_model_item.h"
#include "model3d/scene/scene_registration.h"
#include "model3d/scene/scene_space.h"
#include "model3d/tests/support/object_records.h"
#include "model3d/tests/support/scene_stream_writer.h"
#include "render3d/tests/support/recording_buffer.h"
#include "render3d/tests/support/recording_context.h"
#include "render3d/tests/support/software_scene.h"
#include "testing/memory_file.h"

namespace scene_item_test {
namespace {

using namespace ZerovaGL;
using ZerovaGL::testing::kSceneBackground;
using Item = S3DScene::Item;

constexpr u32 kBlack = 0xFF000000u;

// A render context double that sees everything and notes the calls that
// tell the passes apart.
class Context : public ZerovaGL::testing::RecordingContext {
public:
    // Set to false to make every sphere count as out of sight.
    bool visible = true;
    // The sphere itself is ignored. The note goes into the same list as the inherited
    // transformation calls, so both can be counted from one place.
    bool IsSphereVisible(const S3DVector*, double) override {
        calls.emplace_back("Visible?");
        return visible;
    }
};

// A model that notes its render calls.
class NotedModel : public S3DVertexBuffer {
public:
    std::vector<std::string> renders;
    NBXError RenderBufferTo(S3DRenderBufferInterface* target, u32 low, u32 high, u32 first,
                            i32 end) override {
        // The text holds whether there was a target, then low, high, first and end, so a single
        // string comparison checks all five arguments.
        renders.push_back((target ? "target " : "null ") + std::to_string(low) + " " +
                          std::to_string(high) + " " + std::to_string(first) + " " +
                          std::to_string(end));
        return 0;
    }
};

// A 8 x 8 square at the screen distance, in a model buffer.
void AddSquare(S3DModelBuffer& model, S3DMaterial& material) {
    // Four floats per vertex with w = 1. At this distance one unit covers one pixel, so the
    // square's size and position can be read as pixel coordinates.
    const float d = ZerovaGL::testing::kSceneDistance;
    const float positions[] = {0, 0, d, 1, 8, 0, d, 1, 0, 8, d, 1, 8, 8, d, 1};
    // The triangles share the edge from vertex 1 to vertex 2 and run in the same direction, so
    // both face the same way.
    const u32 corners[] = {0, 1, 2, 1, 3, 2};
    ASSERT_EQ(0, model.AddIndexedTriangleList(&material, 0, 2, 4, positions, nullptr, nullptr,
                                              nullptr, corners));
    // The ASSERTs return from this helper alone; a caller goes on after a failure here.
    ASSERT_EQ(0, model.Flush());
}

// Flag 0x1 enables Render and 0x2 enables RenderShape, independently of each other. Both are
// called in every case, and the flags decide which model gets a call.
TEST(SceneItem, PassesFollowTheFlags) {
    S3DScene scene;
    NotedModel model, shape;
    S3DScene::ModelItem item;
    item.model = &model;
    item.shapeModel = &shape;
    item.passLow = 0x10;
    item.passHigh = 0x20;
    item.renderFirst = 2;
    item.renderEnd = 5;

    struct Case {
        u32 flags;
        size_t renders, shapes;
    } cases[] = {{0x1, 1, 0}, {0x2, 0, 1}, {0x3, 1, 1}, {0x0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        item.flags = c.flags;
        model.renders.clear();
        shape.renders.clear();
        Context rc;
        ZerovaGL::testing::RecordingBuffer buffer;
        item.Render(&scene, &rc, 0x1, 0x2);
        item.RenderShape(&scene, &buffer);
        EXPECT_EQ(c.renders, model.renders.size());
        EXPECT_EQ(c.shapes, shape.renders.size());
        if (c.renders) {
            // The item's pass words are joined with those of the call: 0x10 with 0x1 is 17 and
            // 0x20 with 0x2 is 34. The range 2 to 5 is passed through.
            EXPECT_EQ("target 17 34 2 5", model.renders[0]);
        }
        if (c.shapes) {
            // The shape pass ignores the item's pass words and its range and asks for the whole
            // shape model, from 0 to -1.
            EXPECT_EQ("target 0 0 0 -1", shape.renders[0]);
        }
    }

    // Failing the visibility test draws nothing, but the placement is
    // still pushed and popped.
    item.flags = Item::kRender;
    Context hidden;
    hidden.visible = false;
    model.renders.clear();
    item.Render(&scene, &hidden, 0, 0);
    EXPECT_TRUE(model.renders.empty());
    EXPECT_EQ(1, std::count(hidden.calls.begin(), hidden.calls.end(), "Visible?"));
    // A push without its pop would leave the item's placement in force for whatever is drawn next,
    // so the counts must match even when nothing is drawn.
    EXPECT_EQ(std::count(hidden.calls.begin(), hidden.calls.end(), "PushTransformation"),
              std::count(hidden.calls.begin(), hidden.calls.end(), "PopTransformation"));
}

TEST(SceneItem, ModelItemDrawsItsModelAtItsPlacement) {
    S3DSoftwareRenderer renderer;
    ZerovaGL::testing::SoftwareScene view(renderer, 40, 24);
    S3DMaterial black;
    ZerovaGL::testing::SetShading(black, 0, {0, 0});
    S3DModelBuffer model;
    AddSquare(model, black);

    S3DScene scene;
    S3DScene::Space root;
    // The parent's offset adds to the item's: (4, 2) + (10, 4) puts the square's corner at (14,
    // 6), and with 8 pixels a side it ends at (21, 13).
    root.state.position = {4, 2, 0};
    // All layers are let through, so the item's layer cannot be what hides it.
    root.layerMask = ~0u;
    S3DScene::ModelItem item;
    item.model = &model;
    item.state.position = {10, 4, 0};
    ASSERT_TRUE(root.AddItem(&item));
    root.Render(&scene, &renderer, 0, Item::kDefaultLayer, 0, 0);
    // Finish comes before the pixels are looked at, so that the drawing is complete.
    ASSERT_EQ(0, renderer.Finish());
    EXPECT_EQ(kBlack, view.At(14, 6));
    EXPECT_EQ(kBlack, view.At(21, 13));
    // One pixel outside on the left and one on the right pin down the edges; checking covered
    // pixels alone would accept a larger square.
    EXPECT_EQ(kSceneBackground, view.At(13, 6));
    EXPECT_EQ(kSceneBackground, view.At(22, 13));

    // In scene coordinates plus the scene offset (0x20) the parent space no
    // longer moves it; the global transform still goes through the parent.
    ZerovaGL::testing::SoftwareScene again(renderer, 40, 24);
    // Assigning the flags anew has to keep kRender, or the render pass would skip the item.
    item.flags = Item::kRender | Item::kSceneCoordinatesOffset;
    scene.sceneOrigin = {1, 0, 0};
    scene.sceneOffset = {0, 10, 0};
    root.Render(&scene, &renderer, 0, Item::kDefaultLayer, 0, 0);
    ASSERT_EQ(0, renderer.Finish());
    // The item's (10, 4) plus the origin (1, 0) and the offset (0, 10) gives (11, 14). The old
    // corner at (14, 6) is background again.
    EXPECT_EQ(kBlack, again.At(11, 14));
    EXPECT_EQ(kSceneBackground, again.At(10, 14));
    EXPECT_EQ(kSceneBackground, again.At(14, 6));
    double at[3];
    item.GetGlobalPosition(at);
    // These are still the sums with the parent's position, 4 + 10 and 2 + 4, although the item was
    // just drawn elsewhere.
    EXPECT_EQ(14, at[0]);
    EXPECT_EQ(6, at[1]);
}

TEST(SceneItem, GlobalPositionAndRotationGoThroughTheParent) {
    S3DScene::Space root;
    // With column vectors a local (x, y) becomes (1 - 2y, 2 + 2x), which is what the setter has to
    // solve backwards.
    root.state.matrix = {{{0, -2, 0}, {2, 0, 0}, {0, 0, 2}}};  // turn and double
    root.state.position = {1, 2, 3};
    Item item;
    ASSERT_TRUE(root.AddItem(&item));

    const double target[3] = {5, 4, 3};
    // The setter stores a local position, so the round trip passes through the parent's inverse
    // and then the parent itself; hence the small tolerance instead of an exact match.
    item.SetGlobalPosition(target);
    double at[3];
    item.GetGlobalPosition(at);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(target[i], at[i], 1e-12);
    EXPECT_NEAR(1, item.state.position.x, 1e-12);   // (4 - 2) / 2
    EXPECT_NEAR(-2, item.state.position.y, 1e-12);  // -(5 - 1) / 2

    // A quarter turn about z in scene coordinates.
    const float h = 0.70710678f;
    // The components are w, x, y, z. The parent already makes this same quarter turn, so what is
    // left for the item has no turn in it.
    item.SetGlobalRotation({h, 0, 0, h});
    S3DQuaternionF q;
    item.GetGlobalRotation(q);
    EXPECT_NEAR(h, q.w, 1e-6);
    EXPECT_NEAR(h, q.z, 1e-6);
    EXPECT_NEAR(0, item.state.matrix.m[0][1], 1e-6);  // the parent's turn taken back

    // Without a parent, or placed in scene coordinates, the state is set
    // directly; the quaternion is not normalised.
    Item loose;
    // The length enters squared, so w = 2 gives 4 on the diagonal.
    loose.SetGlobalRotation({2, 0, 0, 0});
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(r == c ? 4.0 : 0.0, loose.state.matrix.m[r][c]);
    // The item still has its parent, but with this flag the position is taken as given: x is 5,
    // not the 1 found above.
    item.flags |= Item::kSceneCoordinates;
    item.SetGlobalPosition(target);
    EXPECT_EQ(5, item.state.position.x);

    // A flattened parent cannot be undone: the state stays as it was.
    item.flags = Item::kRender;
    // The zero row makes the parent's matrix impossible to invert. The flags were reset just
    // before, because in scene coordinates the parent would not be consulted.
    root.state.matrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}};
    const S3DScene::ItemState before = item.state;
    item.SetGlobalPosition(target);
    item.SetGlobalRotation({1, 0, 0, 0});
    // A comparison of bytes, so even a rounding difference from writing the matrix back would
    // show.
    EXPECT_EQ(0, std::memcmp(&before.matrix, &item.state.matrix, sizeof before.matrix));
    EXPECT_EQ(before.position.x, item.state.position.x);
}

// An image of one colour.
void Paint(ZGLSmartImage& image, i32 w, i32 h, u32 colour) {
    // 32 bits per pixel, which is why the loop below steps and copies 4 bytes at a time.
    ASSERT_EQ(0, image.CreateImage(w, h, formatARGB, 32, 0, 1, 0));
    ZGLImageBufferInfo info;
    u8* p = image.LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
    ASSERT_NE(nullptr, p);
    // Rows are reached through pitchLine, the distance between lines in bytes, which need not be 4
    // * w.
    for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < w; ++x)
            std::memcpy(p + y * info.pitchLine + 4 * x, &colour, 4);
    // The lock is released with the same mode it was taken with, before the image is drawn from.
    ASSERT_EQ(0, image.UnlockBuffer(ZGLImageObject::lockWrite));
}

// The picture's green as the renderer's texture path gives it back (its
// colour multiply may lose the lowest bit).
bool IsGreen(u32 pixel) {
    // Alpha must be full and red and blue zero, while green may be anything from 0xF0 up. So
    // 0xFF00FE00 still passes and an opaque black pixel does not.
    return (pixel & 0xFFFF00FFu) == 0xFF000000u && ((pixel >> 8) & 0xFF) >= 0xF0;
}

// The item points at the picture beside it, so this has to stay in place: a copy's item would
// still refer to the picture of the original.
struct Billboards {
    ZGLSmartImage picture;
    S3DScene::BillboardItem item;
    Billboards() {
        Paint(picture, 4, 4, 0xFF00FF00u);
        item.block.image = &picture;
        const float d = ZerovaGL::testing::kSceneDistance;
        // Without an anchor a record gives the top left corner, so the 4 x 4 picture covers pixels
        // 4 to 7 for the first and 20 to 23 by 10 to 13 for the second.
        item.records = {{4, 4, d, 0}, {20, 10, d, 0}};
        // One cell for each record; with fewer, nothing is drawn.
        item.cells = {0, 0};
    }
};

TEST(SceneItem, BillboardsDrawFacingTheCamera) {
    Billboards b;
    S3DScene scene;
    S3DSoftwareRenderer renderer;
    {
        ZerovaGL::testing::SoftwareScene view(renderer, 32, 24);
        b.item.Render(&scene, &renderer, 0, 0);
        ASSERT_EQ(0, renderer.Finish());
        EXPECT_TRUE(IsGreen(view.At(5, 5)));
        EXPECT_TRUE(IsGreen(view.At(22, 12)));
        EXPECT_FALSE(IsGreen(view.At(3, 5)));
        EXPECT_EQ(kSceneBackground, view.At(9, 5));
    }
    struct Case {
        const char* what;
        // The exclusion mask is compared with the low pass word alone. A shared bit there hides
        // the item, while the same bit in the high word has no effect.
        u32 mask, passLow, passHigh;
        // The two lists are treated differently when they are shorter than the 2 records: missing
        // cells stop all drawing, whereas a short alpha list is ignored as a whole.
        size_t cells, alphas;
        bool flatten;
        bool drawn;
    } cases[] = {
        {"mask meets the low pass word", 0x4, 0x4, 0, 2, 0, false, false},
        {"mask meets only the high half", 0x4, 0, 0x4, 2, 0, false, true},
        {"cells shorter than the records", 0, 0, 0, 1, 0, false, false},
        {"short alphas are left out", 0, 0, 0, 2, 1, false, true},
        {"flattened placement", 0, 0, 0, 2, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZerovaGL::testing::SoftwareScene view(renderer, 32, 24);
        // The item is shared by all cases, so mask, cells, alphas and matrix are each set anew;
        // otherwise one case would leak into the next.
        b.item.excludeMask = c.mask;
        b.item.cells.assign(c.cells, 0);
        b.item.alphas.assign(c.alphas, 0);  // alpha 0 would hide them
        // The all-zero matrix squeezes the placement to a point and cannot be inverted, and such
        // an item draws nothing.
        b.item.state.matrix = c.flatten ? S3DMatrix{} : S3DMatrix::Identity();
        b.item.Render(&scene, &renderer, c.passLow, c.passHigh);
        ASSERT_EQ(0, renderer.Finish());
        EXPECT_EQ(c.drawn, IsGreen(view.At(5, 5)));
        if (!c.drawn) {
            EXPECT_EQ(kSceneBackground, view.At(5, 5));
        }
    }
}

// ---- stored forms ----

class SceneItemStream : public ::testing::Test {
protected:
    // "item" names an object that is neither a model nor a picture, for trying a reference to the
    // wrong class.
    void SetUp() override {
        ASSERT_EQ(0, zglRegisterSceneClasses());
        ASSERT_TRUE(mapper.AddObject(u"model", &model));
        ASSERT_TRUE(mapper.AddObject(u"picture", &b.picture));
        ASSERT_TRUE(mapper.AddObject(u"item", &plain));
    }
    std::vector<u8> Save(ZGLObject* object, bool withMapper = true) {
        return nbx_test::SaveRecord(object, withMapper ? &mapper : nullptr, result);
    }
    template <class T>
    std::unique_ptr<T> Load(const std::vector<u8>& bytes) {
        return nbx_test::LoadRecord<T>(bytes, &mapper);
    }

    ZGLObjectSavingMapper mapper;
    S3DModelBuffer model;
    Billboards b;
    Item plain;
    int result = -1;
};

TEST_F(SceneItemStream, ModelItemsNameTheirModels) {
    S3DScene::ModelItem item;
    item.model = &model;
    item.shapeModel = nullptr;
    item.layer = 3;
    // Pass words belong to the running scene and come back as 0, while the layer is kept.
    item.passLow = 9;  // not stored
    auto back = Load<S3DScene::ModelItem>(Save(&item));
    ASSERT_EQ(0, result);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(&model, back->model);
    EXPECT_EQ(nullptr, back->shapeModel);
    EXPECT_EQ(3u, back->layer);
    EXPECT_EQ(0u, back->passLow);

    // A name of another class reads as none; no mapper, nothing at all.
    const std::vector<u8> data =
        nbx_test::StreamWriter().Data(112, 0).Word(6).Word(1).Name(u"item").Name(u"model").bytes;
    nbx_test::MemoryFile in(data);
    ZGLObjectSavingMapperScope scope(&mapper);
    S3DScene::ModelItem read;
    // The wrong class costs just that one reference: the read succeeds and the second name is
    // still resolved.
    EXPECT_EQ(0, read.ReadObject(&in));
    EXPECT_EQ(nullptr, read.model);
    EXPECT_EQ(&model, read.shapeModel);
    // The inner scope hides the mapper set above. The write then fails before its first byte, so
    // the file stays empty.
    ZGLObjectSavingMapperScope none(nullptr);
    nbx_test::MemoryFile out;
    EXPECT_EQ(1, item.WriteObject(&out));
    EXPECT_TRUE(out.Bytes().empty());
}

TEST_F(SceneItemStream, BillboardsKeepBlockMaskAndArrays) {
    b.item.block.anchorX = 2;
    b.item.block.angle = 30;
    b.item.excludeMask = 0x4;
    // One alpha and three scales for two records: the arrays are stored with counts of their own
    // and are not fitted to the records.
    b.item.alphas = {7};
    b.item.scales = {1, 2, 3};
    const std::vector<u8> bytes = Save(&b.item);
    ASSERT_EQ(0, result);
    auto back = Load<S3DScene::BillboardItem>(bytes);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(&b.picture, back->block.image);
    EXPECT_EQ(2, back->block.anchorX);
    EXPECT_EQ(1, back->block.scaleY);
    EXPECT_EQ(30, back->block.angle);
    EXPECT_EQ(0x4u, back->excludeMask);
    EXPECT_EQ(b.item.records, back->records);
    EXPECT_EQ(b.item.cells, back->cells);
    EXPECT_EQ(b.item.alphas, back->alphas);
    EXPECT_EQ(b.item.scales, back->scales);

    // The block's first word stands for the image and is never used.
    const std::vector<u8> data = nbx_test::StreamWriter()
                                     .Data(112, 0)
                                     .Word(6)
                                     .Word(1)
                                     .Name(u"picture")
                                     .Word(0xDEADBEEF)
                                     .Data(24, 0)
                                     .Word(0)
                                     .Word(1)
                                     .Data(16, 0)
                                     .Word(0)
                                     .Word(0)
                                     .Word(0)
                                     .bytes;
    S3DScene::BillboardItem read;
    {
        nbx_test::MemoryFile in(data);
        ZGLObjectSavingMapperScope scope(&mapper);
        EXPECT_EQ(0, read.ReadObject(&in));
    }
    // The image comes from the name, so the arbitrary first word of the block leaves no trace.
    EXPECT_EQ(&b.picture, read.block.image);
    EXPECT_EQ(1u, read.records.size());
    EXPECT_TRUE(read.cells.empty());

    // Counts beyond the stream fail without holding what is not there.
    for (size_t cut : {data.size() - 4, data.size() - 20, size_t{150}}) {
        std::vector<u8> shorter(data.begin(), data.begin() + static_cast<long>(cut));
        nbx_test::MemoryFile in(shorter);
        ZGLObjectSavingMapperScope scope(&mapper);
        EXPECT_EQ(1, read.ReadObject(&in)) << cut;
        // `read` held one record from the successful read above, so a failed read also has to drop
        // what was there before, even when the records themselves were complete.
        EXPECT_TRUE(read.records.empty());
    }
    std::vector<u8> huge = data;
    // The name takes 4 bytes of length and 7 characters of 2 bytes each, so the count starts at
    // byte 170.
    const size_t recordCount = 112 + 8 + 4 + 14 + 28 + 4;  // item, name, block, mask
    huge[recordCount] = 0xFF;
    // With the lowest byte set above, the little-endian count changes from 1 to 0x7F0000FF, far
    // more records than the stream can hold.
    huge[recordCount + 3] = 0x7F;
    nbx_test::MemoryFile in(huge);
    ZGLObjectSavingMapperScope scope(&mapper);
    EXPECT_EQ(1, read.ReadObject(&in));
}

TEST_F(SceneItemStream, LightsAndCamerasReportShortBlocks) {
    S3DScene::Light light;
    EXPECT_EQ(1u, light.layer);
    EXPECT_EQ(0, light.GetKind());
    float fourth;
    // The entry is kept as raw bytes, so the fourth float, at byte 12, is copied out instead of
    // being read through a cast pointer.
    std::memcpy(&fourth, light.entry.data() + 12, 4);
    EXPECT_EQ(1.0f, fourth);
    float shadow[10];
    std::memcpy(shadow, light.shadow.data(), 40);
    EXPECT_EQ(0.0f, shadow[2]);
    EXPECT_EQ(0.5f, shadow[4]);
    EXPECT_EQ(3.0f, shadow[9]);
    // GetKind is taken from the entry, so changing its first element is enough to change the kind
    // from 0 to 4.
    light.entry[0] = 4;
    light.shadow[0] = 77;
    // Lights and cameras refer to no other object by name, so they can be saved without a mapper.
    const std::vector<u8> lightBytes = Save(&light, false);
    ASSERT_EQ(0, result);
    auto backLight = Load<S3DScene::Light>(lightBytes);
    ASSERT_NE(nullptr, backLight);
    EXPECT_EQ(4, backLight->GetKind());
    EXPECT_EQ(77u, backLight->shadow[0]);

    S3DScene::Camera camera;
    EXPECT_EQ(0u, camera.layer);
    EXPECT_EQ(-1, camera.up[1]);
    camera.direction[0] = 0.5;
    const std::vector<u8> cameraBytes = Save(&camera, false);
    ASSERT_EQ(0, result);
    auto backCamera = Load<S3DScene::Camera>(cameraBytes);
    ASSERT_NE(nullptr, backCamera);
    EXPECT_EQ(0.5, backCamera->direction[0]);
    // Only the x component was changed; z keeps its starting value of 1 through the record.
    EXPECT_EQ(1, backCamera->direction[2]);

    // The item part alone: both blocks short.
    const std::vector<u8> itemOnly = nbx_test::StreamWriter().Data(112, 0).Word(6).Word(1).bytes;
    // Both objects still hold the values set above, so the check after the loop can tell whether a
    // failed read overwrote the light's entry.
    for (Item* kind : std::initializer_list<Item*>{&light, &camera}) {
        nbx_test::MemoryFile in(itemOnly);
        EXPECT_EQ(1, kind->ReadObject(&in)) << kind->GetClassName();
    }
    EXPECT_EQ(4, light.GetKind());  // a short block is not taken
}

TEST_F(SceneItemStream, ItemKindsAreMadeByNameAndKnowTheirBases) {
    for (const char16_t* name : {u"ZerovaGL::S3DScene::Item", u"ZerovaGL::S3DScene::ModelItem",
                                 u"ZerovaGL::S3DScene::BillboardItem", u"ZerovaGL::S3DScene::Light",
                                 u"ZerovaGL::S3DScene::Camera"}) {
        std::unique_ptr<SSystem::SObject> object(ZGLObject::CreateObjectByName(name));
        ASSERT_NE(nullptr, object);
        const std::string made(object->GetClassName());
        EXPECT_EQ(std::u16string(name), std::u16string(made.begin(), made.end()));
        EXPECT_NE(nullptr, SSystem::DynamicCast<Item>(object.get()));
        // Every kind can also be used as a physics object, but none of them is a Space.
        EXPECT_NE(nullptr, SSystem::DynamicCast<S3DPhysicsScene::Object>(object.get()));
        EXPECT_EQ(nullptr, SSystem::DynamicCast<S3DScene::Space>(object.get()));
    }
}

}  // namespace
}  // namespace scene_item_test
