/*
 * Builds grids and picture billboards as indexed triangle lists and submits them to a render
 * buffer. Billboard calls work out four corners around the shape's anchor, reserve the work
 * arrays, let PutQuad write one quad per position and submit the batch with a no-shade material.
 * AddCellBillboards sends one batch when its cells share a root picture, and otherwise a batch per
 * run of equal cells through AddBillboards. The work arrays are members that the next call
 * overwrites. Of the codes made here, 3 stands for a missing target, camera or data pointer and 1
 * for other failures, such as no image or no room.
 */
#include "render3d/mesh_shaper.h"

#include <cmath>
#include <numbers>

#include "graphics/object/image_object.h"
#include "render3d/no_shade_material.h"
#include "render3d/render_buffer_interface.h"

namespace ZerovaGL {

NBX_IMPLEMENT_CLASS(S3DMeshShaper, NBXObject);

namespace {

// Length at least n; a buffer that must grow is freed first and made with
// its count rounded up to a multiple of `unit`, so its size settles.
template <class T>
bool GrowTo(SSystem::SArray<T>& array, u64 n, u32 unit) {
    if (n > SSystem::kMaxArrayLength)
        return false;
    if (n > array.GetCapacity()) {
        // 300 elements with unit 256 become 512. Growing loses the old contents, so callers
        // rewrite the part they use. The rounded count can pass the limit when n does not, hence
        // the clamp.
        const u64 rounded = (n + unit - 1) / unit * unit;
        array.RemoveAll();
        if (!array.Reserve(static_cast<u32>(
                rounded > SSystem::kMaxArrayLength ? SSystem::kMaxArrayLength : rounded)))
            return false;
    }
    return array.SetLength(static_cast<u32>(n));
}

constexpr u32 kUnit = 256;
constexpr u32 kCellUnit = 16;

// The low 32 bits are passed as flags and bits 32 to 39 as a separate byte: 0x8000000010 gives
// 0x10 and 0x80.
S3DMaterial* NoShadeMaterial(ZGLImageObject* image, Rect* rect, u64 flags) {
    return ZGLImageNoShadeMaterialInterface::GetMaterial(image, rect, flags & 0xFFFFFFFFu,
                                                         static_cast<u8>(flags >> 32));
}

// Turns (x, y, z) by a rotation about one axis: the two coordinates given.
void Turn(float& a, float& b, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    // Both results come from the old a and b before either is stored. The angle is in radians; a
    // quarter turn takes (1, 0) to (0, 1).
    const double na = c * a - s * b, nb = s * a + c * b;
    a = static_cast<float>(na);
    b = static_cast<float>(nb);
}

}  // namespace

// Ten quads mean 40 vertices and 20 triangles, so 80 uv floats and 60 indices. After a false
// answer some arrays may have the new length and others not, so none may be used.
bool S3DMeshShaper::Reserve(u64 vertices, u64 triangles, bool withNormals) {
    return GrowTo(positionWork, vertices, kUnit) &&
           (!withNormals || GrowTo(normalWork, vertices, kUnit)) &&
           GrowTo(uvWork, vertices * 2, kUnit) && GrowTo(colourWork, vertices, kUnit) &&
           GrowTo(indexWork, triangles * 3, kUnit);
}

NBXError S3DMeshShaper::AddGridMesh(S3DRenderBufferInterface* target, S3DMaterial* material,
                                    u32 columns, u32 rows, const float* positions) {
    // Columns and rows count cells, so positions needs (columns + 1) * (rows + 1) vertices, row by
    // row. An empty grid succeeds before the pointers are looked at.
    if (!columns || !rows)
        return 0;
    if (!target || !positions)
        return 3;
    // Widened before adding, as columns of 0xFFFFFFFF would wrap to 0. The counts are handed on as
    // 32-bit values, so larger ones are refused.
    const u64 vertices = (u64{columns} + 1) * (u64{rows} + 1);
    const u64 triangles = 2 * u64{columns} * rows;
    if (vertices > 0xFFFFFFFFu || triangles > 0xFFFFFFFFu ||
        !GrowTo(indexWork, triangles * 3, kUnit))
        return 1;
    u32* out = indexWork.GetData();
    for (u32 i = 0; i < rows; ++i) {
        // These are the first vertices of this row and the next. With two columns, the first cell
        // has e = 0 and f = 3 and gives (0, 1, 3) and (1, 4, 3), two triangles of the same
        // winding.
        const u32 e = i * (columns + 1);
        const u32 f = e + columns + 1;
        for (u32 j = 0; j < columns; ++j) {
            const u32 triangle[6] = {e + j, e + j + 1, f + j, e + j + 1, f + j + 1, f + j};
            for (u32 v : triangle)
                *out++ = v;
        }
    }
    return target->AddIndexedTriangleList(material, 0, static_cast<u32>(triangles),
                                          static_cast<u32>(vertices), positions, nullptr, nullptr,
                                          nullptr, indexWork.GetData());
}

bool S3DMeshShaper::ShapeCorners(const Shape* shape, S3DVector4F out[4]) {
    if (!shape || !shape->image)
        return false;
    const ZGLImageObject::Size size = shape->image->GetImageSize();
    const double a = shape->angle * std::numbers::pi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
    // Bit 0 of the corner number selects the far side in x and bit 1 the far side in y; PutQuad
    // pairs texture coordinates by the same bits.
    const float corners[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
    for (int i = 0; i < 4; ++i) {
        // The anchor is moved to the origin first, so scaling and turning leave it in place. A 64
        // x 32 picture anchored at (32, 16) with scale 1 and angle 0 gets corners from (-32, -16)
        // to (32, 16). The shape's angle is in degrees.
        const double x = (corners[i][0] - shape->anchorX) * shape->scaleX;
        const double y = (corners[i][1] - shape->anchorY) * shape->scaleY;
        out[i] = {static_cast<float>(c * x - s * y), static_cast<float>(s * x + c * y), 0, 0};
    }
    return true;
}

bool S3DMeshShaper::FacingShapeCorners(const Shape* shape, S3DVector4F out[4],
                                       const S3DMatrix* camera) {
    if (!camera || !ShapeCorners(shape, out))
        return false;
    const double(*m)[3] = camera->m;
    for (int i = 0; i < 4; ++i) {
        // The flat shape has z = 0, so the matrix's third column would add nothing.
        const double x = out[i].x, y = out[i].y;
        out[i] = {static_cast<float>(x * m[0][0] + y * m[0][1]),
                  static_cast<float>(x * m[1][0] + y * m[1][1]),
                  static_cast<float>(x * m[2][0] + y * m[2][1]), 0};
    }
    return true;
}

// Writes quad k into vertices 4k to 4k + 3 and indices 6k to 6k + 5, so Reserve must have made
// room, normals included, and camera must not be null.
void S3DMeshShaper::PutQuad(u32 k, const S3DVector4F corners[4], const float position[3],
                            const S3DMatrix* camera, const S3DVector* cameraPosition,
                            float depthOffset, float scale, const float* orientation,
                            const u32* alpha, const float uv[4]) {
    double p[3] = {position[0], position[1], position[2]};
    if (depthOffset != 0 && cameraPosition) {
        const double c[3] = {cameraPosition->x, cameraPosition->y, cameraPosition->z};
        const double d[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
        const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (length > 0) {
            // Moves the quad along the line from the camera: at distance 10, an offset of -2 gives
            // f = 0.8 and distance 8. At the camera itself there is no direction, and the position
            // stays.
            const double f = (length + depthOffset) / length;
            for (int i = 0; i < 3; ++i)
                p[i] = c[i] + d[i] * f;
        }
    }
    const double(*m)[3] = camera->m;
    const S3DVector4F normal = {static_cast<float>(-m[0][2]), static_cast<float>(-m[1][2]),
                                static_cast<float>(-m[2][2]), 0};
    S3DColor colour = {0xFFFFFFFFu, 0};
    // The alpha replaces the top byte of the multiplier: 128 gives 0x80FFFFFF. Clamping keeps 300
    // from losing its high bits in the shift and coming out as 44.
    if (alpha)
        colour.rgbMul = (colour.rgbMul & 0xFFFFFF) | (*alpha > 255 ? 255u : *alpha) << 24;
    for (u32 i = 0; i < 4; ++i) {
        S3DVector4F v = corners[i];
        v.x *= scale;
        v.y *= scale;
        v.z *= scale;
        if (orientation) {
            // Roll in the quad's plane, then elevation about the horizontal
            // axis, then heading about the vertical one: the quad's normal
            // (0, 0, 1) ends up along the direction.
            const double dx = orientation[0], dy = orientation[1], dz = orientation[2];
            const double horizontal = std::sqrt(dx * dx + dz * dz);
            const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
            Turn(v.x, v.y, orientation[3]);
            // A zero direction gets the roll alone, and one along the y axis has no heading, so
            // near-zero lengths skip their turns.
            if (length >= 1e-10)
                Turn(v.y, v.z, std::atan2(-dy, horizontal));
            if (horizontal >= 1e-10)
                Turn(v.z, v.x, std::atan2(dx, dz));
        }
        const u32 n = 4 * k + i;
        positionWork[n] = {static_cast<float>(v.x + p[0]), static_cast<float>(v.y + p[1]),
                           static_cast<float>(v.z + p[2]), 0};
        normalWork[n] = normal;
        uvWork[2 * n] = i & 1 ? uv[2] : uv[0];
        uvWork[2 * n + 1] = i & 2 ? uv[3] : uv[1];
        colourWork[n] = colour;
    }
    const u32 b = 4 * k;
    const u32 triangles[6] = {b, b + 1, b + 2, b + 1, b + 3, b + 2};
    for (u32 i = 0; i < 6; ++i)
        indexWork[6 * k + i] = triangles[i];
}

NBXError S3DMeshShaper::AddBillboards(S3DRenderBufferInterface* target, const S3DMatrix* camera,
                                      const S3DVector* cameraPosition, u64 materialFlags,
                                      const Shape* shape, u32 count, const float* positions,
                                      const u32* alphas, const float* scales,
                                      const float* orientations) {
    if (!shape || !shape->image)
        return 1;
    if (!count)
        return 0;
    if (!target || !camera || !positions)
        return 3;
    S3DVector4F corners[4];
    // Facing corners are turned once for the whole batch. Oriented ones stay flat here because
    // PutQuad turns them quad by quad.
    const bool placed =
        orientations ? ShapeCorners(shape, corners) : FacingShapeCorners(shape, corners, camera);
    Rect offset;
    S3DMaterial* material = NoShadeMaterial(shape->image, &offset, materialFlags);
    // Counts are widened before multiplying, so a huge count is refused by GrowTo instead of
    // wrapping to a small buffer.
    if (!placed || !material || !Reserve(4 * u64{count}, 2 * u64{count}, true))
        return 1;
    const ZGLImageObject::Size size = shape->image->GetImageSize();
    // Texture coordinates are in pixels, not 0 to 1: a 64 x 32 picture at offset (128, 0) gives
    // 128, 0, 192, 32.
    const float uv[4] = {static_cast<float>(offset.x), static_cast<float>(offset.y),
                         static_cast<float>(offset.x + size.width),
                         static_cast<float>(offset.y + size.height)};
    for (u32 k = 0; k < count; ++k) {
        PutQuad(k, corners, positions + 4 * u64{k}, camera, cameraPosition, shape->depthOffset,
                scales ? scales[k] : 1.0f, orientations ? orientations + 4 * u64{k} : nullptr,
                alphas ? alphas + k : nullptr, uv);
    }
    return target->AddIndexedTriangleList(material, 0, 2 * count, 4 * count, &positionWork[0].x,
                                          &normalWork[0].x, uvWork.GetData(), colourWork.GetData(),
                                          indexWork.GetData());
}

NBXError S3DMeshShaper::AddCellRectangles(S3DRenderBufferInterface* target, const S3DMatrix* camera,
                                          const S3DVector* cameraPosition, u64 materialFlags,
                                          const Shape* shape, ZGLImageObject* root, u32 count,
                                          const float* positions, const u32* cellIndices,
                                          const u32* alphas, const float* scales) {
    // Relies on AddCellBillboards for checked pointers, a count above zero and a filled
    // cellRectangles. The rectangles are already in root coordinates, so no offset is asked of
    // NoShadeMaterial. Corners come from shape->image, so the cells share one size whatever their
    // rectangles.
    S3DVector4F corners[4];
    S3DMaterial* material = NoShadeMaterial(root, nullptr, materialFlags);
    const u32 cells = cellRectangles.GetLength() / 4;
    if (!FacingShapeCorners(shape, corners, camera) || !material ||
        !Reserve(4 * u64{count}, 2 * u64{count}, true))
        return 1;
    // The recording keeps the texture alive through a reference of its own.
    if (ZGLImageObject* keep = root->NewReference(nullptr, 0, -1))
        target->AddOwnedObject(keep);
    for (u32 k = 0; k < count; ++k) {
        // An index out of range falls back to cell 0, as it does in the run path of
        // AddCellBillboards.
        const u32 cell = cellIndices[k] < cells ? cellIndices[k] : 0;
        const u32* r = &cellRectangles[4 * cell];
        const float uv[4] = {static_cast<float>(r[0]), static_cast<float>(r[1]),
                             static_cast<float>(r[0] + r[2]), static_cast<float>(r[1] + r[3])};
        PutQuad(k, corners, positions + 4 * u64{k}, camera, cameraPosition, shape->depthOffset,
                scales ? scales[k] : 1.0f, nullptr, alphas ? alphas + k : nullptr, uv);
    }
    return target->AddIndexedTriangleList(material, 0, 2 * count, 4 * count, &positionWork[0].x,
                                          &normalWork[0].x, uvWork.GetData(), colourWork.GetData(),
                                          indexWork.GetData());
}

NBXError S3DMeshShaper::AddCellBillboards(S3DRenderBufferInterface* target, u32 frame,
                                          const S3DMatrix* camera, const S3DVector* cameraPosition,
                                          u64 materialFlags, const Shape* shape, u32 count,
                                          const float* positions, const u32* cellIndices,
                                          const u32* alphas, const float* scales) {
    (void)frame;
    if (!shape || !shape->image)
        return 1;
    if (!count)
        return 0;
    if (!target || !camera || !positions || !cellIndices)
        return 3;
    ZGLImageObject* image = shape->image;
    const int frames = image->GetFrameCount();
    const u32 cells = frames > 0 ? static_cast<u32>(frames) : 1;
    // Cell rectangles, when every cell lies in one root picture.
    ZGLImageObject* root = nullptr;
    if (GrowTo(cellRectangles, 4 * u64{cells}, 4 * kCellUnit)) {
        for (u32 c = 0; c < cells; ++c) {
            Rect rect;
            ZGLImageObject* cellRoot = image->GetRootImage(&rect, static_cast<int>(c));
            // One cell that breaks the rule sends the batch down the run path. Negative values are
            // refused because they would turn huge as u32.
            if (!cellRoot || (root && cellRoot != root) || rect.x < 0 || rect.y < 0 || rect.w < 0 ||
                rect.h < 0) {
                root = nullptr;
                break;
            }
            root = cellRoot;
            const u32 values[4] = {static_cast<u32>(rect.x), static_cast<u32>(rect.y),
                                   static_cast<u32>(rect.w), static_cast<u32>(rect.h)};
            for (u32 i = 0; i < 4; ++i)
                cellRectangles[4 * c + i] = values[i];
        }
    }
    if (root) {
        return AddCellRectangles(target, camera, cameraPosition, materialFlags, shape, root, count,
                                 positions, cellIndices, alphas, scales);
    }
    // Runs of equal cells, each drawn with the cell's own picture; a cell's
    // picture is fetched once and handed over to live as long as the
    // recording once every run is submitted.
    SSystem::SArray<ZGLImageObject*> fetched;
    if (!fetched.SetLength(cells))
        return 1;
    NBXError result = 0;
    // Cells 2, 2, 5, 2 make three runs, and cell 2 is fetched once. Grouping neighbours alone
    // keeps the quads in the caller's order. The first failure stops the loop, with earlier runs
    // already submitted.
    for (u32 start = 0; start < count && result == 0;) {
        const u32 cell = cellIndices[start] < cells ? cellIndices[start] : 0;
        u32 end = start + 1;
        while (end < count && (cellIndices[end] < cells ? cellIndices[end] : 0) == cell)
            ++end;
        if (!fetched[cell])
            fetched[cell] = image->NewReference(nullptr, static_cast<int>(cell), -1);
        if (!fetched[cell]) {
            result = 1;
            break;
        }
        Shape cellShape = *shape;
        cellShape.image = fetched[cell];
        result =
            AddBillboards(target, camera, cameraPosition, materialFlags, &cellShape, end - start,
                          positions + 4 * u64{start}, alphas ? alphas + start : nullptr,
                          scales ? scales + start : nullptr, nullptr);
        start = end;
    }
    // Also reached after a failed run, so pictures fetched before it are handed over too.
    for (u32 c = 0; c < cells; ++c) {
        if (fetched[c])
            target->AddOwnedObject(fetched[c]);
    }
    return result;
}

}  // namespace ZerovaGL
