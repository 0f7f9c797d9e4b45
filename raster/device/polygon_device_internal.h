// The routines behind the polygon device's 3-D entries, by form.
#pragma once

#include "raster/e3d_device.h"

namespace e3d_detail {

// Puts the x87 or the SSE routine into every entry that has both.
void ChooseDeviceForms(E3DPolygonDeviceEntries& entries, bool sse);

// Fills the entries whose stages are not part of the device yet (draw
// ordering and ray tracing) with routines that refuse: null entries, 1 for
// everything else.
void FillPendingEntries(E3DPolygonDeviceEntries& entries);
// The ray-tracing entries of the SSE form, or refusing ones.
void ChooseRayEntries(E3DPolygonDeviceEntries& entries, bool sse);

i32 SetModelTransformX87(E3DPolygonDevice* device, const E3DMatrix* matrix,
                         const float* translation, const float* scale);
i32 SetModelTransformSSE(E3DPolygonDevice* device, const E3DMatrix* matrix,
                         const float* translation, const float* scale);
// Geometry stages.
E3DRenderEntry* PreparePrimitiveX87(E3DPolygonDevice* device, NBXStackHeap heap,
                                    const E3DPrimitive* primitive);
E3DRenderEntry* PreparePrimitiveSSE(E3DPolygonDevice* device, NBXStackHeap heap,
                                    const E3DPrimitive* primitive);
E3DRenderEntry* PreparePrimitiveExX87(E3DPolygonDevice* device, NBXStackHeap heap,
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
