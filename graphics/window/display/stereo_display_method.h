// The "NVStereoBLT" display method: both views side by side in one
// off-screen surface with the stereo image header on an extra last line,
// stretched to the back buffer of a full-screen Direct3D 9 device, where
// the stereo display driver picks them up. Where no device can be made,
// presenting reports 1 and nothing else happens; without Direct3D (outside
// Windows) the method is not supported.
#pragma once

#include <memory>

#include "graphics/window/display/display_method.h"

namespace ZerovaGL {

class ZGLNvidia3DVisionDisplayMethod : public ZGLWindowDisplayMethod {
    NBX_DECLARE_CLASS()

public:
    ZGLNvidia3DVisionDisplayMethod();
    ~ZGLNvidia3DVisionDisplayMethod() override;

    // View size; resets the device (the surface is made again).
    void Resize(ZGLAbstractWindow* window, i32 width, i32 height) override;
    // Finds the window's monitor and adapter and creates the device.
    void Attach(ZGLAbstractWindow* window) override;
    // Releases the surface, the device and Direct3D.
    void Detach(ZGLAbstractWindow* window) override;
    // Fills the surface and presents; once more when that fails.
    [[nodiscard]] int Present(ZGLAbstractWindow* window, ZGLImageObject* firstView,
                              ZGLImageObject* secondView) override;
    [[nodiscard]] int SetMode(ZGLAbstractWindow* window, const char16_t* methodId,
                              i64 parameter) override;
    bool IsSupported(ZGLAbstractWindow* window, const char16_t* methodId) override;

    bool HasDevice() const { return device != nullptr; }
    u32 GetParameter() const { return parameter; }

private:
    struct Direct3D;  // the platform's objects
    [[nodiscard]] bool CreateDevice(void* windowHandle, i32 width, i32 height, u32 adapter);
    [[nodiscard]] int ResetDevice();
    [[nodiscard]] bool FillSurface(ZGLImageObject* first, ZGLImageObject* second);
    [[nodiscard]] int PresentSurface();
    void ReleaseAll();

    ZGLAbstractWindow* window = nullptr;
    std::unique_ptr<Direct3D> d3d;
    void* device = nullptr;  // IDirect3DDevice9
    void* windowHandle = nullptr;
    i32 viewWidth = 0;
    i32 viewHeight = 0;
    u32 parameter = 0;
};

}  // namespace ZerovaGL
