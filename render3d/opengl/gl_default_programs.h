// The GLSL 1.20 sources of a context's three default programs (plain,
// Gouraud, Phong/toon), put together for the capacities a program is built
// with.
#pragma once

#include <string>

#include "base/types.h"

namespace ZerovaGL {

struct ZGLDefaultProgramOptions {
    int kind = 0;  // ZGLOpenGLDefaultShader::kPlain, kGouraud or kPhong
    u32 lights = 0;
    u32 bones = 0;       // bone-weight attributes; 0 with the second vertex set
    u32 shadowMaps = 0;  // 0 to 2
    bool secondVertexSet = false;
    bool environment = false;
    bool bump = false;
};

// The vertex and fragment shader texts for `options`.
std::string zglDefaultVertexSource(const ZGLDefaultProgramOptions& options);
std::string zglDefaultFragmentSource(const ZGLDefaultProgramOptions& options);

}  // namespace ZerovaGL
