// Display methods: how the two views of a stereo frame reach the monitor.
// ZGLWindowDisplayMethod is the interface the view producer talks to; the
// GDI methods combine the views into one picture (an anaglyph, or lines or
// columns interleaved for polarised panels) and copy it to the window.
#pragma once

#include "base/object/object.h"
#include "base/types.h"
#include "graphics/object/image_holder.h"

namespace ZerovaGL {

class ZGLAbstractWindow;
class ZGLDisplayMode;

class ZGLWindowDisplayMethod : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    ~ZGLWindowDisplayMethod() override = default;

    // The client size changed.
    virtual void Resize(ZGLAbstractWindow* window, i32 width, i32 height) = 0;
    virtual void Attach(ZGLAbstractWindow*) {}
    virtual void Detach(ZGLAbstractWindow*) {}
    virtual void OnWindowMoved(ZGLAbstractWindow*) {}
    // True when the method took over full screen itself.
    virtual bool EnterFullScreen(ZGLAbstractWindow*, u32 /*bits*/, u32 /*frequency*/,
                                 bool /*physicalMode*/, const char16_t* /*monitorDevice*/) {
        return false;
    }
    virtual void LeaveFullScreen(ZGLAbstractWindow*) {}
    // Shows a frame: 0 shown, 1 not.
    [[nodiscard]] virtual int Present(ZGLAbstractWindow* window, ZGLImageObject* firstView,
                                      ZGLImageObject* secondView) = 0;
    // 0 accepted, -1 when the id names another method.
    [[nodiscard]] virtual int SetMode(ZGLAbstractWindow* window, const char16_t* methodId,
                                      i64 parameter) = 0;
    virtual bool IsStereo() { return true; }
    virtual bool IsSupported(ZGLAbstractWindow* window, const char16_t* methodId) = 0;

    // True when `id` is the method id `wanted` (false for null).
    static bool IsMethodId(const char16_t* id, const char16_t* wanted);
};

// Presents one combined picture with GDI.
class ZGLWindowGDIDisplayMethod : public ZGLWindowDisplayMethod {
    NBX_DECLARE_CLASS()

public:
    // Re-creates the picture (32-bit ARGB) when its size differs.
    void Resize(ZGLAbstractWindow* window, i32 width, i32 height) override;
    // Copies the first view to the window.
    [[nodiscard]] int Present(ZGLAbstractWindow* window, ZGLImageObject* firstView,
                              ZGLImageObject* secondView) override;

    ZGLImage& GetPicture() { return picture; }

    // BitBlt of the image's DIB section to the window's client origin;
    // nothing without a window or a DIB section.
    static void CopyImageToWindow(ZGLAbstractWindow* window, ZGLImageObject* image);

protected:
    // Locks both views for reading and the picture for writing and runs
    // the composition; a lock that fails skips the frame (1).
    template <class Compose>
    int ComposeAndPresent(ZGLAbstractWindow* window, ZGLImageObject* first, ZGLImageObject* second,
                          Compose compose);

    ZGLImage picture;
};

class ZGLAnaglyphGDIDisplayMethod : public ZGLWindowGDIDisplayMethod {
    NBX_DECLARE_CLASS()

public:
    [[nodiscard]] int Present(ZGLAbstractWindow* window, ZGLImageObject* firstView,
                              ZGLImageObject* secondView) override;
    [[nodiscard]] int SetMode(ZGLAbstractWindow* window, const char16_t* methodId,
                              i64 parameter) override;
    bool IsSupported(ZGLAbstractWindow* window, const char16_t* methodId) override;
};

class ZGLInterleavedGDIDisplayMethod : public ZGLWindowGDIDisplayMethod {
    NBX_DECLARE_CLASS()

public:
    // Parity from the client origin: 2 when its x (columns) or y (lines) is
    // odd; a change asks the window for a new frame.
    void OnWindowMoved(ZGLAbstractWindow* window) override;
    [[nodiscard]] int Present(ZGLAbstractWindow* window, ZGLImageObject* firstView,
                              ZGLImageObject* secondView) override;
    [[nodiscard]] int SetMode(ZGLAbstractWindow* window, const char16_t* methodId,
                              i64 parameter) override;
    bool IsSupported(ZGLAbstractWindow* window, const char16_t* methodId) override;

    u32 GetParameter() const { return parameter; }
    i32 GetParity() const { return parity; }

    // The client origin in screen coordinates ((0, 0) without a window);
    // invalidates the whole client area.
    static void ClientOrigin(ZGLAbstractWindow* window, i32& x, i32& y);
    static void InvalidateClient(ZGLAbstractWindow* window);

private:
    u32 parameter = 0;
    i32 parity = 0;
};

// The method ids.
inline constexpr char16_t kAnaglyphViewId[] = u"AnaglyphView";
inline constexpr char16_t kInterleavedViewId[] = u"InterleavedView";
inline constexpr char16_t kNVStereoBltId[] = u"NVStereoBLT";

}  // namespace ZerovaGL
