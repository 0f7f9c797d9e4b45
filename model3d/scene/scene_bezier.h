// The curve kinds of scene animations: piecewise cubic Bezier curves of a
// rotation (quaternions), Euler angles in degrees, per-axis scales, a
// position, a transparency or colour components, evaluated at the
// animation's curve parameter and written into the target placement. A
// curve of n segments has 3n + 1 points; point 3i starts segment i.
//
// Stored form after the animation's: the curve(s) as a u32 count and the
// points (rotation 4 f64 w, x, y, z; angles and scales the 72-byte base
// matrix first, then 3 f32; position 3 f64; transparency 1 f64; colour the
// multiply curve, then the add curve, 3 f32 each), little-endian.
#pragma once

#include <array>
#include <vector>

#include "base/types.h"
#include "graphics/math/math3d.h"
#include "model3d/scene/scene_animation.h"

namespace ZerovaGL {

using S3DBezierPoint3F = std::array<float, 3>;
using S3DBezierPoint3D = std::array<double, 3>;

// The cubic of one segment at its own parameter u; `out` is left as it was
// when the curve has no such segment (fewer than 3 segment + 4 points).
// The single-precision curve takes each term in double precision and sums
// in single precision.
void S3DBezierEvaluate3F(float out[3], const S3DBezierPoint3F* points, u32 count, u32 segment,
                         double u);
void S3DBezierEvaluate3D(double out[3], const S3DBezierPoint3D* points, u32 count, u32 segment,
                         double u);
void S3DBezierEvaluateQuaternion(S3DQuaternion& out, const S3DQuaternion* points, u32 count,
                                 u32 segment, double u);

// Rotation: the target matrix becomes that of the curve's quaternion as it
// stands (not normalised; a curve too short gives the zero matrix).
class S3DScene::RotationBezier : public S3DScene::Animation {
    NBX_DECLARE_CLASS()

public:
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;
    void Apply(S3DScene* scene, ItemState* target, double t) override;

    std::vector<S3DQuaternion> curve;
};

// Euler angles in degrees: the target matrix becomes Z X Y times the base
// matrix (all zero until set).
class S3DScene::AngleBezier : public S3DScene::Animation {
    NBX_DECLARE_CLASS()

public:
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;
    void Apply(S3DScene* scene, ItemState* target, double t) override;

    S3DMatrix baseMatrix = {};
    std::vector<S3DBezierPoint3F> curve;
};

// Per-axis scale: the target matrix becomes diag(s) times the base matrix
// (all zero until set).
class S3DScene::ZoomBezier : public S3DScene::Animation {
    NBX_DECLARE_CLASS()

public:
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;
    void Apply(S3DScene* scene, ItemState* target, double t) override;

    S3DMatrix baseMatrix = {};
    std::vector<S3DBezierPoint3F> curve;
};

// Position; a curve too short leaves the position alone.
class S3DScene::MoveBezier : public S3DScene::Animation {
    NBX_DECLARE_CLASS()

public:
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;
    void Apply(S3DScene* scene, ItemState* target, double t) override;

    std::vector<S3DBezierPoint3D> curve;
};

// Transparency, rounded to an integer in 0..256; with 3 points or fewer
// the parameter itself.
class S3DScene::TransparencyBezier : public S3DScene::Animation {
    NBX_DECLARE_CLASS()

public:
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;
    void Apply(S3DScene* scene, ItemState* target, double t) override;

    std::vector<double> curve;
};

// Red, green and blue of the multiply and add colours, each rounded to an
// integer in 0..255; the alpha bytes stay.
class S3DScene::ColorBezier : public S3DScene::Animation {
    NBX_DECLARE_CLASS()

public:
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;
    void Apply(S3DScene* scene, ItemState* target, double t) override;

    std::vector<S3DBezierPoint3F> multiplyCurve;
    std::vector<S3DBezierPoint3F> addCurve;
};

}  // namespace ZerovaGL
