# A span past the picture's right edge is refused.
image pic 8 2 32
span pic 0 0 0 9 ffff e3dColourSpan e3dWriteCopy -
