// The names of the transfer engine's routines, for printing what a
// transfer chose.
#pragma once

namespace raster_tool {

// The routine's name, or "-" for null and unknown addresses.
const char* RoutineName(const void* routine);

}  // namespace raster_tool
