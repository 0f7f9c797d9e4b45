/*
 * Translates an image's root buffer record into the enums OpenGL needs to store and transfer it as
 * a texture. The creation flags choose the target, and the colour type independently chooses the
 * formats and pixel type. The byte count is then derived from those chosen fields, not from the
 * image's own format code.
 */
#include "render3d/opengl/gl_texture_format.h"

namespace ZerovaGL {

NBXError ZGLOpenGLTextureFormat::FromImageBuffer(const ZGLImageBuffer* root) {
    *this = ZGLOpenGLTextureFormat{};
    if (!root)
        return NBX_FAILURE;
    const u64 flags = root->creationFlags;
    // Cube faces are tested first, so they win when both flags are set.
    if (flags & kImageCreateCubeFaces) {
        // Faces 6 and 7 of the three bits repeat -X.
        static constexpr GLenum kFaceOfIndex[8] = {
            kCubeFaceTargets[0], kCubeFaceTargets[1], kCubeFaceTargets[2], kCubeFaceTargets[3],
            kCubeFaceTargets[4], kCubeFaceTargets[5], kCubeFaceTargets[0], kCubeFaceTargets[0]};
        // The mask keeps the index within the eight entries; 3, for example, gives +X.
        target = kFaceOfIndex[(flags >> kImageCreateFaceShift) & 7];
    } else if (flags & kImageCreateFrameStrip) {
        target = GL_TEXTURE_3D;
    }
    switch (root->format & formatTypeMask) {
        case formatRGB:
            internalFormat = pixelFormat = GL_BGRA;
            pixelType = GL_UNSIGNED_BYTE;
            return NBX_SUCCESS;
        case formatGray:
            internalFormat = pixelFormat = GL_LUMINANCE;
            pixelType = GL_UNSIGNED_BYTE;
            return NBX_SUCCESS;
        case formatBGR:
            internalFormat = pixelFormat = GL_RGBA;
            pixelType = GL_UNSIGNED_BYTE;
            return NBX_SUCCESS;
        case formatZ:
            internalFormat = pixelFormat = GL_DEPTH_COMPONENT;
            pixelType = GL_FLOAT;
            return NBX_SUCCESS;
        // The target chosen from the flags stays; only the format fields keep their defaults.
        default:
            return NBX_FAILURE;
    }
}

u32 ZGLOpenGLTextureFormat::BytesPerPixel() const {
    switch (pixelFormat) {
        case GL_BGRA:
        case GL_RGBA:
            return pixelType == GL_UNSIGNED_BYTE ? 4 : 0;
        case GL_LUMINANCE:
            return pixelType == GL_UNSIGNED_BYTE ? 1 : 0;
        // Depth travels as one float, hence 4 bytes.
        case GL_DEPTH_COMPONENT:
            return pixelType == GL_FLOAT ? 4 : 0;
        default:
            return 0;
    }
}

}  // namespace ZerovaGL
