#include "render3d/opengl/opengl_registration.h"

#include "render3d/opengl/shader_binary_library.h"

namespace ZerovaGL {

void RegisterOpenGLRenderer() {
    S3DRenderer::SetShaderBinaryCacheFactory(
        []() -> S3DRenderer::ShaderBinaryCache* { return new S3DShaderBinaryLibrary; });
}

}  // namespace ZerovaGL
