// Lays the pixel transfers of OpenGL out like an image buffer's lines for
// one scope: the row length and alignment of packing or unpacking are set
// when the lines are not what OpenGL assumes (width x pixel size, padded to
// 4 bytes) and put back to those defaults at the end. The caller checks
// that the line is a whole number of pixels.
#pragma once

#include "pixel/image_buffer.h"
#include "render3d/opengl/gl_api.h"

namespace ZerovaGL {

class ZGLPixelRows {
public:
    ZGLPixelRows(GLenum rowLengthName, GLenum alignmentName, const ZGLImageBuffer& buffer);
    ~ZGLPixelRows();
    ZGLPixelRows(const ZGLPixelRows&) = delete;
    ZGLPixelRows& operator=(const ZGLPixelRows&) = delete;

private:
    GLenum rowLengthName;
    GLenum alignmentName;
    bool changed = false;
};

}  // namespace ZerovaGL
