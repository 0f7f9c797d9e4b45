// The span stages of both sets by name, for the span command.
#pragma once

#include <string>

#include "raster/e3d_device.h"

namespace raster_tool {

// The stage of that name, or null.
E3DSpanKernel SpanStageByName(const std::string& name);

}  // namespace raster_tool
