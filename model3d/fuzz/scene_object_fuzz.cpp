// Reads arbitrary bytes as object records of the scene classes (items of
// every kind, animations of every kind, the pose animators' names among
// them), with a saving mapper that names a model, a picture, an item and a
// space. Each object read is advanced, placed, rendered and shaped with
// every pushed transformation popped, then written and read back: the copy
// loads and keeps the same curves and arrays.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "graphics/object/saving_mapper.h"
#include "graphics/object/smart_image.h"
#include "model3d/model/model_buffer.h"
#include "model3d/scene/scene_bezier.h"
#include "model3d/scene/scene_billboard.h"
#include "model3d/scene/scene_light.h"
#include "model3d/scene/scene_model_item.h"
#include "model3d/scene/scene_registration.h"
#include "model3d/scene/scene_space.h"
#include "model3d/tests/support/depth_context.h"
#include "render3d/tests/support/recording_buffer.h"
#include "runtime/memory/smart_buffer.h"
#include "runtime/object/object_cast.h"
#include "runtime/tests/support/fuzz_input.h"
#include "testing/fuzz_check.h"

namespace {

using namespace ZerovaGL;

// The same object read again from what it writes.
std::unique_ptr<ZGLObject> RoundTrip(ZGLObject* object) {
    SSystem::SSmartBuffer written;
    nbx_test::Check(ZGLObject::SaveObject(object, &written) == 0);
    // Writing has left the position behind the record, so the load would find nothing without
    // going back to the start.
    NBX_IGNORE_STATUS(written.Seek(0, SSystem::kSeekBegin), "a memory file rewinds to 0");
    // The mapper scope opened by the entry function is still in force here, so a reference written
    // as a name is looked up to the same object. Exercise relies on that when it compares
    // pointers.
    std::unique_ptr<ZGLObject> again(ZGLObject::LoadObject(&written));
    nbx_test::Check(again != nullptr);
    nbx_test::Check(std::string(again->GetClassName()) == object->GetClassName());
    return again;
}

template <class T>
T* As(ZGLObject* object) {
    return SSystem::DynamicCast<T>(object);
}

// Takes one of two paths. An animation is advanced, finished and copied, then the function returns
// without touching the space. Anything else has to be an item, which is put into the shared space
// for its passes and taken out again at the end.
void Exercise(ZGLObject* object, S3DScene::Space& space, S3DScene& scene) {
    nbx_test::DepthContext rc;
    ZerovaGL::testing::RecordingBuffer buffer;
    if (auto* animation = As<S3DScene::Animation>(object)) {
        // The caller's unique_ptr owns the animation, so nothing run from here may delete it as
        // well.
        animation->autoDelete = false;
        // Summed in 32 bits the steps give 0, 16 and 1016, and the last one wraps the sum to 1015,
        // which tries the time arithmetic at its limit.
        for (u32 elapsed : {0u, 16u, 1000u, 0xFFFFFFFFu})
            animation->Advance(&scene, &space, elapsed);
        animation->Finish(&scene, &space);
        std::unique_ptr<ZGLObject> again = RoundTrip(object);
        // RoundTrip has already compared the class names, so this cast and those on the copy below
        // are used without a null test.
        auto* copy = As<S3DScene::Animation>(again.get());
        nbx_test::Check(copy->segmentDurations == animation->segmentDurations);
        // Only lengths are compared for the curves, because a coordinate read as not-a-number
        // would be unequal even to itself.
        if (auto* colour = As<S3DScene::ColorBezier>(object)) {
            nbx_test::Check(As<S3DScene::ColorBezier>(copy)->addCurve.size() ==
                            colour->addCurve.size());
        }
        if (auto* rotation = As<S3DScene::RotationBezier>(object))
            nbx_test::Check(As<S3DScene::RotationBezier>(copy)->curve.size() ==
                            rotation->curve.size());
        return;
    }
    auto* item = As<S3DScene::Item>(object);
    nbx_test::Check(item != nullptr);
    nbx_test::Check(space.AddItem(item));
    // The list is built before the loop assigns anything, so the first pass uses the flags as they
    // were read, followed by 0x3, 0x11 and 0x121. The last value stays set and is what the round
    // trip below writes.
    for (u32 flags : {item->flags, 0x1u | 0x2u, 0x1u | 0x10u, 0x1u | 0x20u | 0x100u}) {
        item->flags = flags;
        item->Render(&scene, &rc, 0, 0);
        // Checked after each pass, so that an unbalanced push is caught with the flags that caused
        // it.
        nbx_test::Check(rc.depth == 0);
        rc.ClearCalls();
        item->RenderShape(&scene, &buffer);
    }
    // Setting back the values just read runs the conversion in both directions through the parent
    // space. The results are not compared.
    double position[3];
    item->GetGlobalPosition(position);
    item->SetGlobalPosition(position);
    S3DQuaternionF q;
    item->GetGlobalRotation(q);
    item->SetGlobalRotation(q);
    std::unique_ptr<ZGLObject> again = RoundTrip(object);
    if (auto* billboard = As<S3DScene::BillboardItem>(object)) {
        // An empty vector may return null from data(), which memcmp must not be given even for
        // zero bytes, so emptiness is tested first.
        auto* copy = As<S3DScene::BillboardItem>(again.get());
        // Bit for bit: the records' floats may be anything, not-a-number too.
        nbx_test::Check(
            copy->records.size() == billboard->records.size() &&
            (billboard->records.empty() ||
             std::memcmp(copy->records.data(), billboard->records.data(),
                         billboard->records.size() * sizeof billboard->records[0]) == 0) &&
            copy->cells == billboard->cells && copy->scales == billboard->scales &&
            copy->block.image == billboard->block.image);
    }
    if (auto* model = As<S3DScene::ModelItem>(object))
        nbx_test::Check(As<S3DScene::ModelItem>(again.get())->model == model->model);
    // The space outlives the item, which the caller destroys next, and it must be empty again for
    // the following object.
    space.RemoveAllChildren();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The fuzzer calls this function many times in one process; the static makes the registration
    // run once.
    static const bool registered = zglRegisterSceneClasses() == 0;
    nbx_test::Check(registered);
    std::unique_ptr<SSystem::SByteBuffer> file(nbx_test::NewFuzzInputFile(data, size));
    if (!file)
        return 0;
    S3DModelBuffer model;
    ZGLSmartImage picture;
    nbx_test::Check(picture.CreateImage(4, 4, formatARGB, 32, 0, 1, 0) == 0);
    S3DScene::Item named;
    S3DScene::Space space;
    // Swaps the first two axes and doubles one of them. The determinant is -2, so the matrix can
    // be inverted but is neither the identity nor a plain rotation.
    space.state.matrix = {{{0, 1, 0}, {2, 0, 0}, {0, 0, 1}}};
    ZGLObjectSavingMapper mapper;
    // The seeds refer to their targets by "m", "p" and "i"; renaming one here would leave those
    // references unresolved.
    nbx_test::Check(mapper.AddObject(u"m", &model) && mapper.AddObject(u"p", &picture) &&
                    mapper.AddObject(u"i", &named) && mapper.AddObject(u"s", &space));
    // Declared after the mapper, so it ends before the mapper is destroyed.
    ZGLObjectSavingMapperScope scope(&mapper);
    S3DScene scene;
    for (int i = 0; i < 4; ++i) {
        // Each load goes on where the previous record ended. After a failed load the start of the
        // next record is unknown, so the loop stops.
        std::unique_ptr<ZGLObject> object(ZGLObject::LoadObject(file.get()));
        if (!object)
            break;
        Exercise(object.get(), space, scene);
    }
    return 0;
}
