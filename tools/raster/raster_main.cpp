// nbx_raster: runs the rasteriser commands of standard input (see
// raster_tool.h), with paths relative to the current folder.
#include <iostream>

#include "tools/raster/raster_tool.h"

int main() {
    return raster_tool::RunCommands(std::cin, std::cout, std::filesystem::current_path());
}
