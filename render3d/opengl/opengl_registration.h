// Makes the OpenGL renderers' services known to the layers below them.
#pragma once

namespace ZerovaGL {

// Installs the shader-binary library as the renderer's program cache and
// the OpenGL vertex buffer as the storage of OpenGL (type 3) vertex buffers,
// and the OpenGL buffered renderer as the render context of type 3.
void RegisterOpenGLRenderer();

}  // namespace ZerovaGL
