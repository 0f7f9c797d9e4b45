// The billboard item: drawing through the mesh shaper and its stored form.
#include "model3d/scene/scene_billboard.h"

#include <cstring>

#include "base/byte_order.h"
#include "graphics/object/image_object.h"
#include "graphics/object/saving_mapper.h"
#include "model3d/scene/scene_stream.h"
#include "render3d/render_context_interface.h"
#include "runtime/file/stream.h"
#include "runtime/object/object_cast.h"

// Draws a batch of pictures turned to the camera through the mesh shaper, and moves the same data
// to and from a stream. Rendering brings the scene's billboard orientation into the item's own
// frame and hands the shaper the records with the arrays that run parallel to them, index by
// index. Writing and reading must go through the same sequence: the item's part, the image's name,
// the parameter block, the mask, the records, then cells, alphas and scales.
NBX_IMPLEMENT_CLASS(ZerovaGL::S3DScene::BillboardItem, ZerovaGL::S3DScene::Item);

namespace ZerovaGL {

namespace {

using scene_stream::ReadWord;
using scene_stream::WriteWord;

// The count goes first so that ReadWords knows how much to take: three words become 4 + 12 = 16
// bytes.
bool WriteWords(SSystem::SFileInterface* stream, const std::vector<u32>& words) {
    if (!WriteWord(stream, static_cast<u32>(words.size())))
        return false;
    for (u32 w : words) {
        if (!WriteWord(stream, w))
            return false;
    }
    return true;
}

// The bytes must all arrive before `words` is resized, so a failed read leaves the vector as it
// was.
bool ReadWords(SSystem::SFileInterface* stream, std::vector<u32>& words) {
    u32 count;
    std::vector<u8> bytes;
    if (!scene_stream::ReadBlocks(stream, 4, count, bytes))
        return false;
    words.resize(count);
    // The index is widened before the multiplication; in 32 bits, index 0x40000000 times 4 would
    // wrap to offset 0.
    for (u32 i = 0; i < count; ++i)
        words[i] = nbxLoadLE32(bytes.data() + 4 * u64{i});
    return true;
}

}  // namespace

void S3DScene::BillboardItem::OnRender(S3DScene* scene, S3DRenderContextInterface* rc, u32 passLow,
                                       u32) {
    // The mask has no high half.
    if ((excludeMask & passLow) != 0 || records.empty())
        return;
    const size_t count = records.size();
    // Every record needs a cell, and the shaper takes the count as a u32, so a larger one is
    // refused before the cast below.
    if (cells.size() < count || count > 0xFFFFFFFFu)
        return;
    S3DMatrix matrix, inverse;
    double position[3];
    GetGlobalTransform(matrix, position);
    // With a global matrix M and the billboard orientation B, the product below is M^-1 * B;
    // placing that by M gives B again, so the item's own turn and scale cancel out. If M is twice
    // the identity, the facing matrix is half of B.
    if (!S3DInvertMatrix(matrix, inverse))
        return;  // a flattened placement has no facing direction
    // The scene's billboard orientation seen from the item, in single
    // precision as the shaper takes it.
    S3DMatrix facing = inverse * (scene ? scene->billboardMatrix : S3DMatrix::Identity());
    for (auto& row : facing.m) {
        for (double& v : row)
            v = S3DToFloat(v);
    }
    const S3DVector offset =
        scene ? S3DVector{S3DToFloat(scene->sceneOffset.x), S3DToFloat(scene->sceneOffset.y),
                          S3DToFloat(scene->sceneOffset.z)}
              : S3DVector{0, 0, 0};
    const float* scaleArray = nullptr;
    if (scales.size() >= count) {
        scaleWork.resize(count);
        // The words hold float bits, so they are copied and not converted: 0x3F800000 becomes
        // 1.0f. The buffer is a member, which lets its storage be reused from one frame to the
        // next.
        std::memcpy(scaleWork.data(), scales.data(), count * sizeof(float));
        scaleArray = scaleWork.data();
    }
    S3DRenderBufferInterface* target = rc ? rc->GetRenderBufferInterface() : nullptr;
    NBX_IGNORE_STATUS(
        shaper.AddCellBillboards(target, 0, &facing, &offset, 0, &block, static_cast<u32>(count),
                                 records.data()->data(), cells.data(),
                                 alphas.size() >= count ? alphas.data() : nullptr, scaleArray),
        "billboards without an image or target are simply not drawn");
}

int S3DScene::BillboardItem::WriteObject(SSystem::SFileInterface* stream) {
    ZGLObjectSavingMapper* mapper = ZGLObjectSavingMapper::GetThreadMapper();
    if (!mapper || !stream)
        return 1;
    if (Item::WriteObject(stream) != 0 || !scene_stream::WriteName(stream, mapper, block.image))
        return 1;
    // Zeroing the block supplies its first word. The six floats follow from offset 4, the last at
    // 24, which fills the 28 bytes.
    u8 bytes[kBlockSize] = {};
    const float values[6] = {block.anchorX, block.anchorY, block.scaleX,
                             block.scaleY,  block.angle,   block.depthOffset};
    for (int i = 0; i < 6; ++i)
        nbxStoreLEF32(bytes + 4 + 4 * i, values[i]);
    if (stream->Write(bytes, kBlockSize) != kBlockSize || !WriteWord(stream, excludeMask) ||
        !WriteWord(stream, static_cast<u32>(records.size())))
        return 1;
    for (const Record& record : records) {
        u8 r[kRecordSize];
        for (int i = 0; i < 4; ++i)
            nbxStoreLEF32(r + 4 * i, record[i]);
        if (stream->Write(r, kRecordSize) != kRecordSize)
            return 1;
    }
    // The chain stops at the first array that fails, and its order is the one ReadObject expects.
    return WriteWords(stream, cells) && WriteWords(stream, alphas) && WriteWords(stream, scales)
               ? 0
               : 1;
}

int S3DScene::BillboardItem::ReadObject(SSystem::SFileInterface* stream) {
    ZGLObjectSavingMapper* mapper = ZGLObjectSavingMapper::GetThreadMapper();
    if (!mapper || !stream)
        return 1;
    NBX_IGNORE_STATUS(Item::ReadObject(stream), "the item's part keeps what it read");
    // The arrays are emptied before the reads that can fail, so a return of 1 from here on leaves
    // no records and OnRender draws nothing.
    records.clear();
    cells.clear();
    alphas.clear();
    scales.clear();
    SSystem::SObject* named;
    if (!scene_stream::ReadName(stream, mapper, named))
        return 1;
    block.image = SSystem::DynamicCast<ZGLImageObject>(named);
    u8 bytes[kBlockSize];
    if (stream->Read(bytes, kBlockSize) != kBlockSize || !ReadWord(stream, excludeMask))
        return 1;
    block.anchorX = nbxLoadLEF32(bytes + 4);
    block.anchorY = nbxLoadLEF32(bytes + 8);
    block.scaleX = nbxLoadLEF32(bytes + 12);
    block.scaleY = nbxLoadLEF32(bytes + 16);
    block.angle = nbxLoadLEF32(bytes + 20);
    block.depthOffset = nbxLoadLEF32(bytes + 24);
    u32 count;
    std::vector<u8> data;
    if (!scene_stream::ReadBlocks(stream, kRecordSize, count, data))
        return 1;
    records.resize(count);
    for (u32 i = 0; i < count; ++i) {
        for (int k = 0; k < 4; ++k)
            records[i][k] = nbxLoadLEF32(data.data() + kRecordSize * u64{i} + 4 * k);
    }
    // The arrays belong to the records by index, so when one is cut short all four are dropped;
    // otherwise the records could be drawn without the alphas or scales meant for them.
    if (!ReadWords(stream, cells) || !ReadWords(stream, alphas) || !ReadWords(stream, scales)) {
        records.clear();
        cells.clear();
        alphas.clear();
        scales.clear();
        return 1;
    }
    return 0;
}

}  // namespace ZerovaGL
