// Makes the OpenGL renderers' services known to the layers below them.
#pragma once

namespace ZerovaGL {

// Installs the shader-binary library as the renderer's program cache.
void RegisterOpenGLRenderer();

}  // namespace ZerovaGL
