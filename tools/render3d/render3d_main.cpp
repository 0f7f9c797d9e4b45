// nbx_render3d: runs the scene of standard input (see render3d_tool.h),
// with paths relative to the current folder.
#include <iostream>

#include "tools/render3d/render3d_tool.h"

int main() {
    return render3d_tool::RunScene(std::cin, std::cout, std::filesystem::current_path());
}
