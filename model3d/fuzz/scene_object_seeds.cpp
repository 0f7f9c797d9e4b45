// Writes the seeds of scene_object_fuzz (model3d/fuzz/seeds/
// scene_object_fuzz): a record of each item kind and each animation kind,
// with targets, curves and arrays, named through the fuzz target's mapper
// ("m" a model, "p" a picture, "i" an item).
#include <memory>

#include "graphics/object/saving_mapper.h"
#include "graphics/object/smart_image.h"
#include "model3d/model/model_buffer.h"
#include "model3d/scene/scene_bezier.h"
#include "model3d/scene/scene_billboard.h"
#include "model3d/scene/scene_light.h"
#include "model3d/scene/scene_model_item.h"
#include "runtime/memory/smart_buffer.h"
#include "testing/seed_folder.h"

namespace {

using namespace ZerovaGL;

// Saves the objects one after another into one buffer and returns its bytes, or an empty vector
// when a save or the read back fails. The objects must come from new: each is deleted once its
// record has been written, so callers must not use the pointers afterwards.
std::vector<u8> Records(std::initializer_list<ZGLObject*> objects) {
    SSystem::SSmartBuffer buffer;
    for (ZGLObject* object : objects) {
        std::unique_ptr<ZGLObject> owned(object);
        if (ZGLObject::SaveObject(owned.get(), &buffer) != 0)
            return {};
    }
    std::vector<u8> bytes(static_cast<size_t>(buffer.GetLength()));
    // The position is still behind the last record; the read below has to begin at the first.
    NBX_IGNORE_STATUS(buffer.Seek(0, SSystem::kSeekBegin), "a memory file rewinds to 0 always");
    if (!bytes.empty() && buffer.Read(bytes.data(), static_cast<u32>(bytes.size())) != bytes.size())
        return {};
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    nbx_test::SeedFolder seeds(argc, argv);
    if (seeds.Usage())
        return seeds.Status();
    // These three live on the stack and serve only as targets for references. They must not be
    // passed to Records, which would delete them.
    S3DModelBuffer model;
    ZGLSmartImage picture;
    S3DScene::Item named;
    ZGLObjectSavingMapper mapper;
    if (!mapper.AddObject(u"m", &model) || !mapper.AddObject(u"p", &picture) ||
        !mapper.AddObject(u"i", &named))
        return 1;
    // Must be open during every Records call below, since the references to the three targets are
    // saved as their mapper names.
    ZGLObjectSavingMapperScope scope(&mapper);

    auto* modelItem = new S3DScene::ModelItem;
    modelItem->model = &model;
    modelItem->shapeModel = &model;
    auto* billboard = new S3DScene::BillboardItem;
    billboard->block.image = &picture;
    // Two records, matched by two entries in each of the arrays that follow.
    billboard->records = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    billboard->cells = {0, 1};
    billboard->alphas = {255, 128};
    billboard->scales = {0x3F800000u, 0x40000000u};
    auto* light = new S3DScene::Light;
    light->entry[0] = 4;
    seeds.Write("items",
                Records({new S3DScene::Item, modelItem, billboard, light, new S3DScene::Camera}));

    auto* move = new S3DScene::MoveBezier;
    move->SetTargetItem(&named);
    move->duration = 1000;
    move->loopCount = 3;
    // Two segments, whose 400 and 600 add up to the duration of 1000. Cubic Bezier segments share
    // the point where they meet, so the curve has 3 * 2 + 1 = 7 points, with {3, 3, 3} as the
    // shared one.
    move->segmentDurations = {400, 600};
    move->curve = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}, {6, 6, 6}};
    auto* rotation = new S3DScene::RotationBezier;
    rotation->duration = 500;
    rotation->mode = S3DScene::Animation::kModeRoundTrip;
    // A single segment takes 3 * 1 + 1 = 4 points, and no segment durations are given.
    rotation->curve.assign(4, S3DQuaternion{1, 0, 0, 0});
    auto* angle = new S3DScene::AngleBezier;
    angle->baseMatrix = S3DMatrix::Identity();
    angle->curve.assign(4, S3DBezierPoint3F{0, 45, 90});
    angle->duration = 100;
    seeds.Write("curves", Records({move, rotation, angle}));

    auto* zoom = new S3DScene::ZoomBezier;
    zoom->curve.assign(4, S3DBezierPoint3F{1, 2, 3});
    auto* transparency = new S3DScene::TransparencyBezier;
    transparency->curve = {0, 64, 128, 256};
    transparency->loopCount = S3DScene::Animation::kEndless;
    transparency->duration = 300;
    auto* colour = new S3DScene::ColorBezier;
    // The two curves of one colour animation differ in length here, 4 points against 7, so a
    // reader that used one count for both would be noticed.
    colour->multiplyCurve.assign(4, S3DBezierPoint3F{255, 0, 0});
    colour->addCurve.assign(7, S3DBezierPoint3F{0, 10, 20});
    // The plain Animation adds a record without any curve. That makes four records, as many as the
    // fuzz target loads from one input.
    seeds.Write("more_curves", Records({zoom, transparency, colour, new S3DScene::Animation}));
    return seeds.Status();
}
