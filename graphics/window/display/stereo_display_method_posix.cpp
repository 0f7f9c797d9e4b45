// Without Direct3D the stereo-surface method is not supported.
#include "graphics/window/display/stereo_display_method.h"

// Stands in for the stereo method where Direct3D is absent: it records size and window but refuses
// support, modes and presenting.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLNvidia3DVisionDisplayMethod, ZerovaGL::ZGLWindowDisplayMethod);

namespace ZerovaGL {

// Empty, yet it must be defined before the constructor and destructor, because the unique_ptr
// member needs a complete type to delete. The pointer itself stays null here.
struct ZGLNvidia3DVisionDisplayMethod::Direct3D {};

ZGLNvidia3DVisionDisplayMethod::ZGLNvidia3DVisionDisplayMethod() = default;
ZGLNvidia3DVisionDisplayMethod::~ZGLNvidia3DVisionDisplayMethod() = default;
void ZGLNvidia3DVisionDisplayMethod::Resize(ZGLAbstractWindow*, i32 width, i32 height) {
    viewWidth = width;
    viewHeight = height;
}
void ZGLNvidia3DVisionDisplayMethod::Attach(ZGLAbstractWindow* w) {
    window = w;
}
void ZGLNvidia3DVisionDisplayMethod::Detach(ZGLAbstractWindow*) {
    window = nullptr;
}
int ZGLNvidia3DVisionDisplayMethod::Present(ZGLAbstractWindow*, ZGLImageObject*, ZGLImageObject*) {
    return 1;
}
int ZGLNvidia3DVisionDisplayMethod::SetMode(ZGLAbstractWindow*, const char16_t*, i64) {
    // The same answer the Direct3D implementation gives for an id it does not know.
    return -1;
}
bool ZGLNvidia3DVisionDisplayMethod::IsSupported(ZGLAbstractWindow*, const char16_t*) {
    return false;
}

}  // namespace ZerovaGL
