// S3DScene: what the scene traversals read of the scene that starts them
// (its render state, a plain record that the host fills), the placement
// record shared by spaces, items and animations, and the declarations of
// the scene's node classes:
//
//   S3DScene::Space          scene_space.h       the tree's inner nodes
//   S3DScene::Item           scene_item.h        leaves: the base
//   S3DScene::ModelItem      scene_model_item.h  a drawn model
//   S3DScene::BillboardItem  scene_billboard.h   camera-facing pictures
//   S3DScene::Light, Camera  scene_light.h       parameters of a renderer
//   S3DScene::Timer          scene_animation.h   what a space advances
//   S3DScene::Animation      scene_animation.h   a timer that changes a placement
//   the Bezier kinds         scene_bezier.h      curves of placements
#pragma once

#include "base/types.h"
#include "graphics/math/math3d.h"
#include "render3d/color3d.h"

namespace ZerovaGL {

class S3DRenderBufferInterface;
class S3DRenderContextInterface;

// The rotation matrix of a quaternion as it stands (not normalised):
// rows w^2+x^2-y^2-z^2, 2(xy - wz), 2(xz + wy); 2(xy + wz),
// w^2-x^2+y^2-z^2, 2(yz - wx); 2(xz - wy), 2(yz + wx), w^2-x^2-y^2+z^2. A
// quaternion of length l gives l^2 times a rotation.
inline S3DMatrix S3DQuaternionMatrix(const S3DQuaternion& q) {
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    return {{{w * w + x * x - y * y - z * z, 2 * (x * y - w * z), 2 * (x * z + w * y)},
             {2 * (x * y + w * z), w * w - x * x + y * y - z * z, 2 * (y * z - w * x)},
             {2 * (x * z - w * y), 2 * (y * z + w * x), w * w - x * x - y * y + z * z}}};
}

// A double as a float, values past the float range going to its largest
// finite values (a plain conversion of those is undefined).
inline float S3DToFloat(double v) {
    constexpr double kMax = 3.4028234663852886e38;
    return static_cast<float>(v > kMax ? kMax : v < -kMax ? -kMax : v);
}

// A matrix whose determinant is smaller than this in size counts as
// singular: it has no inverse.
inline constexpr double kS3DMinDeterminant = 1e-30;

// The inverse as adjugate over determinant; false, `out` untouched, for a
// singular matrix (or one with entries that are not finite).
bool S3DInvertMatrix(const S3DMatrix& m, S3DMatrix& out);

class S3DScene {
public:
    // A placement relative to the parent: a point p lies at
    // matrix * p + position there. Stored as 112 bytes, little-endian:
    // nine f64 (row-major), three f64, the shading-flag word, the
    // transparency and the colour's multiply and add words.
    struct ItemState {
        static constexpr u32 kStoredSize = 112;

        S3DMatrix matrix = S3DMatrix::Identity();
        S3DVector position = {0, 0, 0};
        // Bits 0-15 request shading flags; bits 16-31 cancel the same bits
        // of the low half.
        u32 shadingFlags = 0;
        u32 transparency = 0;  // 0 opaque .. 256 invisible
        S3DColor colour;

        void Store(u8 out[kStoredSize]) const;
        void Load(const u8 in[kStoredSize]);
    };

    struct SpaceInfo;
    class Space;
    class Item;
    class ModelItem;
    class BillboardItem;
    class Light;
    class Camera;
    class Timer;
    class Animation;
    class RotationBezier;
    class AngleBezier;
    class ZoomBezier;
    class MoveBezier;
    class TransparencyBezier;
    class ColorBezier;

    S3DScene() = default;
    virtual ~S3DScene() = default;

    // Called once after an advance pass changed a space's animation list.
    virtual void OnChange() {}

    // Whether the render context's current translation, seen from the view,
    // lies within the near distance / at or beyond the far distance. Both
    // false when the context cannot report its transformation.
    bool IsWithinNearDistance(S3DRenderContextInterface* rc) const;
    bool IsBeyondFarDistance(S3DRenderContextInterface* rc) const;

    // Puts a placement onto the target's transformation: composed onto the
    // current one, or, placed in scene coordinates, replacing it at the
    // scene origin (plus the scene offset when asked); a null scene has
    // both at zero.
    static void Place(const S3DScene* scene, S3DRenderBufferInterface* target,
                      const ItemState& state, bool inScene, bool withOffset);

    // The render state.
    double nearDistance = 0;
    double farDistance = 0;
    u32 defaultOffsetBorderColor = 0;
    float defaultOffsetBorderCoefficient[2] = {0, 0};
    S3DMatrix viewMatrix = S3DMatrix::Identity();
    S3DVector viewPosition = {0, 0, 0};
    S3DMatrix billboardMatrix = S3DMatrix::Identity();
    S3DVector sceneOffset = {0, 0, 0};
    S3DVector sceneOrigin = {0, 0, 0};

private:
    // The view distance of the current translation; false when unknown.
    bool ViewDistance(S3DRenderContextInterface* rc, double& distance) const;
};

}  // namespace ZerovaGL
