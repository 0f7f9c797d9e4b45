// ZGLOpenGLTextureFormat: the OpenGL target, internal format and pixel
// format and type of an image buffer used as a texture.
#pragma once

#include "base/types.h"
#include "pixel/image_buffer.h"
#include "render3d/opengl/gl_api.h"

namespace ZerovaGL {

struct ZGLOpenGLTextureFormat {
    GLenum target = GL_TEXTURE_2D;
    GLenum internalFormat = GL_BGRA;
    GLenum pixelFormat = GL_BGRA;
    GLenum pixelType = GL_UNSIGNED_BYTE;

    // Chooses the formats for a root buffer: the target from its creation
    // flags (a cube face, a frame strip as a 3D texture, else 2D), the
    // formats from the colour type of its format code. 1 for a colour type
    // OpenGL is not given here (the 2D blue-first defaults stay) or a null
    // buffer.
    [[nodiscard]] NBXError FromImageBuffer(const ZGLImageBuffer* root);

    bool IsColorFormat() const {
        return internalFormat == GL_RGB || internalFormat == GL_RGBA || internalFormat == GL_BGRA;
    }
    bool IsCubeFace() const {
        return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
    }
    // Bytes of one pixel as OpenGL reads and writes it with the pixel
    // format and type; 0 when the pair is not one of those above.
    u32 BytesPerPixel() const;
};

// The cube faces in the order images stack them: -X, -Y, -Z, +X, +Y, +Z.
inline constexpr GLenum kCubeFaceTargets[6] = {
    GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z,
    GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_POSITIVE_Z};

}  // namespace ZerovaGL
