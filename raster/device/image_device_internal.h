// What the polygon device shares with its 2-D part's routines.
#pragma once

#include "raster/e3d_device.h"

namespace e3d_detail {

// Fills 2-D entries 1-7, 9, 10 and 12-17; the first two and SetOrigin come
// from the caller (stand-alone or embedded forms).
void FillImageDeviceEntries(E3DImageDeviceEntries& entries);

// Creates the private heap of a device below the image heap: 8 KiB at
// first, without a lock (a device belongs to one thread).
[[nodiscard]] NBXHeap CreateDeviceHeap();

// Frees the edge table and the span buffer of a 2-D part.
void FreeImageDeviceTables(E3DImageDevice* device);

}  // namespace e3d_detail
