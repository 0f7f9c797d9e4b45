// Without GDI the methods compose their pictures but show nothing.
#include "graphics/window/display/display_method.h"

namespace ZerovaGL {

void ZGLWindowGDIDisplayMethod::CopyImageToWindow(ZGLAbstractWindow*, ZGLImageObject*) {}

void ZGLInterleavedGDIDisplayMethod::ClientOrigin(ZGLAbstractWindow*, i32& x, i32& y) {
    x = 0;
    y = 0;
}

void ZGLInterleavedGDIDisplayMethod::InvalidateClient(ZGLAbstractWindow*) {}

}  // namespace ZerovaGL
