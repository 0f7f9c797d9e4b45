/*
 * Plugs the OpenGL classes into the renderer's maker hooks. It builds nothing itself, as each
 * maker is passed as a function; the vertex buffer maker gives null when memory runs out.
 */
#include "render3d/opengl/opengl_registration.h"

#include "render3d/opengl/gl_buffered_renderer.h"
#include "render3d/opengl/gl_vertex_buffer.h"
#include "render3d/opengl/shader_binary_library.h"
#include "render3d/vertex_buffer.h"

namespace ZerovaGL {

void RegisterOpenGLRenderer() {
    S3DRenderer::SetShaderBinaryCacheFactory(
        []() -> S3DRenderer::ShaderBinaryCache* { return new S3DShaderBinaryLibrary; });
    SetRenderBufferMaker(
        []() -> S3DVertexBufferInterface* { return new (std::nothrow) ZGLOpenGLVertexBuffer; });
    SetRenderContextMaker(S3DContextMaker::kOpenGLBuffered, MakeOpenGLBufferedRenderer);
}

}  // namespace ZerovaGL
