// The triangle and rays commands on arbitrary text, over an 8 x 8 picture:
// every line is taken or refused with a message, and a rays run reports at
// most one hit per pixel.
#include "tools/raster/fuzz/command_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    raster_tool::FuzzCommands(data, size, "image pic 8 8 32\n", {"triangle ", "rays ", "pixel "},
                              "rays: ", 64);
    return 0;
}
