// The routines behind the polygon device's 3-D entries, by form.
#pragma once

#include "raster/e3d_device.h"

namespace e3d_detail {

// Puts the x87 or the SSE routine into every entry that has both.
void ChooseDeviceForms(E3DPolygonDeviceEntries& entries, bool sse);

// Fills the entries that have one routine for both forms (draw ordering,
// immediate polygons, the initial DrawPrepared) and the ray-tracing ones.
void FillSharedEntries(E3DPolygonDeviceEntries& entries);
// The ray-tracing entries of the SSE form, or refusing ones.
void ChooseRayEntries(E3DPolygonDeviceEntries& entries, bool sse);

// Splits the entries into opaque and transparent parts and sorts the parts
// the flags name (2 opaque, 1 transparent) far to near, with their meshes'
// faces. Returns 0, or 1 when memory for the keys ran out.
i32 SortEntries(E3DPolygonDevice* device, E3DRenderEntry** entries, u32 count, u32 flags);
// Draws one polygon (an E3DPolygonDescription) through the geometry stages
// and PrepareDraw with the device's stack heap; DrawPrepared then paints
// it. Returns PrepareDraw's result, 0 when the polygon was rejected, 1 when
// no stack heap could be made.
i32 DrawPolygonImmediate(E3DPolygonDevice* device, const void* description);

i32 SetModelTransformX87(E3DPolygonDevice* device, const E3DMatrix* matrix,
                         const float* translation, const float* scale);
i32 SetModelTransformSSE(E3DPolygonDevice* device, const E3DMatrix* matrix,
                         const float* translation, const float* scale);
// Geometry stages.
E3DRenderEntry* PreparePrimitiveX87(E3DPolygonDevice* device, NBXStackHeap heap,
                                    const E3DPrimitive* primitive);
E3DRenderEntry* PreparePrimitiveSSE(E3DPolygonDevice* device, NBXStackHeap heap,
                                    const E3DPrimitive* primitive);
// The ray-tracing form: the x87 form has no ray lists (flag word 6, the
// entry of PreparePrimitive); the SSE form makes meshes and plain polygons
// mesh entries with triangle lists, flag word 1 visible | 2 not in the
// shadow list | 4 in no visible-surface list (6: rejected).
E3DRenderEntry* PreparePrimitiveExX87(E3DPolygonDevice* device, NBXStackHeap heap,
                                      const E3DPrimitive* primitive, u32* flags);
E3DRenderEntry* PreparePrimitiveExSSE(E3DPolygonDevice* device, NBXStackHeap heap,
                                      const E3DPrimitive* primitive, u32* flags);
E3DRenderEntry* ProjectEntryX87(E3DPolygonDevice* device, NBXStackHeap heap, E3DRenderEntry* entry);
E3DRenderEntry* ProjectEntrySSE(E3DPolygonDevice* device, NBXStackHeap heap, E3DRenderEntry* entry);
i32 ProjectPointsX87(E3DPolygonDevice* device, float* points, const float* sources, u32 count);
i32 ProjectPointsSSE(E3DPolygonDevice* device, float* points, const float* sources, u32 count);
i32 GetEntriesBoundsX87(E3DPolygonDevice* device, ZGLRect* rect, E3DRenderEntry** entries,
                        u32 count);
i32 GetEntriesBoundsSSE(E3DPolygonDevice* device, ZGLRect* rect, E3DRenderEntry** entries,
                        u32 count);
i32 LightVerticesX87(E3DPolygonDevice* device, const E3DSurfaceMaterial* material,
                     const float* normals, const float* positions, u32* colourPairs, u32 count);
i32 LightVerticesSSE(E3DPolygonDevice* device, const E3DSurfaceMaterial* material,
                     const float* normals, const float* positions, u32* colourPairs, u32 count);
i32 ModulateEntryX87(E3DPolygonDevice* device, E3DRenderEntry* entry, const u32* colourPair,
                     i32 opacity);
i32 ModulateEntrySSE(E3DPolygonDevice* device, E3DRenderEntry* entry, const u32* colourPair,
                     i32 opacity);

i32 TransformPointsX87(E3DPolygonDevice* device, float* dst, const float* src, u32 count);
i32 TransformPointsSSE(E3DPolygonDevice* device, float* dst, const float* src, u32 count);

}  // namespace e3d_detail
