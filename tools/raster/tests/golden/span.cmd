# A textured span on row 1 of an 8 x 2 picture: columns 2 .. 6 take the
# texel 0x40 (the first pixel's fraction 0x101 skips column 1); a white
# span behind it (depth 9) passes only where nothing was drawn (columns 0,
# 1 and 7); a translucent x87 colour span on row 0 draws 0x80 at half
# strength.
image pic 8 2 32
image tex 8 8 32 fill 40
pixel pic 0 0
span pic 1 1 101 6 ffff e3dTexelUnlitNearestClamp e3dWriteDepthTested - texture tex uv 0 0 1
span pic 1 0 0 7 ffff e3dColourSpan e3dWriteDepthTested e3dSmoothSpanEdges colour 0 00ffffff depth 9
span pic 0 0 0 3 ffff e3dColourSpanX87 e3dWriteTranslucentDepthTestedX87 - colour 0 00808080 t 128 x87
pixel pic 1 0
pixel pic 2 1
pixel pic 6 1
