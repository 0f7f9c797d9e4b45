// nbx_render3d: draws a text scene through a 3-D render context and saves
// the picture as PAM. One command per line (numbers decimal, colours and
// flags hexadecimal, # starts a comment):
//   context TYPE               2 the buffered software renderer (the
//                              factory's type 2), 3 the buffered OpenGL
//                              renderer (type 3) on a context of its own,
//                              software the direct software renderer,
//                              standard the polygon-device context
//   programs [gouraud] [phong] the OpenGL default programs to compile
//                              besides the plain one (before context)
//   target W H [FILL]          ARGB target, filled (default 0)
//   zbuffer                    a float z-buffer of the target's size
//   screen CX CY DISTANCE [SCALE]
//   camera R00 R01 R02 R10 R11 R12 R20 R21 R22 PX PY PZ
//   parallax X Y Z             view -1|0|1
//   light KIND COLOUR BRIGHTNESS ATTENUATION PX PY PZ DX DY DZ [ANGLE GRADATION]
//   lights                     hands the lights given so far to the context
//   fog COLOUR START END | fog off
//   shading FLAGS              the renderer's shading flags
//   texture NAME PATH          a PAM picture
//   material NAME FLAGS MUL ADD [TEXTURE]
//   vertex X Y Z [U V [MUL ADD]]
//   list MATERIAL I0 I1 I2 ... / strip MATERIAL
//                              submits the vertices given since the last
//                              submission (every index checked by the
//                              renderer, which skips bad triangles)
//   transparency N             the paint transparency, 0 opaque .. 256
//   clear COLOUR [FLAGS]       begin / end / flush / finish
//   save PATH                  detaches (drawing what is pending) and saves
// Each submission prints its result. Paths are taken from `folder`; with an
// empty folder, texture and save are refused (for untrusted scenes).
#pragma once

#include <filesystem>
#include <iosfwd>

namespace render3d_tool {

// Runs the scene; 0, or 1 after the first command that failed (its
// message printed to `out`).
int RunScene(std::istream& in, std::ostream& out, const std::filesystem::path& folder);

}  // namespace render3d_tool
