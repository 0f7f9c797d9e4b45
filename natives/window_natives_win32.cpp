// The natives of "ZerovaGL::Window" and its factory. Natives on any engine
// window cast `this` to ZGLAbstractWindow; those on the script's own window
// object (interfaces, posting) to WindowObject. Structures in script memory
// go through local copies (script memory need not be aligned for them); an
// output structure that does not lie whole in script memory is refused
// before the window is asked.
#include <cstring>

#include "graphics/object/image_object.h"
#include "graphics/window/input/frame_pacing.h"
#include "graphics/window/menus/window_menu.h"
#include "natives/native_binding.h"
#include "natives/native_declarations.h"
#include "natives/render_context_object.h"
#include "natives/window_object.h"
#include "runtime/object/object_cast.h"

using ULCZerova2::ReturnBoolean;
using ULCZerova2::ReturnResult;
using ULCZerova2::ReturnValue;
using ULCZerova2::ScriptPointer;
using ULCZerova2::SlotInt32;
using ULCZerova2::ThisObject;
using ULCZerova2::WindowObject;
using ULCZerova2Processor::Context;
using ZerovaGL::ZGLAbstractWindow;

namespace {

// A structure argument of T copied in (and out again with Store).
template <class T>
struct Record {
    // Starts zeroed and then takes the script's bytes, so a field the window leaves alone goes
    // back unchanged in Store.
    T value{};
    ScriptPointer script;

    Record(Context* context, u64 address)
        : script(ULCZerova2::TranslatePointer(context, address, sizeof(T))) {
        if (script.host)
            std::memcpy(&value, script.host, sizeof(T));
    }
    // Good and Present are separate tests, and a required structure must pass both. An optional
    // one is used through Get and Store alone, which look only at the host pointer: without one,
    // the window is given null and nothing is written back.
    bool Good() const { return script.good; }
    bool Present() const { return script.host != nullptr; }
    // The copy, or null for a missing (or, where optional, bad) pointer.
    T* Get() { return script.host ? &value : nullptr; }
    // Has to be called by hand once the window has filled the copy, as no destructor does it.
    // Input-only structures, such as the size in InitWindowPosition, leave it out, and script
    // memory stays untouched.
    void Store() {
        if (script.host)
            std::memcpy(script.host, &value, sizeof(T));
    }
};

// Posts a caller of the script's procedure object; one the window refuses
// is deleted at once.
NBXError PostProcedure(WindowObject* window, u64 procedure, bool rendering) {
    auto* caller = new WindowObject::ZGLProcedureCaller(window, window->GetMachine(), procedure);
    const NBXError code =
        rendering ? window->PostRenderingThread(caller) : window->PostUIThread(caller);
    // After a success the caller is left to the window and not touched here again, since another
    // thread may already be running it. After any other code this function still owns it and would
    // leak it without the delete.
    if (code != NBX_SUCCESS)
        delete caller;
    return code;
}

// Shortens the object lookups below. The result can be null, so a native that needs the object has
// to test it.
template <class T>
T* Argument(Context* context, u64 slot) {
    return ULCZerova2::ObjectArgument<T>(context, slot);
}

}  // namespace

// Declares `window` in the native's own scope and leaves the native with an error text when `this`
// does not fit. It expands to several statements that use the names `context` and `args`, so it
// belongs at the top of a body and never under an unbraced `if`. The use supplies the final
// semicolon, and the name becomes a UTF-16 literal: CloseWindow gives u"CloseWindow".
#define ULC_WINDOW_THIS(Name)                                       \
    auto* window = ThisObject<ZGLAbstractWindow>(context, args[0]); \
    if (!window)                                                    \
    return ULC_INVALID_THIS(u"Window", u## #Name)
// The same check for natives that need members of WindowObject itself, such as SetScriptInterface
// and GetMachine, which a plain engine window pointer does not offer.
#define ULC_WINDOW_OBJECT(Name)                                \
    auto* window = ThisObject<WindowObject>(context, args[0]); \
    if (!window)                                               \
    return ULC_INVALID_THIS(u"Window", u## #Name)
// Builds the exported name and the common signature; CloseWindow becomes
// ulc_nakedcall_ZerovaGL_Window_CloseWindow. A native returns nullptr when it has run, even if the
// window reported a failure through ReturnResult, and a text only for an invalid argument.
#define ULC_WINDOW_NATIVE(Name) \
    const char16_t* ulc_nakedcall_ZerovaGL_Window_##Name(Context* context, const u64* args)

extern "C" {

// Without a context the window is made with a null machine.
ULCZerova2::Object* ulc_new_object_ZerovaGL_Window(Context* context, u32) {
    return new WindowObject(context ? context->machine : nullptr);
}

// ---- display and position ----

ULC_WINDOW_NATIVE(CreateDisplay) {
    ULC_WINDOW_THIS(CreateDisplay);
    const SSystem::SString caption = ULCZerova2::TextOrEmpty(context, args[1]);
    // Slot 0 is `this`, so the script's arguments start at slot 1: the caption, then mode, width,
    // height, bits per pixel and frequency in slots 2 to 6.
    ReturnResult(context,
                 window->CreateDisplay(caption.GetText(), SlotInt32(args[2]), SlotInt32(args[3]),
                                       SlotInt32(args[4]), SlotInt32(args[5]), SlotInt32(args[6])));
    return nullptr;
}

ULC_WINDOW_NATIVE(CloseDisplay) {
    ULC_WINDOW_THIS(CloseDisplay);
    ReturnResult(context, window->CloseDisplay());
    return nullptr;
}

ULC_WINDOW_NATIVE(GetOptionalFlags) {
    ULC_WINDOW_THIS(GetOptionalFlags);
    ReturnValue(context, window->GetOptionalFlags());
    return nullptr;
}

ULC_WINDOW_NATIVE(SetOptionalFlags) {
    ULC_WINDOW_THIS(SetOptionalFlags);
    // The flags are 64 bits wide, so the raw slot is passed on without narrowing.
    window->SetOptionalFlags(args[1]);
    return nullptr;
}

ULC_WINDOW_NATIVE(ChangeCooperationLevel) {
    ULC_WINDOW_THIS(ChangeCooperationLevel);
    ReturnResult(context, window->ChangeCooperationLevel(SlotInt32(args[1])));
    return nullptr;
}

ULC_WINDOW_NATIVE(ChangeDisplaySize) {
    ULC_WINDOW_THIS(ChangeDisplaySize);
    ReturnResult(context, window->ChangeDisplaySize(SlotInt32(args[1]), SlotInt32(args[2]),
                                                    SlotInt32(args[3]), SlotInt32(args[4])));
    return nullptr;
}

ULC_WINDOW_NATIVE(GetDisplaySize) {
    ULC_WINDOW_THIS(GetDisplaySize);
    Record<ZerovaGL::Size> size(context, args[1]);
    if (!size.Good() || !size.Present())
        return ULC_INVALID_POINTER(u"sizeDisplay", u"Window", u"GetDisplaySize");
    const NBXError code = window->GetDisplaySize(size.Get());
    // Stored whatever the code says. If the window fails without touching the copy, the script
    // gets back the bytes it had there.
    size.Store();
    ReturnResult(context, code);
    return nullptr;
}

ULC_WINDOW_NATIVE(EnableChangePhysicalMode) {
    ULC_WINDOW_THIS(EnableChangePhysicalMode);
    // The whole 64-bit slot is tested, so any set bit means true; 0x100000000 does too, although
    // its low 32 bits are 0.
    ReturnResult(context, window->EnableChangePhysicalMode(args[1] != 0));
    return nullptr;
}

ULC_WINDOW_NATIVE(EnableZBuffer) {
    ULC_WINDOW_THIS(EnableZBuffer);
    ReturnResult(context, window->EnableZBuffer(args[1] != 0));
    return nullptr;
}

ULC_WINDOW_NATIVE(SetStereoDisplayMode) {
    ULC_WINDOW_THIS(SetStereoDisplayMode);
    const SSystem::SString name = ULCZerova2::TextOrEmpty(context, args[1]);
    // The slot is reinterpreted as signed at full width: 0xFFFFFFFFFFFFFFFF arrives as -1.
    ReturnResult(context, window->SetStereoDisplayMode(name.GetText(), static_cast<i64>(args[2])));
    return nullptr;
}

ULC_WINDOW_NATIVE(IsSupportedStereoDisplayMode) {
    ULC_WINDOW_THIS(IsSupportedStereoDisplayMode);
    const SSystem::SString name = ULCZerova2::TextOrEmpty(context, args[1]);
    ReturnBoolean(context, window->IsSupportedStereoDisplayMode(name.GetText()));
    return nullptr;
}

ULC_WINDOW_NATIVE(InitWindowPosition) {
    ULC_WINDOW_THIS(InitWindowPosition);
    Record<ZerovaGL::Size> size(context, args[3]);  // optional
    // Get() gives null when there is no size to read, so the window can tell a missing size from
    // one of 0 by 0.
    ReturnResult(context,
                 window->InitWindowPosition(SlotInt32(args[1]), SlotInt32(args[2]), size.Get()));
    return nullptr;
}

ULC_WINDOW_NATIVE(GetNormalWindowPosition) {
    ULC_WINDOW_THIS(GetNormalWindowPosition);
    Record<ZerovaGL::Point> position(context, args[1]);
    if (!position.Good() || !position.Present())
        return ULC_INVALID_POINTER(u"ptWindow", u"Window", u"GetNormalWindowPosition");
    Record<ZerovaGL::Size> size(context, args[2]);  // optional
    // Only the position is required. Without a size the window gets null for it, and its Store
    // below does nothing.
    const NBXError code = window->GetNormalWindowPosition(position.Get(), size.Get());
    position.Store();
    size.Store();
    ReturnResult(context, code);
    return nullptr;
}

ULC_WINDOW_NATIVE(GetInternalDisplayPosition) {
    ULC_WINDOW_THIS(GetInternalDisplayPosition);
    Record<Rect> render(context, args[1]);
    if (!render.Good() || !render.Present())
        return ULC_INVALID_POINTER(u"rctRender", u"Window", u"GetInternalDisplayPosition");
    // Both structures are checked before the window is asked, so a bad second address leaves the
    // first structure unwritten. If the two overlap in script memory, the display rectangle wins
    // because it is stored last.
    Record<Rect> display(context, args[2]);
    if (!display.Good() || !display.Present())
        return ULC_INVALID_POINTER(u"rctDisplay", u"Window", u"GetInternalDisplayPosition");
    const NBXError code = window->GetInternalDisplayPosition(render.Get(), display.Get());
    render.Store();
    display.Store();
    ReturnResult(context, code);
    return nullptr;
}

ULC_WINDOW_NATIVE(SetExteriorBackgroundFrame) {
    ULC_WINDOW_THIS(SetExteriorBackgroundFrame);
    using ZerovaGL::ZGLImageObject;
    // Slots 3 to 7 are the tile, left, right, upper and under images, the same order as the image
    // handles in ExteriorFrameRecord. Swapping two of them would compile, since they share one
    // type.
    ReturnResult(
        context,
        window->SetExteriorBackgroundFrame(
            ULCZerova2::SlotUInt32(args[1]), ULCZerova2::SlotUInt32(args[2]),
            Argument<ZGLImageObject>(context, args[3]), Argument<ZGLImageObject>(context, args[4]),
            Argument<ZGLImageObject>(context, args[5]), Argument<ZGLImageObject>(context, args[6]),
            Argument<ZGLImageObject>(context, args[7])));
    return nullptr;
}

ULC_WINDOW_NATIVE(CreateWindow) {
    ULC_WINDOW_THIS(CreateWindow);
    const SSystem::SString caption = ULCZerova2::TextOrEmpty(context, args[1]);
    // The flags are read as unsigned before they widen to the 64-bit parameter, so 0x80000000
    // stays 0x0000000080000000. A signed read would set the upper 32 bits as well.
    ReturnResult(context, window->CreateWindow(caption.GetText(), SlotInt32(args[2]),
                                               SlotInt32(args[3]), ULCZerova2::SlotUInt32(args[4]),
                                               Argument<ZGLAbstractWindow>(context, args[5])));
    return nullptr;
}

ULC_WINDOW_NATIVE(CloseWindow) {
    ULC_WINDOW_THIS(CloseWindow);
    ReturnResult(context, window->CloseWindow());
    return nullptr;
}

ULC_WINDOW_NATIVE(SetWindowLayout) {
    ULC_WINDOW_THIS(SetWindowLayout);
    ReturnResult(context, window->SetWindowLayout(ULCZerova2::SlotUInt32(args[1]),
                                                  SlotInt32(args[2]), SlotInt32(args[3])));
    return nullptr;
}

ULC_WINDOW_NATIVE(ScreenPositionFromClient) {
    ULC_WINDOW_THIS(ScreenPositionFromClient);
    Record<ZerovaGL::Vector2D> vector(context, args[1]);
    if (!vector.Good() || !vector.Present())
        return ULC_INVALID_POINTER(u"vClient", u"Window", u"ScreenPositionFromClient");
    (void)window->ScreenPositionFromClient(vector.Get());
    vector.Store();
    // The vector is converted in place, and the script gets back the address it passed rather than
    // an error code, so the call can be used as an expression.
    ReturnValue(context, args[1]);
    return nullptr;
}

ULC_WINDOW_NATIVE(ClientPositionFromScreen) {
    ULC_WINDOW_THIS(ClientPositionFromScreen);
    Record<ZerovaGL::Vector2D> vector(context, args[1]);
    if (!vector.Good() || !vector.Present())
        return ULC_INVALID_POINTER(u"vScreen", u"Window", u"ClientPositionFromScreen");
    (void)window->ClientPositionFromScreen(vector.Get());
    vector.Store();
    // As in ScreenPositionFromClient, the value returned is the script's own address, now holding
    // the converted vector.
    ReturnValue(context, args[1]);
    return nullptr;
}

ULC_WINDOW_NATIVE(PostUpdate) {
    ULC_WINDOW_THIS(PostUpdate);
    Record<Rect> area(context, args[1]);  // optional: the whole window
    ReturnResult(context, window->PostUpdate(area.Get()));
    return nullptr;
}

ULC_WINDOW_NATIVE(UpdateWindow) {
    ULC_WINDOW_THIS(UpdateWindow);
    // Record takes its span from sizeof, so a grown engine structure would make Store overwrite
    // script bytes behind the 32 that were set aside.
    static_assert(sizeof(ZerovaGL::UpdateParameter) == 32, "the pacing record is 32 bytes");
    Record<ZerovaGL::UpdateParameter> pacing(context, args[1]);  // optional
    // The pacing record goes both ways: the window sees the script's values and its changes are
    // stored for the next call. Without a record it gets null.
    const NBXError code = window->UpdateWindow(pacing.Get());
    pacing.Store();
    ReturnResult(context, code);
    return nullptr;
}

ULC_WINDOW_NATIVE(ProcessUserInput) {
    ULC_WINDOW_THIS(ProcessUserInput);
    ReturnResult(context, window->ProcessUserInput(args[1]));
    return nullptr;
}

ULC_WINDOW_NATIVE(IsWindowActive) {
    ULC_WINDOW_THIS(IsWindowActive);
    ReturnBoolean(context, window->IsWindowActive());
    return nullptr;
}

ULC_WINDOW_NATIVE(SetWindowCaption) {
    ULC_WINDOW_THIS(SetWindowCaption);
    const SSystem::SString caption = ULCZerova2::TextOrEmpty(context, args[1]);
    ReturnResult(context, window->SetWindowCaption(caption.GetText()));
    return nullptr;
}

ULC_WINDOW_NATIVE(GetMonitorFrequency) {
    ULC_WINDOW_THIS(GetMonitorFrequency);
    ReturnResult(context, window->GetMonitorFrequency());
    return nullptr;
}

// ---- cursor, mouse and menu ----

ULC_WINDOW_NATIVE(ShowCursor) {
    ULC_WINDOW_THIS(ShowCursor);
    ReturnResult(context, window->ShowCursor(args[1] != 0));
    return nullptr;
}

ULC_WINDOW_NATIVE(IsShowCursor) {
    ULC_WINDOW_THIS(IsShowCursor);
    ReturnBoolean(context, window->IsShowCursor());
    return nullptr;
}

ULC_WINDOW_NATIVE(SetCursor) {
    ULC_WINDOW_THIS(SetCursor);
    SSystem::SString name = ULCZerova2::TextOrEmpty(context, args[1]);
    // An empty name selects the standard arrow, so the window is not handed an empty cursor name.
    // This is why the string is not const here, unlike in the other natives.
    if (name.GetLength() == 0)
        name = SSystem::SString(u"IDC_ARROW");
    ReturnResult(context, window->SetCursor(name.GetText()));
    return nullptr;
}

ULC_WINDOW_NATIVE(MoveCursorPosition) {
    ULC_WINDOW_THIS(MoveCursorPosition);
    ReturnResult(context, window->MoveCursorPosition(SlotInt32(args[1]), SlotInt32(args[2]),
                                                     SlotInt32(args[3])));
    return nullptr;
}

ULC_WINDOW_NATIVE(GetCursorPosition) {
    ULC_WINDOW_THIS(GetCursorPosition);
    Record<ZerovaGL::Point> position(context, args[1]);
    if (!position.Good() || !position.Present())
        return ULC_INVALID_POINTER(u"ptCursor", u"Window", u"GetCursorPosition");
    const NBXError code = window->GetCursorPosition(position.Get(), SlotInt32(args[2]));
    position.Store();
    ReturnResult(context, code);
    return nullptr;
}

ULC_WINDOW_NATIVE(AttachMenu) {
    ULC_WINDOW_THIS(AttachMenu);
    // WindowMenuObject derives from ZGLWindowMenu, so a menu built by the script's WindowMenu
    // natives can be passed here directly.
    ReturnResult(context, window->AttachMenu(Argument<ZerovaGL::ZGLWindowMenu>(context, args[1])));
    return nullptr;
}

ULC_WINDOW_NATIVE(CaptureMouse) {
    ULC_WINDOW_THIS(CaptureMouse);
    ReturnResult(context, window->CaptureMouse(SlotInt32(args[1])));
    return nullptr;
}

ULC_WINDOW_NATIVE(ReleaseMouse) {
    ULC_WINDOW_THIS(ReleaseMouse);
    ReturnResult(context, window->ReleaseMouse(SlotInt32(args[1])));
    return nullptr;
}

// ---- the script's interfaces ----

#define ULC_WINDOW_INTERFACE(Name, which)                                               \
    ULC_WINDOW_NATIVE(Name) {                                                           \
        ULC_WINDOW_OBJECT(Name);                                                        \
        ReturnValue(context, window->SetScriptInterface(WindowObject::which, args[1])); \
        return nullptr;                                                                 \
    }
// There is one row for each value of WindowObject::Interface before kInterfaceCount; a new value
// needs a row here to be reachable from scripts. The native returns the reference that was set
// before, so a script can put it back later.
ULC_WINDOW_INTERFACE(SetPaintInterface, kPaint)
ULC_WINDOW_INTERFACE(SetDirectPaintInterface, kDirectPaint)
ULC_WINDOW_INTERFACE(SetTimerInterface, kTimer)
ULC_WINDOW_INTERFACE(SetMouseInterface, kMouse)
ULC_WINDOW_INTERFACE(SetDirectMouseInterface, kDirectMouse)
ULC_WINDOW_INTERFACE(SetKeyInterface, kKey)
ULC_WINDOW_INTERFACE(SetCharInputInterface, kCharInput)
ULC_WINDOW_INTERFACE(SetCommandInterface, kCommand)
#undef ULC_WINDOW_INTERFACE

ULC_WINDOW_NATIVE(PostRenderingThread) {
    ULC_WINDOW_OBJECT(PostRenderingThread);
    // The flag picks the queue: true posts to the rendering thread, false in PostUIThread to the
    // UI thread. For a code other than NBX_SUCCESS the procedure's caller is already deleted, so a
    // script that wants it run has to post again.
    ReturnResult(context, PostProcedure(window, args[1], true));
    return nullptr;
}

ULC_WINDOW_NATIVE(PostUIThread) {
    ULC_WINDOW_OBJECT(PostUIThread);
    ReturnResult(context, PostProcedure(window, args[1], false));
    return nullptr;
}

// ---- the render context ----

ULC_WINDOW_NATIVE(GetRenderContext) {
    ULC_WINDOW_THIS(GetRenderContext);
    // Sets the null reference first, so the early return below needs no result of its own.
    // ReturnNewObject replaces it on success.
    ReturnValue(context, 0);
    // Only a 3-D render context can be handed to scripts; another goes
    // back to the window at once.
    ZerovaGL::ZGLPaintContextInterface* given = window->GetRenderContext();
    auto* renderContext = SSystem::DynamicCast<ZerovaGL::S3DRenderContextInterface>(given);
    // This covers two cases, no context at all and one of another kind; only the second has
    // something to give back.
    if (!renderContext) {
        if (given)
            window->ReleaseRenderContext(given);
        return nullptr;
    }
    // The window's context stays taken while the script holds this wrapper. ReleaseRenderContext
    // below is the counterpart that returns the context and drops the reference.
    ULCZerova2::ReturnNewObject(context, new ULCZerova2::RenderContextObject(renderContext));
    return nullptr;
}

ULC_WINDOW_NATIVE(ReleaseRenderContext) {
    ULC_WINDOW_THIS(ReleaseRenderContext);
    // The context goes back to the window before the reference is dropped. The order matters,
    // because the context is looked up through the script object in slot 1, which may be gone once
    // its reference is released.
    window->ReleaseRenderContext(Argument<ZerovaGL::S3DRenderContextInterface>(context, args[1]));
    // Only a render-context object is released: any other reference a
    // script passes by mistake stays alive.
    if (Argument<ULCZerova2::RenderContextObject>(context, args[1]))
        context->machine->ReleaseReference(args[1], context);
    return nullptr;
}

}  // extern "C"
