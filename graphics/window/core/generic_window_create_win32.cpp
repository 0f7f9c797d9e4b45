// Constructing a generic window, the create request handed to its UI
// thread, the native window and its class, icon and layered images.
#include <string>

#include "graphics/window/core/window_win32.h"
#include "graphics/window/layout/window_style.h"
#include "graphics/window/menus/window_menu.h"
#include "runtime/file/environment.h"
#include "runtime/thread/script_stack.h"

namespace ZerovaGL {

using namespace window_win32;
using nbx::platform::AsWide;

// One create request: run on the UI thread, it creates the native window,
// reports the result through the created event and, for a top-level
// window, runs the message loop until the window ends.
class ZGLGenericWindow::UIThreadProcedure : public SSystem::SProcedure {
public:
    // A null parent makes the request top-level: it gets its own thread, and Run stays in the
    // message loop. With a parent the request runs on the parent's UI thread and ends as soon as
    // the window is created.
    UIThreadProcedure(ZGLGenericWindow* window, bool display, const char16_t* caption, i32 mode,
                      i32 width, i32 height, i32 bitsPerPixel, i32 frequency, u64 flags,
                      ZGLAbstractWindow* parent)
        : window(window),
          display(display),
          caption(caption),
          mode(mode),
          width(width),
          height(height),
          bitsPerPixel(bitsPerPixel),
          frequency(frequency),
          flags(flags),
          parent(parent) {}

    NBXError Run() override {
        const NBXError result =
            display ? window->CreateDisplayWindow(caption.GetText(), mode, width, height,
                                                  bitsPerPixel, frequency)
                    : window->CreateNormalWindow(caption.GetText(), width, height, flags, parent);
        // Stored before the created event is set on either path, because the creator returns
        // creationResult as soon as it wakes.
        window->creationResult = static_cast<i32>(result);
        ran = true;
        // A top-level creator has to be woken here: OnEnd comes only after the message loop, so
        // waiting for it would block the creator for the window's whole life. A failed creation
        // skips the loop, and the thread ends.
        if (!parent) {
            NBX_IGNORE_STATUS(window->createdEvent.Set(),
                              "the creator also wakes on the thread's end");
            if (result == NBX_SUCCESS)
                window->MessageLoop();
        }
        return result;
    }

    // The last touch of the request. A child's creator wakes only here, so
    // that it may free the request as soon as it wakes; so does the creator
    // of a request that never ran (its UI thread went first), whose result
    // then stays 1. A top-level request handed over to its thread deletes
    // itself.
    void OnEnd() override {
        // Tested first, and nothing of the window is touched on this path: the flag is set when
        // the window lets go of its request on its own UI thread, possibly from its destructor, so
        // the window may no longer exist.
        if (deleteOnEnd) {
            delete this;
            return;
        }
        if (parent || !ran)
            NBX_IGNORE_STATUS(window->createdEvent.Set(), "nothing else is left to do");
    }

    // Called on the request's own UI thread while it runs: the thread
    // deletes the request once it has ended.
    void DeleteOnEnd() { deleteOnEnd = true; }

private:
    ZGLGenericWindow* window;
    bool display;
    SSystem::SString caption;
    i32 mode;
    i32 width;
    i32 height;
    i32 bitsPerPixel;
    i32 frequency;
    u64 flags;
    ZGLAbstractWindow* parent;
    bool ran = false;
    bool deleteOnEnd = false;
};

namespace {

// The window's own UI thread, still running (its loop, or what called the
// loop, is on the stack): it cannot wait for itself to end. (An ended
// thread's id may already name another thread.)
bool OnOwnUIThread(ZGLGenericWindow* window) {
    // A child window starts no thread of its own, so it has no thread handle and the answer is
    // false even on its parent's UI thread.
    return window->uiThread.GetHandle() && window->GetUIThreadId() == GetCurrentThreadId() &&
           !window->uiThread.IsSignalled();
}

}  // namespace

// Prepares only what does not need a native window; that comes with CreateDisplay or CreateWindow.
ZGLGenericWindow::ZGLGenericWindow(ZGLWindowViewProducer* viewProducer)
    : viewFramework(viewProducer) {
    settingsSource = SSystem::GetCurrentEnvironment();
    cursor = LoadCursorW(nullptr, IDC_ARROW);
    cursorId = u"IDC_ARROW";
    // Registered messages have an id that is the same for every caller using the same name and
    // lies outside the ranges of system and WM_APP messages, so a posted procedure cannot be
    // mistaken for another message.
    uiProcedureMessage = RegisterWindowMessageW(AsWide(kUIProcedureMessageName));
    renderProcedureMessage = RegisterWindowMessageW(AsWide(kRenderProcedureMessageName));
    // Looked up at run time, so a function the system lacks leaves a null pointer instead of
    // stopping the program from loading. Users test the pointer before the call, as
    // CreateNativeWindow does with registerTouchWindow. The module handle is kept because the
    // pointers hold only while the library is loaded.
    HMODULE user32 = LoadLibraryW(L"user32.dll");
    user32Module = user32;
    if (user32) {
        const auto find = [user32](const char* name) {
            return reinterpret_cast<void*>(GetProcAddress(user32, name));
        };
        trackMouseEvent = find("TrackMouseEvent");
        updateLayeredWindow = find("UpdateLayeredWindow");
        getTouchInputInfo = find("GetTouchInputInfo");
        closeTouchInputHandle = find("CloseTouchInputHandle");
        registerTouchWindow = find("RegisterTouchWindow");
        unregisterTouchWindow = find("UnregisterTouchWindow");
    }
}

// The order matters. Closing comes first, as it needs the UI thread and the user32 pointers; then
// the thread is waited for, unless this is that thread; then procedures still listed are ended.
// Only after that are the library and the links to other objects released.
ZGLGenericWindow::~ZGLGenericWindow() {
    if (created)
        NBX_IGNORE_STATUS(CloseWindow(), "the window goes either way");
    ReleaseCreateRequest();
    EndPostedProcedures();
    if (user32Module)
        FreeLibrary(static_cast<HMODULE>(user32Module));
    {
        // A menu that outlives its window must not reach back into it.
        SSystem::SCriticalSectionLock guard(SSystem::ProcessCriticalSection);
        // The menu may have been attached to another window since, and that link must stay.
        if (ZGLWindowMenu* bar = menu.Get(); bar && bar->GetAttachedWindow() == this)
            bar->SetAttachedWindow(nullptr);
    }
    menu.Detach();
    // CloseWindow returns early on the UI thread, before its own Detach, so the link may still be
    // there.
    parent.Detach();
    {
        SSystem::SCriticalSectionLock guard(SSystem::ProcessCriticalSection);
        children.RemoveAll();
    }
    UnregisterWindow();
}

// Lets go of the previous create request and its thread. From another thread it waits for the UI
// thread to end and then deletes the request. On the UI thread itself waiting would never finish,
// so the request is told to delete itself. A child's request has no thread here and is deleted
// directly, since its creator woke only at its last touch. Both fields end up cleared, so a second
// call does nothing.
void ZGLGenericWindow::ReleaseCreateRequest() {
    if (const HANDLE thread = uiThread.GetHandle()) {
        if (OnOwnUIThread(this)) {
            if (pendingCreateRequest && ownsPendingCreateRequest)
                pendingCreateRequest->DeleteOnEnd();
            // Keeps the delete below from freeing a request whose Run is still on this thread's
            // stack.
            ownsPendingCreateRequest = false;
        } else {
            // A loop still running for a window that could not be closed
            // ends by the quit event; one that is ending anyway ends sooner.
            if (quitEvent.GetHandle())
                NBX_IGNORE_STATUS(quitEvent.Set(), "the thread is waited for either way");
            NBX_IGNORE_STATUS(WaitReleasingGraphicsLock(&thread, 1),
                              "the thread handle stays valid until closed below");
        }
        uiThread.Close();
    }
    if (ownsPendingCreateRequest)
        delete pendingCreateRequest;
    pendingCreateRequest = nullptr;
    ownsPendingCreateRequest = false;
}

namespace {

// Whether a create request may be made: not while open, and not from the
// thread of the closed window, whose request is still running below the
// caller.
bool MayRequestCreation(ZGLGenericWindow* window) {
    return !window->created && !OnOwnUIThread(window);
}

// The create request of CreateDisplay and CreateWindow: it replaces the
// previous one, then runs on a new UI thread or the parent's.
NBXError RequestCreation(ZGLGenericWindow* window, ZGLGenericWindow::UIThreadProcedure* request,
                         ZGLAbstractWindow* parent) {
    // Checked before the release, so a failed allocation leaves the previous request and its
    // thread as they were.
    if (!request)
        return NBX_FAILURE;
    window->ReleaseCreateRequest();
    window->pendingCreateRequest = request;
    // From here on the window owns the request. The failing returns below do not delete it; the
    // next ReleaseCreateRequest does, at the latest from the destructor.
    window->ownsPendingCreateRequest = true;
    if (!window->createdEvent.Create(true, false) || !window->quitEvent.Create(true, false))
        return NBX_FAILURE;
    // Reset for each request, so that the result of an earlier creation is not returned when this
    // one never runs.
    window->creationResult = 1;
    if (!parent) {
        // The window's listeners and posted procedures may run scripts.
        if (window->uiThread.Start(request, SSystem::kScriptStackBytes) != NBX_SUCCESS)
            return NBX_FAILURE;
        // The thread handle is the second way out: if the thread ends without the event being set,
        // the wait still returns and creationResult is still 1.
        const HANDLE handles[] = {window->createdEvent.GetHandle(), window->uiThread.GetHandle()};
        NBX_IGNORE_STATUS(WaitReleasingGraphicsLock(handles, 2), "the result says it all");
    } else {
        // When the caller already is on the UI thread of a generic parent, the request runs to its
        // end inside this call. The event is then set before the wait below begins, so the thread
        // does not block on itself.
        if (parent->PostUIThread(request) != NBX_SUCCESS)
            return NBX_FAILURE;
        const HANDLE handle = window->createdEvent.GetHandle();
        NBX_IGNORE_STATUS(WaitReleasingGraphicsLock(&handle, 1), "the result says it all");
    }
    return window->creationResult;
}

}  // namespace

// A display window has no parent and so always gets its own UI thread. The 0 given for the flags
// goes no further: Run does not pass flags to CreateDisplayWindow.
NBXError ZGLGenericWindow::CreateDisplay(const char16_t* captionText, i32 displayMode, i32 width,
                                         i32 height, i32 bits, i32 hz) {
    if (!MayRequestCreation(this))
        return NBX_FAILURE;
    return RequestCreation(this,
                           new (std::nothrow)
                               UIThreadProcedure(this, true, captionText, displayMode, width,
                                                 height, bits, hz, 0, nullptr),
                           nullptr);
}

// Blocks until the window exists or its creation has failed. The parent decides the thread: null
// starts a new one, otherwise the parent's UI thread creates the window and serves its messages.
NBXError ZGLGenericWindow::CreateWindow(const char16_t* captionText, i32 width, i32 height,
                                        u64 flags, ZGLAbstractWindow* parentWindow) {
    if (!MayRequestCreation(this))
        return NBX_FAILURE;
    return RequestCreation(this,
                           new (std::nothrow) UIThreadProcedure(this, false, captionText, 0, width,
                                                                height, 0, 0, flags, parentWindow),
                           parentWindow);
}

namespace {

// The class every engine window uses: the generic name when it is free or
// already ours, else the name with the first free number behind it.
bool RegisterWindowClass(ZGLGenericWindow* window) {
    HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW found = {};
    found.cbSize = sizeof(found);
    std::u16string name = kGenericWindowClassName;
    bool suffixed = false;
    if (GetClassInfoExW(module, AsWide(name.c_str()), &found)) {
        // The same window procedure marks the class as ours. It is shared and not flagged as
        // suffixed, so DestroyOnUIThread does not unregister it under other windows.
        if (found.lpfnWndProc == GenericWindowProcedure) {
            window->className = name.c_str();
            window->classNameSuffixed = false;
            return true;
        }
        bool free = false;
        // Any number already registered is passed over, even one with our own procedure. If the
        // plain name belongs to someone else and numbers 0 and 1 are taken, this window gets
        // number 2. A numbered class is thus not looked up for sharing, and closing its window
        // unregisters it.
        for (u32 number = 0; number <= 65535 && !free; ++number) {
            std::u16string candidate = kGenericWindowClassName;
            for (char c : std::to_string(number))
                candidate += static_cast<char16_t>(c);
            if (!GetClassInfoExW(module, AsWide(candidate.c_str()), &found)) {
                name = candidate;
                free = true;
            }
        }
        if (!free)
            return false;
        suffixed = true;
    }
    WNDCLASSEXW cls = {};
    cls.cbSize = sizeof(cls);
    cls.style = 0;
    cls.lpfnWndProc = GenericWindowProcedure;
    cls.cbClsExtra = 0;
    cls.cbWndExtra = sizeof(void*);
    cls.hInstance = module;
    cls.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    cls.lpszClassName = AsWide(name.c_str());
    // Two UI threads can both find the name free and register it. The later one gets
    // ERROR_CLASS_ALREADY_EXISTS and uses the class that is there.
    if (!RegisterClassExW(&cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;
    window->className = name.c_str();
    window->classNameSuffixed = suffixed;
    return true;
}

bool GetSettingOf(SSystem::SEnvironmentInterface* source, SSystem::SString& out,
                  const char16_t* key, const char16_t* fallbackKey) {
    // The fallback key is read only when the first one has no setting.
    return source->GetSetting(out, key) || source->GetSetting(out, fallbackKey);
}

// The window icon from the settings: a resource of the program by id, else
// an icon file.
HICON LoadWindowIcon(SSystem::SEnvironmentInterface* source) {
    if (!source)
        source = SSystem::GetCurrentEnvironment();
    if (!source)
        return nullptr;
    HINSTANCE module = GetModuleHandleW(nullptr);
    HICON icon = nullptr;
    SSystem::SString value;
    if (GetSettingOf(source, value, u"script\\icon\\id", u"vantrel\\icon\\id")) {
        icon = LoadIconW(module, AsWide(value.GetText()));
        if (!icon)
            icon = static_cast<HICON>(
                LoadImageW(module, AsWide(value.GetText()), IMAGE_ICON, 16, 16, 0));
    }
    // Also reached when an id was set but no such resource could be loaded, so the file serves as
    // a second chance.
    if (!icon && GetSettingOf(source, value, u"script\\icon\\src", u"vantrel\\icon\\src"))
        icon = static_cast<HICON>(LoadImageW(nullptr, AsWide(value.GetText()), IMAGE_ICON, 0, 0,
                                             LR_LOADFROMFILE | LR_DEFAULTSIZE));
    return icon;
}

// Creates the native window for the window's client size, flags and mode.
NBXError CreateNativeWindow(ZGLGenericWindow* window, HWND parentHandle) {
    using F = ZGLWindowConstants;
    // Turns the client size into the outer size. With a frame of 4, a caption of 23 and a menu of
    // 20, a resizable 800 x 600 client gives insetTop 4 + 20 + 23 = 47 and insetBottom 4, so the
    // window is 808 x 651. A popup window has no caption, and no frame either unless it is
    // resizable.
    const u64 flags = window->optionalFlags;
    int insetX = 0;
    int insetTop = 0;
    int insetBottom = 0;
    if (flags & F::flagVariableWindowSize) {
        insetX = GetSystemMetrics(SM_CXFRAME);
        insetTop = insetBottom = GetSystemMetrics(SM_CYFRAME);
    } else if (!(flags & F::flagPopupWindow)) {
        insetX = GetSystemMetrics(SM_CXFIXEDFRAME);
        insetTop = insetBottom = GetSystemMetrics(SM_CYFIXEDFRAME);
    }
    if (window->menuHandle)
        insetTop += GetSystemMetrics(SM_CYMENU);
    if (!(flags & F::flagPopupWindow))
        insetTop += GetSystemMetrics(SM_CYCAPTION);
    Size size{window->clientWidth + 2 * insetX, window->clientHeight + insetTop + insetBottom};
    Point position{window->initialX, window->initialY};
    // Centred on the primary screen: a width of 808 on a screen 1920 wide gives x = (1920 - 808) /
    // 2 = 556.
    if (!window->positionGiven) {
        position.x = (GetSystemMetrics(SM_CXSCREEN) - size.width) / 2;
        position.y = (GetSystemMetrics(SM_CYSCREEN) - size.height) / 2;
    }
    // The initial size is taken as the outer size, with no insets added, and only for resizable
    // windows. It serves one creation: the flag is cleared below whether or not it was used.
    if (window->initialSizeGiven && (flags & F::flagVariableWindowSize))
        size = {window->initialWidth, window->initialHeight};
    window->initialSizeGiven = false;
    window->displayMode.ClampToMonitor(&position, &size, false);

    // Created hidden, so that styles, size and full screen are settled before ShowCreatedWindow
    // lets the window appear.
    const DWORD style = WindowStyleFromFlags(0, flags, false) & ~WS_VISIBLE;
    const DWORD exStyle = window->layered ? WS_EX_LAYERED : 0;
    if (!RegisterWindowClass(window))
        return NBX_FAILURE;
    // Set before the call because CreateWindowExW sends messages to the window procedure before it
    // returns.
    window->firstSize = true;
    // The window object goes along as the creation parameter, since GWLP_USERDATA is filled in
    // only after this call and the first messages arrive earlier.
    HWND hwnd = CreateWindowExW(
        exStyle, AsWide(window->className.GetText()), AsWide(window->caption.GetText()), style,
        position.x, position.y, size.width, size.height, parentHandle,
        static_cast<HMENU>(window->menuHandle), GetModuleHandleW(nullptr), window);
    if (!hwnd)
        return NBX_FAILURE;
    window->handle = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    ULONG_PTR classStyle = GetClassLongPtrW(hwnd, GCL_STYLE);
    // The class may already have served another window, so these bits are cleared before this
    // window's flags set them again.
    classStyle &= ~static_cast<ULONG_PTR>(CS_DBLCLKS | CS_NOCLOSE | CS_IME);
    if (flags & F::flagUseDblClick)
        classStyle |= CS_DBLCLKS;
    if (!(flags & F::flagAllowClose))
        classStyle |= CS_NOCLOSE;
    SetClassLongPtrW(hwnd, GCL_STYLE, static_cast<LONG_PTR>(classStyle));
    // Takes the input method away from the window. The context it had is returned and kept, so
    // that it can be associated again later.
    window->imeContext = ImmAssociateContext(hwnd, nullptr);
    if (HICON icon = LoadWindowIcon(window->settingsSource)) {
        SetClassLongPtrW(hwnd, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
        SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    if (window->registerTouchWindow)
        reinterpret_cast<BOOL(WINAPI*)(HWND, ULONG)>(window->registerTouchWindow)(hwnd, 0);
    // Comes after the handle is stored, so the producer finds a native window when it attaches.
    if (ZGLWindowViewProducer* producer = window->GetViewProducer())
        producer->AttachWindow(window);
    window->RefreshSizes();
    return NBX_SUCCESS;
}

// The last step of both creation paths. An invisible window is neither shown nor brought to the
// foreground.
void ShowCreatedWindow(ZGLGenericWindow* window) {
    if (window->optionalFlags & ZGLWindowConstants::flagInvisibleWindow)
        return;
    ShowWindow(AsHwnd(window->handle), SW_SHOW);
    SetForegroundWindow(AsHwnd(window->handle));
}

}  // namespace

// Runs on the new UI thread, called from the request's Run. It stores the geometry first, because
// CreateNativeWindow computes the outer size from clientWidth and clientHeight.
NBXError ZGLGenericWindow::CreateDisplayWindow(const char16_t* captionText, i32 displayMode,
                                               i32 width, i32 height, i32 bits, i32 hz) {
    mode = displayMode;
    logicalWidth = clientWidth = layoutBaseWidth = width;
    logicalHeight = clientHeight = layoutBaseHeight = height;
    bitsPerPixel = bits;
    frequency = hz;
    displayWindow = true;
    fullScreen = layered = restoreOnActivation = false;
    layoutFlags = 0;
    {
        SSystem::SCriticalSectionLock guard(SSystem::ProcessCriticalSection);
        caption = captionText;
    }
    const NBXError result = CreateNativeWindow(this, nullptr);
    if (result != NBX_SUCCESS)
        return result;
    // Set only once the native window exists. After a failure it stays false, so posted procedures
    // are refused, the destructor does not try to close, and a new creation may be requested.
    created = true;
    RegisterWindow();
    RefreshSizes();
    ApplyStyles(false);
    if (!(optionalFlags & flagVariableWindowSize))
        FitWindowToLogicalSize();
    // Modes up to 2 stay windowed; 3 and above go full screen while the window is still hidden.
    if (mode > 2)
        EnterFullScreen();
    ShowCreatedWindow(this);
    return NBX_SUCCESS;
}

// Runs on the parent's UI thread, or on a new one without a parent. The parent link and the entry
// in the parent's children are made only after the native window exists, so a failure leaves
// neither behind.
NBXError ZGLGenericWindow::CreateNormalWindow(const char16_t* captionText, i32 width, i32 height,
                                              u64 flags, ZGLAbstractWindow* parentWindow) {
    logicalWidth = clientWidth = layoutBaseWidth = width;
    logicalHeight = clientHeight = layoutBaseHeight = height;
    displayWindow = false;
    mode = bitsPerPixel = frequency = 0;
    layoutFlags = 0;
    layoutOffsetX = layoutOffsetY = 0;
    {
        SSystem::SCriticalSectionLock guard(SSystem::ProcessCriticalSection);
        caption = captionText;
    }
    HWND parentHandle = parentWindow ? AsHwnd(parentWindow->GetWindowHandle()) : nullptr;
    if (CreateNativeWindow(this, parentHandle) != NBX_SUCCESS)
        return NBX_FAILURE;
    created = true;
    parent.Attach(parentWindow);
    RegisterWindow();
    RefreshSizes();
    if (auto* genericParent = SSystem::DynamicCast<ZGLGenericWindow>(parentWindow)) {
        SSystem::SCriticalSectionLock guard(SSystem::ProcessCriticalSection);
        auto& siblings = genericParent->children;
        // Drops references whose window is gone. Going from the end is what makes RemoveAt safe
        // here: with three entries, removing index 1 shifts only the old index 2, which has been
        // checked already. An empty list ends the loop at once.
        for (u32 i = siblings.GetLength(); i-- > 0;) {
            if (!siblings.GetAt(i)->GetTarget())
                siblings.RemoveAt(i);
        }
        auto* reference = new (std::nothrow) SSystem::SSmartReference<ZGLAbstractWindow>(this);
        // A reference the list did not take is still ours to delete. Creation goes on without it;
        // the child is then just not listed by its parent.
        if (reference && siblings.Add(reference) < 0)
            delete reference;
    }
    ApplyStyles(false);
    if (flags & flagLayeredWindow) {
        layeredBlend[2] = 255;
        layered = true;
        ApplyStyles(false);
        NBX_IGNORE_STATUS(
            layeredImage.CreateImage(clientWidth, clientHeight, formatARGB, 32, 64, 0, 0),
            "a layered window without its image pushes nothing");
        NBX_IGNORE_STATUS(
            layeredDepthImage.CreateImage(clientWidth, clientHeight, formatZ, 32, 256, 0, 0),
            "the depth image is optional for drawing");
        ZGLWindowViewProducer* producer = GetViewProducer();
        // A producer that refuses layering makes the window an ordinary one again, and the styles
        // are applied anew to match. Without a producer the window stays layered.
        if (producer && producer->SetLayered(this, true) != NBX_SUCCESS) {
            layered = false;
            ApplyStyles(false);
        }
    }
    ShowCreatedWindow(this);
    return NBX_SUCCESS;
}

}  // namespace ZerovaGL
