// ZGLOpenGLViewState: how an OpenGL renderer fits its logical screen onto
// the target (turning it when that fits better), its viewport, the
// projection and model-view set-up, and the depth coefficients that convert
// between window depth and float z-buffers.
#pragma once

#include "base/types.h"
#include "pixel/image_buffer.h"
#include "render3d/opengl/gl_matrix.h"

namespace ZerovaGL {

// What the view set-up needs of a shader program: its matrices and view
// parameters.
class ZGLOpenGLViewProgram {
public:
    virtual ~ZGLOpenGLViewProgram() = default;
    virtual void SetProjectionMatrix(const E3DMatrix4& matrix) = 0;
    // `transpose` as the OpenGL uniform upload takes it.
    virtual void SetModelViewMatrix(const E3DMatrix4& matrix, bool transpose) = 0;
    virtual void SetViewParameters(float xCentre, float yCentre, float screenDistance) = 0;
};

// A 2 x 2 matrix and a translation: (x, y) -> (m00 x + m01 y + tx, m10 x + m11 y + ty).
struct ZGLPlaneMapping {
    float m[2][2];
    float t[2];

    static ZGLPlaneMapping Identity() { return {{{1, 0}, {0, 1}}, {0, 0}}; }
    ZGLScreenTransform AsScreenTransform() const {
        return {m[0][0], m[1][0], m[0][1], m[1][1], t[0], t[1]};
    }
};

class ZGLOpenGLViewState {
public:
    ZGLOpenGLViewState() { Reset(); }

    void Reset();
    // Fits the logical screen onto the target (see the members below).
    void FitScreen();
    // The sub-rectangle of the target to draw into, or null for the fitted
    // viewport. Needs a current context.
    void ApplyViewport(const Rect* rect);
    // Without a program the matrices go to the fixed-function stacks (a
    // current context is needed then).
    void ApplyOrthoProjection(ZGLOpenGLViewProgram* program, bool flipY);
    void ApplyPerspectiveProjection(ZGLOpenGLViewProgram* program, double screenDistance,
                                    double xCentre, double yCentre);
    void ApplyModelView(ZGLOpenGLViewProgram* program, bool flip);
    // Window depth read back <-> float z-buffer values, in place, for a
    // 32-bit float z-buffer with pixels: 0; anything else is left alone: 1.
    NBXError ConvertDepthToZBuffer(ZGLImageBuffer* image) const;
    NBXError ConvertZBufferToDepth(ZGLImageBuffer* image) const;

    i32 logicalWidth, logicalHeight;
    i32 targetWidth, targetHeight;
    Rect fittedViewport;
    Rect subViewport;
    float offsetX, offsetY;
    // Projection window: left, right, bottom, top.
    float windowLeft, windowRight, windowBottom, windowTop;
    u8 rotationAllowed;
    u8 rotated;
    u8 subViewportActive;
    u8 useClipRange;
    u8 linearDepth;
    float nearZ, farZ;
    u8 projectionApplied;
    E3DMatrix4 projection;
    float depthA, depthB;
    ZGLPlaneMapping screenMapping;
    ZGLPlaneMapping screenInverse;
    ZGLPlaneMapping rotation;
    ZGLPlaneMapping subViewportMapping;

private:
    void StoreProjection(const E3DMatrix4& matrix, bool linear);
};

}  // namespace ZerovaGL
