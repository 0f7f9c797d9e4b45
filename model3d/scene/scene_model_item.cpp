// The model item: its render hooks and stored form.
#include "model3d/scene/scene_model_item.h"

#include "graphics/object/saving_mapper.h"
#include "model3d/scene/scene_stream.h"
#include "render3d/render_context_interface.h"
#include "runtime/object/object_cast.h"

// Draws one model in the render pass and a separate one in the shape pass, and stores both by name
// through the thread's saving mapper. The item base calls the two hooks with the placement already
// in force. Either model may be absent, and its pass then draws nothing.
NBX_IMPLEMENT_CLASS(ZerovaGL::S3DScene::ModelItem, ZerovaGL::S3DScene::Item);

namespace ZerovaGL {

void S3DScene::ModelItem::OnRender(S3DScene*, S3DRenderContextInterface* rc, u32 low, u32 high) {
    if (!model || !model->IsVisibleIn(rc, kVisibilityScale, kVisibilityMargin))
        return;
    // The item's pass words are added to the caller's and cannot clear a bit: 0x1 with 0x4 gives
    // 0x5.
    NBX_IGNORE_STATUS(model->RenderBufferTo(rc ? rc->GetRenderBufferInterface() : nullptr,
                                            low | passLow, high | passHigh, renderFirst, renderEnd),
                      "a model that cannot render leaves the frame without it");
}

void S3DScene::ModelItem::OnRenderShape(S3DScene*, S3DRenderBufferInterface* buffer) {
    if (!shapeModel)
        return;
    // The item's pass words and render range do not apply to the shape, which is submitted with
    // fixed arguments.
    NBX_IGNORE_STATUS(shapeModel->RenderBufferTo(buffer, 0, 0, 0, -1),
                      "a shape that cannot be submitted is left out of the pass");
}

int S3DScene::ModelItem::WriteObject(SSystem::SFileInterface* stream) {
    ZGLObjectSavingMapper* mapper = ZGLObjectSavingMapper::GetThreadMapper();
    if (!mapper || !stream)
        return 1;
    if (Item::WriteObject(stream) != 0 || !scene_stream::WriteName(stream, mapper, model) ||
        !scene_stream::WriteName(stream, mapper, shapeModel))
        return 1;
    return 0;
}

// A result of 1 means no mapper or no stream, and then nothing has been read.
int S3DScene::ModelItem::ReadObject(SSystem::SFileInterface* stream) {
    ZGLObjectSavingMapper* mapper = ZGLObjectSavingMapper::GetThreadMapper();
    if (!mapper || !stream)
        return 1;
    NBX_IGNORE_STATUS(Item::ReadObject(stream), "the item's part keeps what it read");
    // A short stream keeps the models read so far; a name of an object of
    // another class reads as none.
    SSystem::SObject* named;
    if (!scene_stream::ReadName(stream, mapper, named))
        return 0;
    // An object of another class clears the old model, while a stream that ends before the name
    // leaves it in place.
    model = SSystem::DynamicCast<S3DVertexBufferInterface>(named);
    if (!scene_stream::ReadName(stream, mapper, named))
        return 0;
    shapeModel = SSystem::DynamicCast<S3DVertexBufferInterface>(named);
    return 0;
}

}  // namespace ZerovaGL
