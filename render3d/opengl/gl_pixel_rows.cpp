/*
 * The constructor sets the two pixel-store values only for lines the defaults would misplace, and
 * notes that in a flag so that the destructor resets nothing otherwise.
 */
#include "render3d/opengl/gl_pixel_rows.h"

namespace ZerovaGL {

ZGLPixelRows::ZGLPixelRows(GLenum rowLengthName, GLenum alignmentName, const ZGLImageBuffer& buffer)
    : rowLengthName(rowLengthName), alignmentName(alignmentName) {
    const i64 packed = i64{buffer.width} * buffer.pitchPixel;
    // Five pixels of 3 bytes pack to 15, no multiple of 4, so a line of exactly 15 bytes still
    // needs alignment 1.
    if (buffer.pitchPixel <= 0 || (packed == buffer.pitchLine && packed % 4 == 0))
        return;
    glPixelStorei(rowLengthName, buffer.pitchLine / buffer.pitchPixel);
    glPixelStorei(alignmentName, 1);
    changed = true;
}

ZGLPixelRows::~ZGLPixelRows() {
    if (!changed)
        return;
    glPixelStorei(rowLengthName, 0);
    glPixelStorei(alignmentName, 4);
}

}  // namespace ZerovaGL
