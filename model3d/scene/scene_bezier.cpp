// The Bezier curve kinds of scene animations: evaluation, application to a
// placement, and their curves' stored form.
#include "model3d/scene/scene_bezier.h"

#include <cmath>

#include "base/byte_order.h"
#include "graphics/math/bezier.h"
#include "model3d/scene/scene_stream.h"
#include "runtime/file/stream.h"

// Evaluates chains of cubic Bezier segments and writes the result into one part of a placement:
// matrix, position, transparency or colour. Each Apply lets FindSegment turn the overall parameter
// into a segment and a local parameter, then blends that segment's four control points with the
// Bernstein weights. What a curve without a full segment does depends on the value each Apply
// starts from, since the shared evaluators leave their output untouched in that case. The stored
// form is the base animation's data followed by the kind's own matrix or curves, and reading and
// writing must keep to one order and one point size.
NBX_IMPLEMENT_CLASS(ZerovaGL::S3DScene::RotationBezier, ZerovaGL::S3DScene::Animation);
NBX_IMPLEMENT_CLASS(ZerovaGL::S3DScene::AngleBezier, ZerovaGL::S3DScene::Animation);
NBX_IMPLEMENT_CLASS(ZerovaGL::S3DScene::ZoomBezier, ZerovaGL::S3DScene::Animation);
NBX_IMPLEMENT_CLASS(ZerovaGL::S3DScene::MoveBezier, ZerovaGL::S3DScene::Animation);
NBX_IMPLEMENT_CLASS(ZerovaGL::S3DScene::TransparencyBezier, ZerovaGL::S3DScene::Animation);
NBX_IMPLEMENT_CLASS(ZerovaGL::S3DScene::ColorBezier, ZerovaGL::S3DScene::Animation);

namespace ZerovaGL {

namespace {

constexpr double kDegree = 3.141592653589793 / 180;

// The four Bernstein weights of a cubic at u.
struct Weights {
    double w[4];
    explicit Weights(double u) {
        // The four weights add up to 1. At u = 0 only the first point counts, at u = 1 only the
        // last, and at 0.5 they are 0.125, 0.375, 0.375 and 0.125.
        const double v = 1 - u;
        w[0] = v * v * v;
        w[1] = 3 * u * v * v;
        w[2] = 3 * u * u * v;
        w[3] = u * u * u;
    }
};

bool HasSegment(u32 count, u32 segment) {
    // Neighbouring segments share an end point, so segment s uses points 3s to 3s + 3: 4 points
    // hold one segment and 7 hold two, while 6 still hold only one. The 64-bit sum keeps a large
    // segment number from wrapping.
    return u64{count} >= 3 * u64{segment} + 4;
}

// Finds the segment of the curve that holds t; t becomes its own parameter.
u32 FindSegment(size_t count, double& t) {
    return static_cast<u32>(zglBezierFindSegment(count, t));
}

// Rounds to the nearest integer (ties to even) and clamps into [0, top];
// a value that is not a number gives 0.
u32 RoundClamped(float value, u32 top) {
    const float r = std::nearbyint(value);
    // Written as a negation so that NaN lands here along with zero and negative values. Both range
    // tests must precede the cast, since converting a float outside the integer's range is
    // undefined. With top 255, 254.5 gives 254 and 300 gives 255.
    if (!(r > 0))
        return 0;
    if (r >= static_cast<float>(top))
        return top;
    return static_cast<u32>(r);
}

// ---- curves in the stream ----
template <class Point, class Encode>
bool WriteCurve(SSystem::SFileInterface* stream, const std::vector<Point>& curve, u32 size,
                Encode encode) {
    if (!scene_stream::WriteWord(stream, static_cast<u32>(curve.size())))
        return false;
    // Room for the largest point, a quaternion of four doubles. A size passed in must not exceed
    // this, and encode has to fill that many bytes.
    u8 bytes[32];
    for (const Point& point : curve) {
        encode(bytes, point);
        if (stream->Write(bytes, size) != size)
            return false;
    }
    return true;
}

// The count, then the points; never holds more than the stream gave.
template <class Point, class Decode>
bool ReadCurve(SSystem::SFileInterface* stream, std::vector<Point>& curve, u32 size,
               Decode decode) {
    u32 count;
    std::vector<u8> bytes;
    if (!scene_stream::ReadBlocks(stream, size, count, bytes))
        return false;
    // Reached only after the blocks were read, so a failed read leaves the old curve in place.
    curve.resize(count);
    for (u32 i = 0; i < count; ++i)
        curve[i] = decode(bytes.data() + u64{i} * size);
    return true;
}

void Encode3F(u8* p, const S3DBezierPoint3F& v) {
    // Three floats at bytes 0, 4 and 8 make the 12 bytes that callers pass as the point size; the
    // double form below takes 24.
    for (int k = 0; k < 3; ++k)
        nbxStoreLEF32(p + 4 * k, v[k]);
}
S3DBezierPoint3F Decode3F(const u8* p) {
    return {nbxLoadLEF32(p), nbxLoadLEF32(p + 4), nbxLoadLEF32(p + 8)};
}
void Encode3D(u8* p, const S3DBezierPoint3D& v) {
    for (int k = 0; k < 3; ++k)
        nbxStoreLEF64(p + 8 * k, v[k]);
}
S3DBezierPoint3D Decode3D(const u8* p) {
    return {nbxLoadLEF64(p), nbxLoadLEF64(p + 8), nbxLoadLEF64(p + 16)};
}

bool WriteMatrix(SSystem::SFileInterface* stream, const S3DMatrix& m) {
    u8 bytes[72];
    for (int i = 0; i < 9; ++i)
        nbxStoreLEF64(bytes + 8 * i, m.m[i / 3][i % 3]);
    return stream->Write(bytes, 72) == 72;
}

bool ReadMatrix(SSystem::SFileInterface* stream, S3DMatrix& m) {
    u8 bytes[72];
    // The matrix is filled only from a complete read, so a short one leaves it unchanged.
    if (stream->Read(bytes, 72) != 72)
        return false;
    for (int i = 0; i < 9; ++i)
        m.m[i / 3][i % 3] = nbxLoadLEF64(bytes + 8 * i);
    return true;
}

// The value of a single-precision curve at t, zero when too short.
S3DBezierPoint3F Value3F(const std::vector<S3DBezierPoint3F>& curve, double t) {
    float out[3] = {0, 0, 0};
    // Needs its own statement ahead of the evaluation, because it rewrites t, which the next call
    // then passes on as the parameter within the segment.
    const u32 segment = FindSegment(curve.size(), t);
    S3DBezierEvaluate3F(out, curve.data(), static_cast<u32>(curve.size()), segment, t);
    return {out[0], out[1], out[2]};
}

}  // namespace

void S3DBezierEvaluate3F(float out[3], const S3DBezierPoint3F* points, u32 count, u32 segment,
                         double u) {
    // Returns without touching out, so the caller's starting value becomes the result: zero from
    // Value3F.
    if (!HasSegment(count, segment))
        return;
    const Weights b(u);
    // Segments start at every third point: segment 2 begins at point 6, which is also the last
    // point of segment 1.
    const S3DBezierPoint3F* q = points + 3 * u64{segment};
    for (int k = 0; k < 3; ++k) {
        float sum = 0;
        for (int j = 0; j < 4; ++j)
            sum = static_cast<float>(sum + b.w[j] * q[j][k]);
        out[k] = sum;
    }
}

void S3DBezierEvaluate3D(double out[3], const S3DBezierPoint3D* points, u32 count, u32 segment,
                         double u) {
    if (!HasSegment(count, segment))
        return;
    const Weights b(u);
    const S3DBezierPoint3D* q = points + 3 * u64{segment};
    for (int k = 0; k < 3; ++k)
        out[k] = b.w[0] * q[0][k] + b.w[1] * q[1][k] + b.w[2] * q[2][k] + b.w[3] * q[3][k];
}

void S3DBezierEvaluateQuaternion(S3DQuaternion& out, const S3DQuaternion* points, u32 count,
                                 u32 segment, double u) {
    if (!HasSegment(count, segment))
        return;
    const Weights b(u);
    const S3DQuaternion* q = points + 3 * u64{segment};
    // Cleared only after the segment check, so a curve that is too short keeps the caller's value.
    // The components are then blended one by one without normalising the sum.
    out = {0, 0, 0, 0};
    for (int j = 0; j < 4; ++j) {
        out.w += b.w[j] * q[j].w;
        out.x += b.w[j] * q[j].x;
        out.y += b.w[j] * q[j].y;
        out.z += b.w[j] * q[j].z;
    }
}

// ---- application ----

void S3DScene::RotationBezier::Apply(S3DScene*, ItemState* target, double t) {
    if (!target)
        return;
    // A curve with fewer than four points leaves this at zero, which makes the matrix all zeros.
    // Otherwise the blend's length matters: halfway between (1, 0, 0, 0) and (0, 1, 0, 0), each
    // given twice, it is (0.5, 0.5, 0, 0), and the matrix is half a rotation.
    S3DQuaternion q = {0, 0, 0, 0};
    const u32 segment = FindSegment(curve.size(), t);
    S3DBezierEvaluateQuaternion(q, curve.data(), static_cast<u32>(curve.size()), segment, t);
    target->matrix = S3DQuaternionMatrix(q);
}

void S3DScene::AngleBezier::Apply(S3DScene*, ItemState* target, double t) {
    if (!target)
        return;
    const S3DBezierPoint3F a = Value3F(curve, t);
    // The curve holds its angles in degrees, one component per axis.
    const double x = a[0] * kDegree, y = a[1] * kDegree, z = a[2] * kDegree;
    const S3DMatrix rz = {
        {{std::cos(z), -std::sin(z), 0}, {std::sin(z), std::cos(z), 0}, {0, 0, 1}}};
    // The sines have the opposite signs to those in the other two matrices' usual form: 90 degrees
    // about x takes +z to +y, while 90 about y takes +z to +x and 90 about z takes +x to +y.
    // Changing the signs would turn existing curves the other way.
    const S3DMatrix rx = {
        {{1, 0, 0}, {0, std::cos(x), std::sin(x)}, {0, -std::sin(x), std::cos(x)}}};
    const S3DMatrix ry = {
        {{std::cos(y), 0, std::sin(y)}, {0, 1, 0}, {-std::sin(y), 0, std::cos(y)}}};
    // Read from the right: the base matrix acts first, then the turns about y, x and z. Starting
    // from baseMatrix and not from the target's current matrix keeps the turns from piling up over
    // successive calls.
    target->matrix = rz * rx * ry * baseMatrix;
}

void S3DScene::ZoomBezier::Apply(S3DScene*, ItemState* target, double t) {
    if (!target)
        return;
    const S3DBezierPoint3F s = Value3F(curve, t);
    const S3DMatrix scale = {{{s[0], 0, 0}, {0, s[1], 0}, {0, 0, s[2]}}};
    // The scale stands on the left, so it acts after the base matrix, along the parent's axes. A
    // curve without a full segment gives factors of 0 and flattens the matrix to zeros.
    target->matrix = scale * baseMatrix;
}

void S3DScene::MoveBezier::Apply(S3DScene*, ItemState* target, double t) {
    if (!target)
        return;
    // Starts from the current position, so a curve without a full segment leaves the item where it
    // is instead of moving it to the origin.
    double p[3] = {target->position.x, target->position.y, target->position.z};
    const u32 segment = FindSegment(curve.size(), t);
    S3DBezierEvaluate3D(p, curve.data(), static_cast<u32>(curve.size()), segment, t);
    target->position = {p[0], p[1], p[2]};
}

void S3DScene::TransparencyBezier::Apply(S3DScene*, ItemState* target, double t) {
    if (!target)
        return;
    double v = t;
    if (curve.size() > 3) {
        const u32 segment = FindSegment(curve.size(), t);
        // Built after FindSegment, which has replaced t by the parameter within the segment;
        // taking the weights earlier would use the position along the whole curve.
        const Weights b(t);
        const double* q = curve.data() + 3 * u64{segment};
        v = b.w[0] * q[0] + b.w[1] * q[1] + b.w[2] * q[2] + b.w[3] * q[3];
    }
    // The result stays within 0 to 256: 128.4 becomes 128, and a curve that overshoots to 270
    // gives 256, fully invisible.
    target->transparency = RoundClamped(static_cast<float>(v), 256);
}

void S3DScene::ColorBezier::Apply(S3DScene*, ItemState* target, double t) {
    if (!target)
        return;
    auto put = [](u32& colour, const S3DBezierPoint3F& rgb) {
        const u32 r = RoundClamped(rgb[0], 255), g = RoundClamped(rgb[1], 255),
                  b = RoundClamped(rgb[2], 255);
        // Only the low three bytes change; the top byte keeps its value. Red 255, green 128 and
        // blue 0 on 0xFF000000 give 0xFFFF8000.
        colour = (colour & 0xFF000000u) | r << 16 | g << 8 | b;
    };
    // Value3F takes t by value, so both curves start from the same overall parameter and may
    // differ in length. A curve without a full segment sets its three channels to 0.
    put(target->colour.rgbMul, Value3F(multiplyCurve, t));
    put(target->colour.rgbAdd, Value3F(addCurve, t));
}

// ---- stored curves ----

int S3DScene::RotationBezier::WriteObject(SSystem::SFileInterface* stream) {
    if (Animation::WriteObject(stream) != 0)
        return 1;
    // Four doubles, w first, make up the 32 bytes of a stored point; decode in ReadObject expects
    // the same order.
    auto encode = [](u8* p, const S3DQuaternion& q) {
        nbxStoreLEF64(p, q.w);
        nbxStoreLEF64(p + 8, q.x);
        nbxStoreLEF64(p + 16, q.y);
        nbxStoreLEF64(p + 24, q.z);
    };
    return WriteCurve(stream, curve, 32, encode) ? 0 : 1;
}

int S3DScene::RotationBezier::ReadObject(SSystem::SFileInterface* stream) {
    if (Animation::ReadObject(stream) != 0)
        return 1;
    auto decode = [](const u8* p) -> S3DQuaternion {
        return {nbxLoadLEF64(p), nbxLoadLEF64(p + 8), nbxLoadLEF64(p + 16), nbxLoadLEF64(p + 24)};
    };
    return ReadCurve(stream, curve, 32, decode) ? 0 : 1;
}

int S3DScene::AngleBezier::WriteObject(SSystem::SFileInterface* stream) {
    // The && chain fixes the stored order, clock data, base matrix, then curve, and stops at the
    // first part that fails.
    return Animation::WriteObject(stream) == 0 && WriteMatrix(stream, baseMatrix) &&
                   WriteCurve(stream, curve, 12, Encode3F)
               ? 0
               : 1;
}

int S3DScene::AngleBezier::ReadObject(SSystem::SFileInterface* stream) {
    // Parts read before a failure stay loaded, so after a 1 the clock may be new while the matrix
    // or curve is still the old one.
    return Animation::ReadObject(stream) == 0 && ReadMatrix(stream, baseMatrix) &&
                   ReadCurve(stream, curve, 12, Decode3F)
               ? 0
               : 1;
}

int S3DScene::ZoomBezier::WriteObject(SSystem::SFileInterface* stream) {
    return Animation::WriteObject(stream) == 0 && WriteMatrix(stream, baseMatrix) &&
                   WriteCurve(stream, curve, 12, Encode3F)
               ? 0
               : 1;
}

int S3DScene::ZoomBezier::ReadObject(SSystem::SFileInterface* stream) {
    return Animation::ReadObject(stream) == 0 && ReadMatrix(stream, baseMatrix) &&
                   ReadCurve(stream, curve, 12, Decode3F)
               ? 0
               : 1;
}

int S3DScene::MoveBezier::WriteObject(SSystem::SFileInterface* stream) {
    // Positions are stored as doubles, 24 bytes a point, unlike the 12-byte float points of the
    // angle, zoom and colour curves.
    return Animation::WriteObject(stream) == 0 && WriteCurve(stream, curve, 24, Encode3D) ? 0 : 1;
}

int S3DScene::MoveBezier::ReadObject(SSystem::SFileInterface* stream) {
    return Animation::ReadObject(stream) == 0 && ReadCurve(stream, curve, 24, Decode3D) ? 0 : 1;
}

int S3DScene::TransparencyBezier::WriteObject(SSystem::SFileInterface* stream) {
    // A point is a single double here, so the point size is 8 bytes.
    auto encode = [](u8* p, double v) { nbxStoreLEF64(p, v); };
    return Animation::WriteObject(stream) == 0 && WriteCurve(stream, curve, 8, encode) ? 0 : 1;
}

int S3DScene::TransparencyBezier::ReadObject(SSystem::SFileInterface* stream) {
    auto decode = [](const u8* p) { return nbxLoadLEF64(p); };
    return Animation::ReadObject(stream) == 0 && ReadCurve(stream, curve, 8, decode) ? 0 : 1;
}

int S3DScene::ColorBezier::WriteObject(SSystem::SFileInterface* stream) {
    // Each curve is written with its own count, multiply before add, so the two can have different
    // lengths.
    return Animation::WriteObject(stream) == 0 && WriteCurve(stream, multiplyCurve, 12, Encode3F) &&
                   WriteCurve(stream, addCurve, 12, Encode3F)
               ? 0
               : 1;
}

int S3DScene::ColorBezier::ReadObject(SSystem::SFileInterface* stream) {
    // When only the second curve fails to load, multiplyCurve has already been replaced and
    // addCurve keeps its old points.
    return Animation::ReadObject(stream) == 0 && ReadCurve(stream, multiplyCurve, 12, Decode3F) &&
                   ReadCurve(stream, addCurve, 12, Decode3F)
               ? 0
               : 1;
}

}  // namespace ZerovaGL
