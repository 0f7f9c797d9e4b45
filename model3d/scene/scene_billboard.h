// S3DScene::BillboardItem: a set of pictures that face the camera, one per
// record (a position of three floats and a fourth word), drawn through the
// render library's mesh shaper. The first per-billboard array picks each
// billboard's cell of the image (it must cover every record, or nothing is
// drawn); the second gives alphas and the third scales (their u32 words
// read as floats), each used only when it covers every record.
//
// Stored form after the item's, through the thread's saving mapper: the
// image's name; the 28-byte parameter block (its first word stands for the
// image: written 0, ignored when read; then anchor x, y, scale x, y, angle
// in degrees and depth offset as f32); the exclude mask; the records as a
// count and 16 bytes each; the three arrays as a count and u32 each.
#pragma once

#include <array>
#include <vector>

#include "base/types.h"
#include "model3d/scene/scene_item.h"
#include "render3d/mesh_shaper.h"

namespace ZerovaGL {

class S3DScene::BillboardItem : public S3DScene::Item {
    NBX_DECLARE_CLASS()

public:
    static constexpr u32 kBlockSize = 28;
    static constexpr u32 kRecordSize = 16;

    using Record = std::array<float, 4>;

    BillboardItem() = default;
    ~BillboardItem() override = default;

    // 1, nothing transferred, without a saving mapper on the thread; 1 on a
    // short write or read (a record cut short keeps no array).
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;

    // Nothing when the exclude mask meets the low pass word, without
    // records, when the first array is shorter than the records, or when
    // the global matrix cannot be inverted.
    void OnRender(S3DScene* scene, S3DRenderContextInterface* rc, u32 passLow,
                  u32 passHigh) override;

    // The parameter block: the image (not owned) and the picture's anchor,
    // scales, angle and depth offset.
    S3DMeshShaper::Shape block;
    u32 excludeMask = 0;
    std::vector<Record> records;
    std::vector<u32> cells;   // first per-billboard array
    std::vector<u32> alphas;  // second
    std::vector<u32> scales;  // third: the bits of f32 scales

private:
    S3DMeshShaper shaper;
    std::vector<float> scaleWork;
};

}  // namespace ZerovaGL
