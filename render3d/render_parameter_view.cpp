// The view, projection and stereo mathematics of the parameter context.
#include <cmath>

#include "render3d/render_parameter_context.h"

namespace ZerovaGL {

// Fills a row-major matrix for column vectors, from view space to clip space. View x falls on
// pixel distance * x / z + centerX, rescaled so that 0 to viewPort.w spans -1 to 1. A 640 by 480
// view port at (0, 0) with the default screen gives out[0] = 512 / 320 = 1.6 and out[2] = 0.
bool S3DRenderParameterContext::GetPerspectiveMatrix(float out[16]) {
    const float hw = static_cast<float>(viewPort.w) * 0.5f;
    const float hh = static_cast<float>(viewPort.h) * 0.5f;
    const float n = static_cast<float>(zClipNear);
    // Doubling the far distance keeps geometry at zClipFar just short of clip depth 1.
    const float f = 2.0f * static_cast<float>(zClipFar);
    for (int i = 0; i < 16; ++i)
        out[i] = 0;
    out[0] = screen.distance / hw;
    out[2] = (static_cast<float>(viewPort.x) + screen.centerX - hw) / hw;
    // Negative because view y runs down the screen while clip y runs up.
    out[5] = -screen.distance / hh;
    out[6] = -(static_cast<float>(viewPort.y) + screen.centerY - hh) / hh;
    out[10] = (f + n) / (f - n);
    out[11] = -2.0f * f * n / (f - n);
    // Makes w the view z, so the division by w is the perspective division.
    out[14] = 1.0f;
    return true;
}

// The stack's top is applied first, then the camera rotation. cameraPosition is subtracted after
// the rotation, so it is measured along the rotated axes.
void S3DRenderParameterContext::GetViewTransformation(S3DMatrix* rotation,
                                                      S3DVector* translation) const {
    S3DMatrix r = cameraRotation;
    S3DVector t = {-cameraPosition.x, -cameraPosition.y, -cameraPosition.z};
    if (transformTop) {
        r = cameraRotation * transformTop->matrix;
        const S3DVector moved = cameraRotation * transformTop->translation;
        t = {moved.x - cameraPosition.x, moved.y - cameraPosition.y, moved.z - cameraPosition.z};
    }
    // View -1 means no eye offset. The shift by e follows the turn, so it runs along the turned x
    // axis.
    if (parallax.x != 0.0 && parallaxView != -1) {
        const double e = parallaxView == 0 ? parallax.x : -parallax.x;
        S3DMatrix eye = S3DMatrix::Identity();
        if (parallax.y > 1e-8)
            eye.RotateToward(-e, 0, screen.distance * parallax.y);
        r = eye * r;
        const S3DVector turned = eye * t;
        t = {turned.x - e, turned.y, turned.z};
    }
    *rotation = r;
    *translation = t;
}

// Folds the eye into the camera itself: a camera position is subtracted after rotation, so turning
// it by `eye` and adding o gives the same sideways shift as GetViewTransformation.
void S3DRenderParameterContext::ApplyParallaxView(S3DRenderContextInterface* target,
                                                  i32 view) const {
    const double sx = view == 0 ? -parallax.x : parallax.x;
    const double c = screen.distance * parallax.y;
    const double d = std::sqrt(c * c + sx * sx);
    S3DMatrix eye = S3DMatrix::Identity();
    if (parallax.y > 1e-8)
        eye = {{{c / d, 0, sx / d}, {0, 1, 0}, {-sx / d, 0, c / d}}};
    const double o = view == 0 ? parallax.x : -parallax.x;
    const S3DMatrix rotation = eye * cameraRotation;
    const S3DVector turned = eye * cameraPosition;
    const S3DVector position = {turned.x + o, turned.y, turned.z};
    target->SetCamera(&rotation, &position);
    // Counts from baseCenterX, not from screen.centerX, so a shift already in the screen does not
    // add up. With base 320 and parallax.z 8 the views get 328 and 312.
    if (std::fabs(parallax.z) > 1e-5) {
        const double shift = view == 0 ? parallax.z : -parallax.z;
        const S3DProjectionScreen shifted = {static_cast<float>(baseCenterX + shift),
                                             screen.centerY, screen.distance};
        (void)target->SetProjectionScreen(&shifted, screenScale);
    }
}

// Undoes the camera: its inverse rotation and added position cancel what the view transformation
// applies, leaving (x - cx, y - cy, depth). At scale 1, centre 320 and distance 512, pixel 100
// becomes view x -220 and projects back to 100.
void S3DRenderParameterContext::SetScreenTransformationOn(S3DRenderBufferInterface* target,
                                                          double z, u32 flags) const {
    const S3DMatrix inverse = cameraRotation.Inverse();
    const double cx = screen.centerX, cy = screen.centerY;
    const double depth = screen.distance * screenScale;
    const S3DVector& p = cameraPosition;
    if (!transformTop) {
        const S3DVector t = inverse * S3DVector{p.x - cx, p.y - cy, p.z + depth};
        (void)target->SetMatrixTransformation(&inverse, &t, nullptr, 0);
        return;
    }
    const ZGLAffine& a = transformTop->affine;
    const S3DMatrix paint = {{{a.a11, a.a12, 0}, {a.a21, a.a22, 0}, {0, 0, 1}}};
    double l = a.a13 - cx + p.x;
    double n = a.a23 - cy + p.y;
    S3DMatrix matrix;
    S3DVector translation;
    if (flags & 0x6) {
        // Scaling by w cancels the perspective shrinking at depth z. With z 1024, depth 512 and
        // a13 0, pixel 100 becomes 2 * (100 - 320) = -440, which still projects to 100.
        const double w = z / depth;
        l -= cx * (w - 1);
        n -= cy * (w - 1);
        S3DMatrix scaled = inverse;
        for (auto& row : scaled.m) {
            for (double& v : row)
                v *= w;
        }
        matrix = scaled * paint;
        translation = inverse * S3DVector{l, n, p.z + z};
    } else {
        matrix = inverse * paint;
        translation = inverse * S3DVector{l, n, p.z + depth};
    }
    (void)target->SetMatrixTransformation(&matrix, &translation, &transformTop->colour,
                                          transformTop->transparency);
}

bool S3DRenderParameterContext::GetPaintAffine(ZGLAffine* out) const {
    if (!transformTop) {
        *out = {1, 0, 0, 1, 0, 0};
        return false;
    }
    const ZGLAffine& a = transformTop->affine;
    *out = a;
    // a13 and a23 are not tested: a pure translation answers false, yet `out` still carries it.
    return std::fabs(a.a22 - 1) > 1e-5 || std::fabs(a.a11 - 1) > 1e-5 || std::fabs(a.a12) > 1e-5 ||
           std::fabs(a.a21) > 1e-5;
}

}  // namespace ZerovaGL
