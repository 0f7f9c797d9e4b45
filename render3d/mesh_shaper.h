// S3DMeshShaper: turns simple shapes into indexed triangle lists for any
// buffer interface (a render buffer or a render context): a regular grid of
// quads, and image quads (billboards) for lists of points, facing the
// camera or oriented, optionally each showing one cell of a multi-image.
// The work arrays persist between calls, so building a mesh every frame
// allocates nothing once they are large enough.
//
// Item arrays: positions 16 bytes an item (x, y, z floats and a fourth
// word), orientations 16 bytes an item (direction x, y, z and a roll angle
// in radians), alphas one u32 and scales one float an item.
//
// Material flags: the low 32 bits are paint flags (0x20000000 vertex alpha,
// 0x20000 no z-buffer, 0x40000 no z-write) and bits 32..39 the extra flags
// byte (0x8 additive) of the image's no-shade materials.
//
// Results are the target's; 1 for a shape without an image or sizes beyond
// what the arrays can hold (nothing submitted), 3 for a null target or
// array, 0 without a call for nothing to submit.
#pragma once

#include "base/types.h"
#include "graphics/math/math3d.h"
#include "render3d/color3d.h"
#include "render3d/mesh_generators.h"
#include "runtime/memory/array.h"
#include "runtime/object/object.h"

namespace ZerovaGL {

class S3DMaterial;
class S3DRenderBufferInterface;
class ZGLImageObject;

class S3DMeshShaper : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    // The picture of a billboard.
    struct Shape {
        ZGLImageObject* image = nullptr;  // required; not owned
        float anchorX = 0, anchorY = 0;   // pixel of the picture at the item's position
        float scaleX = 1, scaleY = 1;
        float angle = 0;        // degrees, in the quad's own plane
        float depthOffset = 0;  // moves each quad away from the camera (0: none)
    };

    S3DMeshShaper() = default;
    ~S3DMeshShaper() override = default;

    // (c + 1) x (r + 1) positions row by row; 2 c r triangles.
    [[nodiscard]] NBXError AddGridMesh(S3DRenderBufferInterface* target, S3DMaterial* material,
                                       u32 columns, u32 rows, const float* positions);
    // One quad per item.
    [[nodiscard]] NBXError AddBillboards(S3DRenderBufferInterface* target, const S3DMatrix* camera,
                                         const S3DVector* cameraPosition, u64 materialFlags,
                                         const Shape* shape, u32 count, const float* positions,
                                         const u32* alphas, const float* scales,
                                         const float* orientations);
    // Quad i shows the cell cellIndices[i] of the shape's multi-image (an
    // index at or past the cell count shows cell 0). `frame` is the
    // caller's animation frame; the cells are the image's frames.
    [[nodiscard]] NBXError AddCellBillboards(S3DRenderBufferInterface* target, u32 frame,
                                             const S3DMatrix* camera,
                                             const S3DVector* cameraPosition, u64 materialFlags,
                                             const Shape* shape, u32 count, const float* positions,
                                             const u32* cellIndices, const u32* alphas,
                                             const float* scales);

    // The corners (0, 0), (w, 0), (0, h), (w, h) of the picture, moved by
    // minus the anchor, scaled and turned by the angle; z and the fourth
    // word 0. False without an image.
    static bool ShapeCorners(const Shape* shape, S3DVector4F out[4]);
    // The same corners placed on the camera's first and second axes.
    static bool FacingShapeCorners(const Shape* shape, S3DVector4F out[4], const S3DMatrix* camera);

private:
    // Grows the arrays for the vertex and triangle counts (sized in 64 bits);
    // false when they cannot be had.
    bool Reserve(u64 vertices, u64 triangles, bool withNormals);
    // Fills quad k of the arrays (corners already placed around the origin).
    void PutQuad(u32 k, const S3DVector4F corners[4], const float position[3],
                 const S3DMatrix* camera, const S3DVector* cameraPosition, float depthOffset,
                 float scale, const float* orientation, const u32* alpha, const float uv[4]);
    // Billboards over cell rectangles of one shared texture.
    NBXError AddCellRectangles(S3DRenderBufferInterface* target, const S3DMatrix* camera,
                               const S3DVector* cameraPosition, u64 materialFlags,
                               const Shape* shape, ZGLImageObject* root, u32 count,
                               const float* positions, const u32* cellIndices, const u32* alphas,
                               const float* scales);

    SSystem::SArray<S3DVector4F> positionWork;
    SSystem::SArray<S3DVector4F> normalWork;
    SSystem::SArray<float> uvWork;  // (u, v) pairs
    SSystem::SArray<S3DColor> colourWork;
    SSystem::SArray<u32> indexWork;       // triples
    SSystem::SArray<u32> cellRectangles;  // x, y, width, height a cell
};

}  // namespace ZerovaGL
