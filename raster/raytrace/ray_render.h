// The polygon device's ray-tracing entries (SSE form): the parameter, the
// object sets with their packets, the row area shared by render threads,
// and the primary rays that shade every pixel of it.
#pragma once

#include "base/heap/heap.h"
#include "raster/e3d_device.h"

// Stores the parameters (flags with 0x4 added; extra hits only with flag
// 0x4), the reciprocal of the reach, and re-applies the render flags.
i32 e3dSetRayTracingParameter(E3DPolygonDevice* device, const E3DRayTracingParameter* parameters);

// Builds a mesh entry's triangle packets and cluster spheres in `heap`
// (first turning each triangle so that its shortest edge is B-C... as the
// packets expect). False for an entry whose faces are not a triangle list
// or whose indices leave the vertices.
bool e3dPrepareRayMesh(NBXStackHeap heap, E3DMeshRecord* mesh);

// The object sets: shadow casters, scene and background meshes, each
// packed four to a sphere packet (entries that are not meshes, or whose
// packets cannot be built, are left out); the shadow and scene sets also
// get their lists of packet pointers. Returns 0, or 1 when memory runs out
// (the sets are then empty).
i32 e3dRenderRayTraced(E3DPolygonDevice* device, NBXStackHeap heap, E3DRenderEntry** shadow,
                       u32 shadowCount, E3DRenderEntry** scene, u32 sceneCount,
                       E3DRenderEntry** background, u32 backgroundCount);

// The row area: the clip rectangle, or its part inside `rectangle`; clears
// its rows' claims. Returns 0.
i32 e3dBeginRayBands(E3DPolygonDevice* device, const ZGLRect* rectangle);
// Claims up to `mostRows` consecutive free rows (none when fewer than
// `reserve` rows follow the cursor); returns how many, their rectangle in
// `out`.
i32 e3dNextRayBand(E3DPolygonDevice* device, ZGLRect* out, i32 mostRows, i32 reserve);

// Casts one primary ray per pixel of the rows it claims (of the
// coordinator's area when one is given) and writes the shaded colours.
// Returns 0 done, 1 no row area, 2 cancelled.
i32 e3dCastPrimaryRays(E3DPolygonDevice* device, E3DPolygonDevice* coordinator);
i32 e3dCancelRayTracing(E3DPolygonDevice* device);
i32 e3dGetRayTracedPixelCount(E3DPolygonDevice* device, u32* out);
