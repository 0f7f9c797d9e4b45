/*
 * Works out how a logical screen fits a render target and turns that into OpenGL viewport,
 * projection and model-view state. FitScreen derives the fitted rectangle and the mappings from
 * the sizes, ApplyViewport picks the whole target or a part of it and sets the window edges, and
 * the projection methods build their matrix from those values, so they are to be called in that
 * order. Matrices go to a view program if one is given, otherwise to the fixed-function stack.
 * Each projection also leaves two depth coefficients behind, which the z-buffer conversions at the
 * end rely on.
 */
#include "render3d/opengl/gl_view_state.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "render3d/opengl/gl_context.h"
#include "render3d/opengl/gl_entry_points.h"

namespace ZerovaGL {

// The depth coefficients become 0 and no projection counts as applied, so a projection has to be
// applied before depth values can be converted.
void ZGLOpenGLViewState::Reset() {
    logicalWidth = 800;
    logicalHeight = 480;
    targetWidth = 640;
    targetHeight = 480;
    fittedViewport = {0, 0, 640, 480};
    subViewport = {0, 0, 0, 0};
    offsetX = offsetY = 0.0f;
    windowLeft = 0.0f;
    windowRight = 640.0f;
    windowBottom = 480.0f;
    windowTop = 0.0f;
    rotationAllowed = rotated = subViewportActive = useClipRange = linearDepth = 0;
    nearZ = 10.0f;
    farZ = 100000.0f;
    projectionApplied = 0;
    projection.Clear();
    depthA = depthB = 0.0f;
    screenMapping = screenInverse = rotation = subViewportMapping = ZGLPlaneMapping::Identity();
}

void ZGLOpenGLViewState::FitScreen() {
    // Both sizes are divisors below, so they are held at 1 or more.
    if (targetWidth < 1)
        targetWidth = 1;
    if (targetHeight < 1)
        targetHeight = 1;
    const i64 tw = targetWidth, th = targetHeight;
    const bool wideTarget = tw > th, tallTarget = tw < th;
    const bool wideLogical = logicalWidth > logicalHeight;
    const bool tallLogical = logicalWidth < logicalHeight;
    // The picture is turned only when one side is wide and the other tall. A square target or a
    // square logical screen never causes a turn.
    rotated = rotationAllowed && ((wideTarget && tallLogical) || (tallTarget && wideLogical));
    const i64 w = rotated ? logicalHeight : logicalWidth;
    const i64 h = rotated ? logicalWidth : logicalHeight;

    Rect visible;
    // Compares the aspect ratios by cross-multiplying in 64 bits, without rounding or overflow.
    // The visible part keeps the target's shape and is centred in the logical screen. Logical
    // 800x480 on a 1280x720 target gives height 720 * 800 / 1280 = 450 and {0, 15, 800, 450}; on a
    // 640x480 target the other branch gives {80, 0, 640, 480}.
    if (th * w <= tw * h) {
        const i64 height = th * w / tw;
        visible = {0, static_cast<i32>((h - height) / 2), static_cast<i32>(w),
                   static_cast<i32>(height)};
    } else {
        const i64 width = tw * h / th;
        visible = {static_cast<i32>((w - width) / 2), 0, static_cast<i32>(width),
                   static_cast<i32>(h)};
    }

    const float ftw = static_cast<float>(tw), fth = static_cast<float>(th);
    if (!rotated) {
        fittedViewport = visible;
        screenMapping = {{{visible.w / ftw, 0}, {0, visible.h / fth}}, {0, 0}};
        rotation = ZGLPlaneMapping::Identity();
        windowRight = ftw;
        windowBottom = fth;
    } else {
        // `visible` was measured on the turned screen, so its axes are swapped back here, and the
        // window edges swap too. Logical 800x480 on a 480x800 target gives a visible part of
        // 480x800, a fitted viewport of {0, 0, 800, 480} and window edges of 800 and 480.
        fittedViewport = {visible.y, visible.x, visible.h, visible.w};
        const float wPrime = static_cast<float>(visible.h), hPrime = static_cast<float>(visible.w);
        screenMapping = {{{0, hPrime / ftw}, {-(wPrime / fth), 0}}, {wPrime, 0}};
        rotation = {{{0, 1}, {-1, 0}}, {0, fth}};
        windowRight = fth;
        windowBottom = ftw;
    }
    windowLeft = windowTop = 0.0f;

    const float(&m)[2][2] = screenMapping.m;
    const double det = double{m[0][0]} * m[1][1] - double{m[0][1]} * m[1][0];
    // Inverts the 2x2 part by its determinant. For a scale of 0.625 on both axes the determinant
    // is 0.390625, the factor 2.56 and the inverse scale 1.6. A determinant near 0, as when a
    // visible side rounds down to 0, is used as the factor itself, which gives tiny entries
    // instead of a division by zero.
    const double scale = std::fabs(det) > 1e-8 ? 1.0 / det : det;
    ZGLPlaneMapping& inv = screenInverse;
    inv.m[0][0] = static_cast<float>(m[1][1] * scale);
    inv.m[0][1] = static_cast<float>(-m[0][1] * scale);
    inv.m[1][0] = static_cast<float>(-m[1][0] * scale);
    inv.m[1][1] = static_cast<float>(m[0][0] * scale);
    const float* t = screenMapping.t;
    inv.t[0] = -(inv.m[0][0] * t[0] + inv.m[0][1] * t[1]);
    inv.t[1] = -(inv.m[1][0] * t[0] + inv.m[1][1] * t[1]);
}

// A null rectangle or one equal to the target selects the whole view, which uses the rectangle
// from FitScreen; that must have run for the current sizes.
void ZGLOpenGLViewState::ApplyViewport(const Rect* rect) {
    const bool whole = !rect || (rect->x == 0 && rect->y == 0 && rect->w == targetWidth &&
                                 rect->h == targetHeight);
    if (!whole) {
        glViewport(rect->x, rect->y, rect->w, rect->h);
        zglCheckOpenGLError("glViewport");
        subViewport = *rect;
        windowLeft = static_cast<float>(rect->x);
        windowRight = static_cast<float>(rect->x + rect->w);
        windowTop = static_cast<float>(rect->y);
        windowBottom = static_cast<float>(rect->y + rect->h);
        subViewportActive = 1;
        // Maps the sub-rectangle onto the whole target, so its sides must not be 0. For {160, 120,
        // 320, 240} on 640x480 both scales are 2 and the shifts are -320 and -240, which takes x
        // 160 to 0 and x 480 to 640. The y shift uses the gap below the rectangle, 480 - 360 =
        // 120.
        const float sx = static_cast<float>(targetWidth) / static_cast<float>(rect->w);
        const float sy = static_cast<float>(targetHeight) / static_cast<float>(rect->h);
        subViewportMapping = {{{sx, 0}, {0, sy}},
                              {-sx * static_cast<float>(rect->x),
                               -static_cast<float>(targetHeight - (rect->y + rect->h)) * sy}};
    } else {
        glViewport(fittedViewport.x, fittedViewport.y, fittedViewport.w, fittedViewport.h);
        zglCheckOpenGLError("glViewport");
        subViewport = {0, 0, targetWidth, targetHeight};
        windowLeft = 0.0f;
        windowRight = static_cast<float>(targetWidth);
        windowTop = 0.0f;
        windowBottom = static_cast<float>(targetHeight);
        subViewportActive = 0;
    }
    // A new viewport drops any offset, so an offset must be set after this call and before the
    // projection that is to use it.
    offsetX = offsetY = 0.0f;
}

namespace {

// Leaves GL_PROJECTION as the current matrix mode; ApplyModelView selects its own mode before it
// loads anything.
void LoadFixedFunctionProjection(const E3DMatrix4& matrix) {
    glMatrixMode(GL_PROJECTION);
    zglCheckOpenGLError("glMatrixMode(GL_PROJECTION)");
    glLoadIdentity();
    zglCheckOpenGLError("glLoadIdentity");
    // The fixed-function stack takes columns first: the transposed matrix.
    glMultMatrixf(matrix.m);
    zglCheckOpenGLError("glMultMatrixf");
}

}  // namespace

// The two coefficients are taken from the third row of the matrix, and linearDepth tells the
// conversions which formula goes with them. Each new projection replaces them. Without a current
// context the values are only recorded.
void ZGLOpenGLViewState::StoreProjection(const E3DMatrix4& matrix, bool linear) {
    linearDepth = linear ? 1 : 0;
    projectionApplied = 1;
    projection = matrix;
    depthA = matrix.At(2, 2);
    depthB = matrix.At(2, 3);
    if (ZGLOpenGLContext* context = zglGetCurrentOpenGLContext())
        context->SetViewState(this);
}

void ZGLOpenGLViewState::ApplyOrthoProjection(ZGLOpenGLViewProgram* program, bool flipY) {
    // Without a clip range the depth limits are so wide that ordinary 2D drawing is not cut off.
    const double nearValue = useClipRange ? nearZ : -100000.0;
    const double farValue = useClipRange ? farZ : 100000.0;
    const ZGLScreenTransform turn = rotation.AsScreenTransform();
    E3DMatrix4 matrix;
    MakeOrthographic(matrix, flipY, rotated ? &turn : nullptr, windowLeft, windowRight,
                     windowBottom, windowTop, nearValue, farValue, -offsetX, -offsetY);
    if (program)
        program->SetProjectionMatrix(matrix);
    else
        LoadFixedFunctionProjection(matrix);
    StoreProjection(matrix, true);
}

void ZGLOpenGLViewState::ApplyPerspectiveProjection(ZGLOpenGLViewProgram* program,
                                                    double screenDistance, double xCentre,
                                                    double yCentre) {
    const ZGLScreenTransform turn = rotation.AsScreenTransform();
    const ZGLScreenTransform* screen = rotated ? &turn : nullptr;
    E3DMatrix4 matrix;
    if (!subViewportActive) {
        MakeScreenPerspective(matrix, useClipRange, screen, xCentre, yCentre, screenDistance,
                              targetWidth, targetHeight, nearZ, farZ, 0, 0, offsetX, offsetY);
    } else {
        // The sub-rectangle shows its part of the whole target's view.
        const ZGLPlaneMapping& s = subViewportMapping;
        // The matrix is built as for the whole target, with the centre moved into the
        // sub-rectangle's scaled coordinates: with scale 2 and shift -320, a centre at 160 lands
        // on 0.
        const double sx = s.m[0][0], sy = s.m[1][1];
        MakeScreenPerspective(matrix, useClipRange, screen, sx * xCentre + s.t[0],
                              sy * yCentre + s.t[1], screenDistance, targetWidth, targetHeight,
                              nearZ, farZ, 0, 0, offsetX, offsetY);
        for (int r = 0; r < 4; ++r) {
            // Both old values are read first because each new column is computed from the two.
            // ApplyViewport leaves the off-diagonal terms at 0, so this scales column 0 by sx and
            // column 1 by sy.
            const float a = matrix.At(r, 0), b = matrix.At(r, 1);
            matrix.At(r, 0) = static_cast<float>(a * sx + b * s.m[0][1]);
            matrix.At(r, 1) = static_cast<float>(b * sy + a * s.m[1][0]);
        }
    }
    if (program) {
        program->SetProjectionMatrix(matrix);
        // The program receives the caller's centre, not the one scaled for a sub-rectangle.
        program->SetViewParameters(static_cast<float>(xCentre), static_cast<float>(yCentre),
                                   static_cast<float>(screenDistance));
    } else {
        LoadFixedFunctionProjection(matrix);
    }
    StoreProjection(matrix, false);
}

void ZGLOpenGLViewState::ApplyModelView(ZGLOpenGLViewProgram* program, bool flip) {
    if (program) {
        E3DMatrix4 matrix;
        matrix.Clear();
        matrix.At(0, 0) = 1.0f;
        matrix.At(1, 1) = flip ? -1.0f : 1.0f;
        matrix.At(2, 2) = 1.0f;
        matrix.At(3, 3) = 1.0f;
        program->SetModelViewMatrix(matrix, false);
    } else {
        glMatrixMode(GL_MODELVIEW);
        zglCheckOpenGLError("glMatrixMode(GL_MODELVIEW)");
        glLoadIdentity();
        zglCheckOpenGLError("glLoadIdentity");
        if (flip) {
            glScalef(1.0f, -1.0f, 1.0f);
            zglCheckOpenGLError("glScalef");
        }
    }
    // Mirroring y reverses the winding of every triangle, so the front face turns clockwise with
    // it. The other case sets the state as well, or an earlier flip would stay in force.
    if (flip) {
        glFrontFace(GL_CW);
        zglCheckOpenGLError("glFrontFace(GL_CW)");
    } else {
        glFrontFace(GL_CCW);
        zglCheckOpenGLError("glFrontFace(GL_CCW)");
    }
}

namespace {

// The conversions treat each pixel as one packed 32-bit float, so anything else, a null image
// included, is refused before a pixel is touched.
bool IsFloatZBuffer(const ZGLImageBuffer* image) {
    return image && image->format == formatZ && image->depth == 32 && image->pitchPixel == 4 &&
           image->pixels;
}

// Applies `convert` to every float of the z-buffer.
template <class Convert>
void ForEachDepth(ZGLImageBuffer* image, Convert convert) {
    for (i32 y = 0; y < image->height; ++y) {
        // Rows are found through pitchLine, since they may be longer than width * 4 bytes. The row
        // offset is computed in 64 bits.
        u8* row = image->pixels + static_cast<i64>(y) * image->pitchLine;
        for (i32 x = 0; x < image->width; ++x) {
            float value;
            // Copying the bytes reads the float without relying on the alignment or type of the
            // pixel memory.
            std::memcpy(&value, row + 4 * x, 4);
            value = convert(value);
            std::memcpy(row + 4 * x, &value, 4);
        }
    }
}

}  // namespace

// Rewrites the image in place with the coefficients of the last projection applied, so that must
// be the one the depth values were drawn with. In perspective, with a = 1 and b = -10, a depth of
// 0.5 gives -10 / (0.5 - 1) = 20.
NBXError ZGLOpenGLViewState::ConvertDepthToZBuffer(ZGLImageBuffer* image) const {
    if (!IsFloatZBuffer(image))
        return NBX_FAILURE;
    const float a = depthA, b = depthB;
    if (linearDepth)
        ForEachDepth(image, [a, b](float r) { return (b - r) / a; });
    else
        ForEachDepth(image, [a, b](float r) { return b / (r - a); });
    return NBX_SUCCESS;
}

// Uses the same stored coefficients and also works in place. In perspective, with a = 1 and b =
// -10, a z of 20 gives (20 - 10) / 20 = 0.5.
NBXError ZGLOpenGLViewState::ConvertZBufferToDepth(ZGLImageBuffer* image) const {
    if (!IsFloatZBuffer(image))
        return NBX_FAILURE;
    const float a = depthA, b = depthB;
    if (linearDepth)
        ForEachDepth(image, [a, b](float r) { return r * a + b; });
    else
        ForEachDepth(image, [a, b](float r) { return (r * a + b) / r; });
    return NBX_SUCCESS;
}

}  // namespace ZerovaGL
