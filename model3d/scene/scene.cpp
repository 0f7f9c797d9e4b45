// The placement record's stored form and the scene's distance tests.
#include "model3d/scene/scene.h"

#include <cmath>
#include <cstring>

#include "base/byte_order.h"
#include "render3d/render_context_interface.h"

namespace ZerovaGL {

namespace {

// Copies the bit pattern with memcpy, because reading a double through an integer pointer is
// undefined in C++. LoadDouble reverses it bit for bit, so a stored placement comes back without
// rounding.
void StoreDouble(u8* out, double value) {
    u64 bits;
    std::memcpy(&bits, &value, 8);
    nbxStoreLE64(out, bits);
}

double LoadDouble(const u8* in) {
    const u64 bits = nbxLoadLE64(in);
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

}  // namespace

bool S3DInvertMatrix(const S3DMatrix& m, S3DMatrix& out) {
    const double det = m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1]) -
                       m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0]) +
                       m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]);
    // The test is a negated >= so that a NaN determinant, for which comparisons are false, is
    // turned away too; isfinite catches an infinite one. A uniform scale of 1e-11 has determinant
    // 1e-33 and so counts as singular, although its diagonal is not zero.
    if (!(std::fabs(det) >= kS3DMinDeterminant) || !std::isfinite(det))
        return false;
    out = m.Inverse();
    return true;
}

void S3DScene::ItemState::Store(u8 out[kStoredSize]) const {
    // i / 3 is the row and i % 3 the column: i = 5 stores row 1, column 2 at byte 40. The doubles
    // end at byte 96 and the four words fill the rest up to kStoredSize; Load must use the same
    // offsets.
    for (int i = 0; i < 9; ++i)
        StoreDouble(out + 8 * i, matrix.m[i / 3][i % 3]);
    StoreDouble(out + 72, position.x);
    StoreDouble(out + 80, position.y);
    StoreDouble(out + 88, position.z);
    nbxStoreLE32(out + 96, shadingFlags);
    nbxStoreLE32(out + 100, transparency);
    nbxStoreLE32(out + 104, colour.rgbMul);
    nbxStoreLE32(out + 108, colour.rgbAdd);
}

void S3DScene::ItemState::Load(const u8 in[kStoredSize]) {
    for (int i = 0; i < 9; ++i)
        matrix.m[i / 3][i % 3] = LoadDouble(in + 8 * i);
    position = {LoadDouble(in + 72), LoadDouble(in + 80), LoadDouble(in + 88)};
    shadingFlags = nbxLoadLE32(in + 96);
    transparency = nbxLoadLE32(in + 100);
    colour.rgbMul = nbxLoadLE32(in + 104);
    colour.rgbAdd = nbxLoadLE32(in + 108);
}

void S3DScene::Place(const S3DScene* scene, S3DRenderBufferInterface* target,
                     const ItemState& state, bool inScene, bool withOffset) {
    // The target combines this placement with the one it already holds, so the position stays
    // relative and neither the scene's origin nor its offset is added.
    if (!inScene) {
        NBX_IGNORE_STATUS(target->AddMatrixTransformation(&state.matrix, &state.position,
                                                          &state.colour, state.transparency),
                          "the content renders under whatever placement the target took");
        return;
    }
    // Works on a copy, so the item's own position stays free of the scene's shift and repeated
    // calls do not add it up.
    S3DVector position = state.position;
    if (scene) {
        position.x += scene->sceneOrigin.x;
        position.y += scene->sceneOrigin.y;
        position.z += scene->sceneOrigin.z;
    }
    // With position x 5, origin x 10 and offset x 2, the target gets 15, or 17 when the offset is
    // asked for.
    if (scene && withOffset) {
        position.x += scene->sceneOffset.x;
        position.y += scene->sceneOffset.y;
        position.z += scene->sceneOffset.z;
    }
    NBX_IGNORE_STATUS(target->SetMatrixTransformation(&state.matrix, &position, &state.colour,
                                                      state.transparency),
                      "the content renders under whatever placement the target took");
}

bool S3DScene::ViewDistance(S3DRenderContextInterface* rc, double& distance) const {
    if (!rc)
        return false;
    S3DMatrix current;
    S3DVector translation;
    // A status other than 0 means the transformation is unknown; distance is then left unwritten.
    if (rc->GetRenderBufferInterface()->GetMatrixTransformation(&current, &translation, nullptr,
                                                                nullptr) != 0)
        return false;
    const S3DVector seen = viewMatrix * translation;
    const double dx = seen.x - viewPosition.x;
    const double dy = seen.y - viewPosition.y;
    const double dz = seen.z - viewPosition.z;
    distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    return true;
}

bool S3DScene::IsWithinNearDistance(S3DRenderContextInterface* rc) const {
    double distance;
    // The && keeps the uninitialised distance from being read when ViewDistance fails. A distance
    // equal to nearDistance still counts as within.
    return ViewDistance(rc, distance) && nearDistance >= distance;
}

bool S3DScene::IsBeyondFarDistance(S3DRenderContextInterface* rc) const {
    double distance;
    // The limit itself counts as beyond. With farDistance at its default of 0, a known distance of
    // 5 is therefore already beyond.
    return ViewDistance(rc, distance) && farDistance <= distance;
}

}  // namespace ZerovaGL
