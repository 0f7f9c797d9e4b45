// A module as assembler source: directives for its header, names, tables
// and lists, and its images as instructions and data. Assembling the
// listing gives the same module again.
#pragma once

#include <string>

#include "vm/tools/module_image.h"

namespace ULCZerova2::Tools {

std::string ListModule(const ModuleImage& image);

}  // namespace ULCZerova2::Tools
