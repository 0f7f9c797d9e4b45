// OpenGL on WGL: a hidden pop-up window of the context's thread carries the
// pixel format the context is made for.
#include <windows.h>

#include "render3d/opengl/gl_platform_context.h"

namespace ZerovaGL {

namespace {

constexpr wchar_t kWindowClass[] = L"ZGLOpenGLContextWindow";

// Runs for each context made. From the second one on the class is already registered, which counts
// as success. CS_OWNDC gives each window a device context of its own, which stays valid along with
// its pixel format.
bool RegisterWindowClass(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

class WglContext : public ZGLPlatformContext {
public:
    WglContext(HWND window, HDC dc, HGLRC context) : window(window), dc(dc), context(context) {}
    // Undoes Make in reverse: the context is unbound before it is deleted, and the device context
    // goes back before its window is destroyed. Windows lets only the creating thread destroy a
    // window, so this must run there.
    ~WglContext() override {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(context);
        ReleaseDC(window, dc);
        DestroyWindow(window);
    }
    void PumpMessages() override {
        MSG message;
        // The null window takes in every message of the calling thread, not just those of this
        // window. PeekMessageW does not wait, so the loop ends once the queue is empty.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

private:
    HWND window;
    HDC dc;
    HGLRC context;
};

}  // namespace

std::unique_ptr<ZGLPlatformContext> ZGLPlatformContext::Make(std::string& error) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!RegisterWindowClass(instance)) {
        error = "the context's window class cannot be registered";
        return nullptr;
    }
    const HWND window =
        CreateWindowExW(0, kWindowClass, L"", WS_POPUP | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0,
                        16, 16, nullptr, nullptr, instance, nullptr);
    if (!window) {
        error = "no window for the context";
        return nullptr;
    }
    const HDC dc = GetDC(window);
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof(format);
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cAlphaBits = 8;
    format.cDepthBits = 24;
    format.cStencilBits = 8;
    format.iLayerType = PFD_MAIN_PLANE;
    // A missing device context gives index 0, which leads into the shared failure path below.
    // ChoosePixelFormat returns the nearest format, not necessarily an exact match.
    const int index = dc ? ChoosePixelFormat(dc, &format) : 0;
    HGLRC context = nullptr;
    // The pixel format must be set before the context is created, and a window accepts one only
    // once.
    if (index && SetPixelFormat(dc, index, &format))
        context = wglCreateContext(dc);
    // Reached with any part missing, so each handle is tested before it is given back; the window
    // exists in every case.
    if (!context || !wglMakeCurrent(dc, context)) {
        if (context)
            wglDeleteContext(context);
        if (dc)
            ReleaseDC(window, dc);
        DestroyWindow(window);
        error = "no WGL context with an RGBA8, depth 24, stencil 8 format";
        return nullptr;
    }
    return std::make_unique<WglContext>(window, dc, context);
}

void* ZGLPlatformContext::GetProcAddress(const char* name) {
    // wglGetProcAddress covers extensions and functions later than OpenGL 1.1 and needs a current
    // context. The 1.1 functions are plain exports of opengl32.dll, so they are found by the
    // second lookup.
    void* address = reinterpret_cast<void*>(wglGetProcAddress(name));
    // Some drivers answer 1, 2, 3 or -1 for "not found".
    const auto value = reinterpret_cast<INT_PTR>(address);
    if (value == 0 || value == 1 || value == 2 || value == 3 || value == -1) {
        static const HMODULE library = GetModuleHandleW(L"opengl32.dll");
        address = library ? reinterpret_cast<void*>(::GetProcAddress(library, name)) : nullptr;
    }
    return address;
}

}  // namespace ZerovaGL
