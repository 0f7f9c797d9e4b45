// The span command on arbitrary text, over a 16 x 4 picture and an 8 x 8
// texture: every line is taken or refused with a message, and a span
// changes at most the picture's width of pixels.
#include "tools/raster/fuzz/command_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    raster_tool::FuzzCommands(data, size, "image pic 16 4 32\nimage tex 8 8 32 fill 80402010\n",
                              {"span ", "pixel "}, "span: ", 16);
    return 0;
}
