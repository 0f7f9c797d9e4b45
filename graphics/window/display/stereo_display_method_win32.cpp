// The stereo-surface method over Direct3D 9, loaded by name.
#include <windows.h>

#include <d3d9.h>

#include <cstring>

#include "graphics/window/core/window_link.h"
#include "graphics/window/display/display_mode.h"
#include "graphics/window/display/display_pixels.h"
#include "graphics/window/display/stereo_display_method.h"
#include "graphics/window/layout/window_presentation.h"
#include "runtime/string/string.h"

// Shows two views through a full-screen Direct3D 9 device. Attach finds the window's monitor and
// adapter and creates the device; Resize sets the view size, without which no surface is made.
// Each Present locks the views, writes them into an off-screen surface created on demand,
// stretches that to the back buffer and presents it. A device reset drops the surface, and the
// next fill makes it again. Detach and the destructor release everything through one routine.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLNvidia3DVisionDisplayMethod, ZerovaGL::ZGLWindowDisplayMethod);

namespace ZerovaGL {

namespace {

using Direct3DCreate9Fn = IDirect3D9*(WINAPI*)(UINT);

// d3d9.dll, loaded by the first method made and kept for the process.
Direct3DCreate9Fn Direct3DCreate() {
    // Initialised once per process, and a failure is remembered too: if the library or its entry
    // point is missing, later calls get null without another attempt.
    static const Direct3DCreate9Fn create = [] {
        HMODULE module = LoadLibraryW(L"d3d9.dll");
        return module ? reinterpret_cast<Direct3DCreate9Fn>(
                            reinterpret_cast<void*>(GetProcAddress(module, "Direct3DCreate9")))
                      : nullptr;
    }();
    return create;
}

constexpr HRESULT kDeviceLost = static_cast<HRESULT>(0x88760868);
constexpr HRESULT kDeviceRemoved = static_cast<HRESULT>(0x88760870);

bool IsId(const char16_t* id) {
    return id && SSystem::SString::CompareStrings(id, kNVStereoBltId) == 0;
}

// An image object's picture locked for reading, as a stack record.
class ReadLock {
public:
    explicit ReadLock(ZGLImageObject* image) : image_(image) {
        // The pixel pointer doubles as the mark of a held lock: it stays null without an image or
        // when locking fails, and then nothing is unlocked and Get returns null.
        if (image_)
            record.pixels = image_->LockBuffer(&record, ZGLImageObject::lockRead, nullptr);
    }
    ~ReadLock() {
        if (record.pixels)
            static_cast<void>(image_->UnlockBuffer(ZGLImageObject::lockRead));
    }
    // A copy would unlock the same image twice.
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;
    ZGLImageBuffer* Get() { return record.pixels ? &record : nullptr; }

private:
    ZGLImageObject* image_;
    ZGLImageBuffer record;
};

}  // namespace

struct ZGLNvidia3DVisionDisplayMethod::Direct3D {
    ZGLDisplayMode displayMode;
    IDirect3D9* direct3d = nullptr;
    // Kept after the device is created, because ResetDevice passes the same parameters again.
    D3DPRESENT_PARAMETERS* parameters = nullptr;
    IDirect3DSurface9* surface = nullptr;
};

ZGLNvidia3DVisionDisplayMethod::ZGLNvidia3DVisionDisplayMethod() : d3d(new Direct3D) {
    static_cast<void>(Direct3DCreate());
}

ZGLNvidia3DVisionDisplayMethod::~ZGLNvidia3DVisionDisplayMethod() {
    ReleaseAll();
}

// Releases in reverse order of creation and clears each pointer, so it may be called repeatedly,
// as happens when the destructor follows Detach or a creation fails halfway.
void ZGLNvidia3DVisionDisplayMethod::ReleaseAll() {
    if (d3d->surface)
        d3d->surface->Release();
    d3d->surface = nullptr;
    if (device)
        static_cast<IDirect3DDevice9*>(device)->Release();
    device = nullptr;
    if (d3d->direct3d)
        d3d->direct3d->Release();
    d3d->direct3d = nullptr;
    delete d3d->parameters;
    d3d->parameters = nullptr;
}

bool ZGLNvidia3DVisionDisplayMethod::CreateDevice(void* handle, i32 width, i32 height,
                                                  u32 adapter) {
    Direct3DCreate9Fn create = Direct3DCreate();
    if (!create)
        return false;
    // Attaching again replaces the earlier device. This comes after the test for the library, so
    // without it existing objects are left alone, and before the new parameters, which it would
    // delete.
    ReleaseAll();
    d3d->direct3d = create(D3D_SDK_VERSION);
    if (!d3d->direct3d)
        return false;
    d3d->parameters = new D3DPRESENT_PARAMETERS{};
    D3DPRESENT_PARAMETERS& p = *d3d->parameters;
    p.BackBufferWidth = static_cast<UINT>(width);
    p.BackBufferHeight = static_cast<UINT>(height);
    p.BackBufferFormat = D3DFMT_A8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    // Full screen, so the back buffer takes the monitor's size that Attach passes in, not the
    // view's.
    p.Windowed = FALSE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D16;
    p.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    IDirect3DDevice9* created = nullptr;
    // FPU_PRESERVE: without it the device drops the thread's x87 unit to
    // single precision, and every later double computed there through it
    // (the math library's routines, the x87 forms) loses its low bits.
    if (FAILED(d3d->direct3d->CreateDevice(
            adapter, D3DDEVTYPE_HAL, static_cast<HWND>(handle),
            D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE, &p, &created)) ||
        !created) {
        ReleaseAll();
        return false;
    }
    device = created;
    return true;
}

int ZGLNvidia3DVisionDisplayMethod::ResetDevice() {
    if (!device)
        return 1;
    // Direct3D 9 refuses a reset while a surface from the default pool exists. FillSurface creates
    // a new one when it finds none.
    if (d3d->surface)
        d3d->surface->Release();
    d3d->surface = nullptr;
    D3DPRESENT_PARAMETERS& p = *d3d->parameters;
    if (p.Windowed) {
        RECT client{};
        GetClientRect(static_cast<HWND>(windowHandle), &client);
        p.BackBufferWidth = static_cast<UINT>(client.right);
        p.BackBufferHeight = static_cast<UINT>(client.bottom);
    }
    return FAILED(static_cast<IDirect3DDevice9*>(device)->Reset(&p)) ? 1 : 0;
}

void ZGLNvidia3DVisionDisplayMethod::Resize(ZGLAbstractWindow*, i32 width, i32 height) {
    viewWidth = width;
    viewHeight = height;
    // Without a device this does nothing, so Resize may come before Attach; the size is then used
    // by the first fill.
    static_cast<void>(ResetDevice());
}

void ZGLNvidia3DVisionDisplayMethod::Attach(ZGLAbstractWindow* w) {
    window = w;
    windowHandle = zglWindowHandleOf(w);
    HWND handle = static_cast<HWND>(windowHandle);
    // Without a window handle no device is made, and Present keeps returning 1.
    if (!handle)
        return;
    const ZGLEdges rect = zglNormalWindowRect(handle);
    const Rect windowRect{rect.left, rect.top, rect.Width(), rect.Height()};
    // This string hides the member of the same name for the rest of the function; CreateDevice
    // sets the member.
    SSystem::SString device;
    void* monitor = nullptr;
    // The primary screen's size and adapter 0 hold unless the monitor search below finds better
    // values.
    i32 width = GetSystemMetrics(SM_CXSCREEN);
    i32 height = GetSystemMetrics(SM_CYSCREEN);
    int adapter = 0;
    Rect monitorRect;
    const char16_t* name = d3d->displayMode.FindMonitorDevice(device, &windowRect, &monitor);
    if (name &&
        d3d->displayMode.FindMonitorByName(name, &monitorRect, nullptr, nullptr) == NBX_SUCCESS) {
        width = monitorRect.w;
        height = monitorRect.h;
        ZGLGuid guid;
        // Only the ordinal is wanted. When the lookup finds no adapter it leaves the value at 0,
        // the default adapter.
        static_cast<void>(d3d->displayMode.FindAdapterOrdinal(&guid, monitor, &adapter));
    }
    if (CreateDevice(handle, width, height, static_cast<u32>(adapter))) {
        for (int i = 0; i < 2; ++i)
            if (FillSurface(nullptr, nullptr))
                static_cast<void>(PresentSurface());
    }
}

void ZGLNvidia3DVisionDisplayMethod::Detach(ZGLAbstractWindow*) {
    ReleaseAll();
}

bool ZGLNvidia3DVisionDisplayMethod::FillSurface(ZGLImageObject* first, ZGLImageObject* second) {
    auto* dev = static_cast<IDirect3DDevice9*>(device);
    if (!dev)
        return false;
    // Made on demand, twice the view's width for the two halves and one line higher for the
    // header.
    if (!d3d->surface) {
        if (viewWidth <= 0 || viewHeight <= 0)
            return false;
        if (FAILED(dev->CreateOffscreenPlainSurface(
                static_cast<UINT>(viewWidth) * 2, static_cast<UINT>(viewHeight) + 1,
                D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &d3d->surface, nullptr)))
            return false;
    }
    D3DSURFACE_DESC desc{};
    // The fill writes 32-bit ARGB pixels, so any other format is refused before locking.
    if (FAILED(d3d->surface->GetDesc(&desc)) || desc.Format != D3DFMT_A8R8G8B8)
        return false;
    D3DLOCKED_RECT locked{};
    if (FAILED(d3d->surface->LockRect(&locked, nullptr, 0)))
        return false;
    // Either object may be null or fail to lock; the fill then leaves that half as it was. Both
    // locks last until the function returns.
    ReadLock a(first), b(second);
    const NBXError filled =
        zglFillStereoSurface(static_cast<u8*>(locked.pBits), locked.Pitch, viewWidth, viewHeight,
                             a.Get(), b.Get(), parameter);
    // Unlocked before the result is looked at, so a failed fill does not leave the surface locked,
    // which would make the stretch fail.
    d3d->surface->UnlockRect();
    return filled == NBX_SUCCESS;
}

int ZGLNvidia3DVisionDisplayMethod::PresentSurface() {
    auto* dev = static_cast<IDirect3DDevice9*>(device);
    if (!dev || !d3d->surface)
        return 1;
    IDirect3DSurface9* back = nullptr;
    if (FAILED(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back)
        return 1;
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
    dev->BeginScene();
    // The source includes the header line, so the header reaches the back buffer with the picture.
    // For a 960x1080 view, 1920x1081 pixels are stretched to 960x1080.
    const RECT from{0, 0, viewWidth * 2, viewHeight + 1};
    const RECT to{0, 0, viewWidth, viewHeight};
    const HRESULT stretched = dev->StretchRect(d3d->surface, &from, back, &to, D3DTEXF_NONE);
    dev->EndScene();
    const HRESULT presented = dev->Present(nullptr, nullptr, nullptr, nullptr);
    // The reference from GetBackBuffer must be given up before the reset below, which fails while
    // one is held.
    back->Release();
    if (presented == D3D_OK)
        return FAILED(stretched) ? 1 : 0;
    // A lost or removed device is reset at once, but this frame still counts as failed, so that
    // Present fills and presents again.
    if (presented == kDeviceLost || presented == kDeviceRemoved)
        static_cast<void>(ResetDevice());
    return 1;
}

int ZGLNvidia3DVisionDisplayMethod::Present(ZGLAbstractWindow*, ZGLImageObject* first,
                                            ZGLImageObject* second) {
    if (!device)
        return 1;
    static_cast<void>(FillSurface(first, second));
    if (PresentSurface() == 0)
        return 0;
    // The refill is needed because a reset in the failed attempt has released the surface. The
    // second result is final; there is no further attempt.
    static_cast<void>(FillSurface(first, second));
    return PresentSurface();
}

int ZGLNvidia3DVisionDisplayMethod::SetMode(ZGLAbstractWindow*, const char16_t* id, i64 p) {
    if (!IsId(id))
        return -1;
    // Keeps the low 32 bits. The value is read at the next fill, so changing it needs no device
    // reset.
    parameter = static_cast<u32>(p);
    return 0;
}

bool ZGLNvidia3DVisionDisplayMethod::IsSupported(ZGLAbstractWindow*, const char16_t* id) {
    // Judged by the id alone; whether a device could be made shows only in Present's result.
    return IsId(id);
}

}  // namespace ZerovaGL
