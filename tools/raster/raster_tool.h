// nbx_raster: a text-command driver of the software rasteriser's scan
// converter and image-transfer engine, one command per line:
//   features WORD                     processor-feature word (0x1a, 0x2, 0)
//   image NAME W H DEPTH [alpha] [fill HEX]
//   load NAME PATH / save NAME PATH   32-bit pictures as PAM files
//   pixel NAME X Y                    prints the pixel's value
//   scan L T R B X0 Y0 X1 Y1 ...      prints the span list of the polygon
//                                     clipped to the inclusive rectangle
//   transfer SOURCE TARGET X Y [t N] [mode HEX] [matrix A B C D]
//                                     prints the chosen routines, then draws
//   triangle MESH COLOUR X0 Y0 Z0 X1 Y1 Z1 X2 Y2 Z2
//                                     adds a triangle of one colour to a mesh
//   rays TARGET SCALE DEPTH           casts a ray from the origin through
//                                     (x - w/2, y - h/2, SCALE) per pixel,
//                                     shades the nearest hit (ambient light,
//                                     ray depth DEPTH), prints the hit count
//   span TARGET ROW LEFT LFRAC RIGHT RFRAC TEXEL WRITE EDGE [options]
//                                     runs the named span stages (EDGE "-":
//                                     none) on one span of one row through
//                                     the span driver of their set, against a
//                                     depth row of the target's own; prints
//                                     how many pixels changed. Fractions are
//                                     hex; options: colour A B (hex colour
//                                     pair), texture NAME, uv U0 V0 DU (texel
//                                     u = U0 + DU x, v = V0), depth Z, t T
//                                     (transparency), x87 (the x87 driver)
// Lines starting with # are comments. Relative paths are taken from `folder`.
#pragma once

#include <filesystem>
#include <iosfwd>

namespace raster_tool {

// Runs every command of `in`, printing to `out`; returns 0, or 1 after the
// first command that failed (its message printed).
int RunCommands(std::istream& in, std::ostream& out, const std::filesystem::path& folder);

}  // namespace raster_tool
