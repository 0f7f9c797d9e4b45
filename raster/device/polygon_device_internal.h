// The routines behind the polygon device's 3-D entries, by form.
#pragma once

#include "raster/e3d_device.h"

namespace e3d_detail {

// Puts the x87 or the SSE routine into every entry that has both.
void ChooseDeviceForms(E3DPolygonDeviceEntries& entries, bool sse);

// Fills the entries whose stages are not part of the device yet (geometry,
// draw ordering and ray tracing) with routines that refuse: null entries,
// 1 for everything else.
void FillPendingEntries(E3DPolygonDeviceEntries& entries);

i32 SetModelTransformX87(E3DPolygonDevice* device, const E3DMatrix* matrix,
                         const float* translation, const float* scale);
i32 SetModelTransformSSE(E3DPolygonDevice* device, const E3DMatrix* matrix,
                         const float* translation, const float* scale);
i32 TransformPointsX87(E3DPolygonDevice* device, float* dst, const float* src, u32 count);
i32 TransformPointsSSE(E3DPolygonDevice* device, float* dst, const float* src, u32 count);

}  // namespace e3d_detail
