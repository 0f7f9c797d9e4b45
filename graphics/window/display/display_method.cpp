// The GDI display methods: picture upkeep, mode selection and composition.
#include "graphics/window/display/display_method.h"

#include "graphics/window/core/window_link.h"
#include "graphics/window/display/display_pixels.h"
#include "runtime/string/string.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLWindowDisplayMethod, NBXObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLWindowGDIDisplayMethod, ZerovaGL::ZGLWindowDisplayMethod);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLAnaglyphGDIDisplayMethod, ZerovaGL::ZGLWindowGDIDisplayMethod);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLInterleavedGDIDisplayMethod, ZerovaGL::ZGLWindowGDIDisplayMethod);

namespace ZerovaGL {

bool ZGLWindowDisplayMethod::IsMethodId(const char16_t* id, const char16_t* wanted) {
    // A null id answers false before the comparison runs, so callers may pass an id they never
    // received.
    return id && SSystem::SString::CompareStrings(id, wanted) == 0;
}

void ZGLWindowGDIDisplayMethod::Resize(ZGLAbstractWindow*, i32 width, i32 height) {
    ZGLImageBufferInfo info;
    // An unchanged size keeps the picture and its contents. If the info cannot be read, the test
    // fails and the picture is created. The result of the creation is dropped here;
    // ComposeAndPresent notices a picture it cannot lock and answers 1.
    if (picture.GetImageInfo(&info) == NBX_SUCCESS && info.width == width && info.height == height)
        return;
    static_cast<void>(picture.CreateImage(width, height, formatARGB, 32, 0, 1, 0));
}

int ZGLWindowGDIDisplayMethod::Present(ZGLAbstractWindow* window, ZGLImageObject* firstView,
                                       ZGLImageObject*) {
    CopyImageToWindow(window, firstView);
    return 0;
}

template <class Compose>
int ZGLWindowGDIDisplayMethod::ComposeAndPresent(ZGLAbstractWindow* window, ZGLImageObject* first,
                                                 ZGLImageObject* second, Compose compose) {
    // Without a second view there is nothing to combine, so the first goes to the window directly
    // and the picture is left untouched.
    if (!second) {
        CopyImageToWindow(window, first);
        return 0;
    }
    if (!first)
        return 1;
    ZGLLockedPixels out, a, b;
    out.pixels = picture.LockBuffer(&out.info, ZGLImageObject::lockWrite, nullptr);
    if (!out.pixels)
        return 1;
    bool composed = false;
    {
        // Each holder is made only after its lock succeeded, so an early return releases just the
        // locks already taken. The inner scope ends before the copy below, because the picture has
        // to be unlocked before its DIB section is read.
        ZGLImageLockHolder unlockPicture(&picture, ZGLImageObject::lockWrite);
        a.pixels = first->LockBuffer(&a.info, ZGLImageObject::lockRead, nullptr);
        if (!a.pixels)
            return 1;
        ZGLImageLockHolder unlockFirst(first, ZGLImageObject::lockRead);
        b.pixels = second->LockBuffer(&b.info, ZGLImageObject::lockRead, nullptr);
        if (!b.pixels)
            return 1;
        ZGLImageLockHolder unlockSecond(second, ZGLImageObject::lockRead);
        composed = compose(out, a, b) == NBX_SUCCESS;
    }
    // The write unlock has committed the picture's DIB copy.
    CopyImageToWindow(window, &picture);
    return composed ? 0 : 1;
}

int ZGLAnaglyphGDIDisplayMethod::Present(ZGLAbstractWindow* window, ZGLImageObject* first,
                                         ZGLImageObject* second) {
    return ComposeAndPresent(
        window, first, second,
        [](ZGLLockedPixels& out, const ZGLLockedPixels& a, const ZGLLockedPixels& b) {
            return zglComposeAnaglyph(out, a, b);
        });
}

int ZGLAnaglyphGDIDisplayMethod::SetMode(ZGLAbstractWindow*, const char16_t* id, i64) {
    return IsMethodId(id, kAnaglyphViewId) ? 0 : -1;
}

bool ZGLAnaglyphGDIDisplayMethod::IsSupported(ZGLAbstractWindow*, const char16_t* id) {
    return IsMethodId(id, kAnaglyphViewId);
}

void ZGLInterleavedGDIDisplayMethod::OnWindowMoved(ZGLAbstractWindow* window) {
    i32 x = 0, y = 0;
    ClientOrigin(window, x, y);
    // Bit 0 of the parameter picks the axis: set uses x (columns), clear uses y (lines). With
    // parameter 1, an origin x of 101 gives parity 2; a move to 103 keeps it and returns early,
    // while a move to 104 gives 0 and requests a frame. The bit test also holds for negative
    // origins, as on a monitor left of the primary one.
    const i32 along = (parameter & 1) ? x : y;
    const i32 newParity = (along & 1) ? 2 : 0;
    if (newParity == parity)
        return;
    parity = newParity;
    zglPostWindowUpdate(window);
}

int ZGLInterleavedGDIDisplayMethod::Present(ZGLAbstractWindow* window, ZGLImageObject* first,
                                            ZGLImageObject* second) {
    const u32 mode = parameter;
    const i32 side = parity;
    return ComposeAndPresent(
        window, first, second,
        [mode, side](ZGLLockedPixels& out, const ZGLLockedPixels& a, const ZGLLockedPixels& b) {
            return zglComposeInterleaved(out, a, b, mode, side);
        });
}

int ZGLInterleavedGDIDisplayMethod::SetMode(ZGLAbstractWindow* window, const char16_t* id, i64 p) {
    if (!IsMethodId(id, kInterleavedViewId))
        return -1;
    if (static_cast<u64>(p) == u64{parameter})
        return 0;
    // The parameter must be stored before OnWindowMoved, which reads bit 0 to choose the axis. The
    // invalidation is needed as well, since OnWindowMoved requests nothing when the parity stays
    // the same: at origin (100, 50), going from 0 to 1 changes lines to columns but leaves parity
    // 0.
    parameter = static_cast<u32>(p);
    OnWindowMoved(window);
    InvalidateClient(window);
    return 0;
}

bool ZGLInterleavedGDIDisplayMethod::IsSupported(ZGLAbstractWindow*, const char16_t* id) {
    return IsMethodId(id, kInterleavedViewId);
}

}  // namespace ZerovaGL
