// The window object of compiled scripts: recording how its display or
// window was made, saving and re-making it, and reporting its events to
// the script's interfaces.
#include <cstring>

#include "graphics/object/image_object.h"
#include "natives/render_context_object.h"
#include "natives/window_object.h"
#include "render3d/window/standard_window_producer.h"
#include "runtime/object/object_cast.h"
#include "runtime/thread/process_locks.h"
#include "vm/object/stream_io.h"
#include "vm/object/virtual_machine.h"

namespace ULCZerova2 {

// A cast to Object or WindowObject yields the wrapper, and any other record goes to ZGLWindow.
// ScriptHandleOf and ObjectByHandle rely on this to cross between script handles and engine
// pointers.
ULC_IMPLEMENT_WRAPPER_CLASS(WindowObject, Object, ZerovaGL::ZGLWindow)

namespace {

// The handle of a window or image's script object, 0 when it has none.
u32 ScriptHandleOf(SSystem::SObject* object) {
    // The cast starts from an engine pointer, so an engine object that has no script wrapper
    // answers null here and counts as handle 0.
    auto* wrapper =
        object ? static_cast<Object*>(object->DynamicCast(&Object::classInfo)) : nullptr;
    return wrapper ? wrapper->handle : 0;
}

// Finds a script object by handle and casts it to T, giving null when the handle names nothing or
// the object is of another kind. The machine lock covers the lookup and the cast and ends on
// return.
template <class T>
T* ObjectByHandle(VirtualMachine* vm, u32 handle) {
    if (!vm || handle == 0)
        return nullptr;
    MachineLock hold(vm);
    Object* object = vm->GetObject(handle);
    return object ? static_cast<T*>(object->DynamicCast(&T::classInfo)) : nullptr;
}

// Writes the character count first, then the characters at two bytes each without a terminator:
// "abc" is the number 3 followed by 6 bytes. Load takes both strings back with ReadString, so the
// two forms must agree.
bool WriteText(SSystem::SOutputStream* out, const SSystem::SString& text) {
    const u32 length = static_cast<u32>(text.GetLength());
    if (!WriteU32(out, length))
        return false;
    return length == 0 || WriteExact(out, text.GetText(), length * 2);
}

}  // namespace

WindowObject::WindowObject(VirtualMachine* vm)
    : ZerovaGL::ZGLWindow(new ZerovaGL::ZGLQuarnVKS3WindowProducer), machine(vm) {
    // The callers need this object and the machine from the start; their interface reference is
    // filled in later by SetScriptInterface.
    for (ZGLPaintCaller* caller : {&paintCaller, &directPaintCaller})
        caller->target = {this, vm, 0};
    for (ZGLMouseCaller* caller : {&mouseCaller, &directMouseCaller})
        caller->target = {this, vm, 0};
    if (vm) {
        ULCZerova2Processor::EnterExclusive();
        const u64 reference = vm->NewReference(new RenderContextObject, 2);
        ULCZerova2Processor::LeaveExclusive();
        // A reference carries the object's handle in its upper 32 bits, so handle 5 comes from
        // 0x500000000. Only the handle is kept, and the full reference is built again by shifting
        // it back.
        renderContextHandle = static_cast<u32>(reference >> 32);
    }
    paintCaller.renderContext = directPaintCaller.renderContext = u64{renderContextHandle} << 32;
}

// Closes only what is still open; after OnRelease the state is kNothing and neither branch runs.
// The calls name ZGLWindow's own versions, so Closed is not run and the machine is not asked for
// the render context.
WindowObject::~WindowObject() {
    if (record.state == kDisplay)
        NBX_IGNORE_STATUS(ZGLWindow::CloseDisplay(), "the object goes either way");
    else if (record.state == kWindow)
        NBX_IGNORE_STATUS(ZGLWindow::CloseWindow(), "the object goes either way");
    // The callers go with the object, before the window part.
    (void)SetPaintInterface(nullptr);
    (void)SetDirectPaintInterface(nullptr);
    (void)SetMouseInterface(nullptr);
    (void)SetDirectMouseInterface(nullptr);
    (void)SetTimerInterface(nullptr);
    (void)SetKeyInterface(nullptr);
    (void)SetCharInputInterface(nullptr);
    (void)SetCommandInterface(nullptr);
}

const char16_t* WindowObject::GetScriptClassName() {
    return u"ZerovaGL::Window";
}

// ---- recorded operations ----

void WindowObject::AttachCallers() {
    (void)SetPaintInterface(&paintCaller);
    (void)SetDirectPaintInterface(&directPaintCaller);
    (void)SetMouseInterface(&mouseCaller);
    (void)SetDirectMouseInterface(&directMouseCaller);
    (void)SetTimerInterface(this);
    (void)SetKeyInterface(this);
    (void)SetCharInputInterface(this);
    (void)SetCommandInterface(this);
}

// Run by both close methods whatever the engine answered. The exterior frame is forgotten with the
// window, but the caption, Z buffer, physical mode and stereo settings stay recorded for the next
// creation.
void WindowObject::Closed() {
    record.state = kNothing;
    exteriorFrame = {};
    // Scripts holding the render-context object must not reach the
    // context of a window that is gone.
    if (auto* wrapper = ObjectByHandle<RenderContextObject>(machine, renderContextHandle))
        wrapper->SetRenderContext(nullptr);
}

// Makes the display first, then records the arguments, applies the settings chosen earlier and
// attaches the callers last.
NBXError WindowObject::CreateDisplay(const char16_t* text, i32 mode, i32 width, i32 height,
                                     i32 bitsPerPixel, i32 frequency) {
    const NBXError code =
        ZGLWindow::CreateDisplay(text, mode, width, height, bitsPerPixel, frequency);
    if (code != NBX_SUCCESS)
        return code;
    // Nothing is recorded before success, so a failed call leaves the earlier record as it was.
    record.state = kDisplay;
    caption = text ? text : u"";
    record.mode = mode;
    record.width = width;
    record.height = height;
    record.bitsPerPixel = bitsPerPixel;
    record.frequency = frequency;
    // Read back from the engine part, so the record holds the flags as they stand after creation
    // rather than those last passed in.
    record.optionalFlags = GetOptionalFlags();
    // These settings may have been chosen before the display existed. ZGLWindow is called directly
    // because the values come from the record and need no second recording.
    NBX_IGNORE_STATUS(ZGLWindow::EnableChangePhysicalMode(record.physicalModeChanges != 0),
                      "a recorded setting applied again");
    NBX_IGNORE_STATUS(ZGLWindow::EnableZBuffer(record.zBuffer != 0),
                      "a recorded setting applied again");
    // The 64-bit parameter is joined from two halves, the low one at index 0: halves 2 and 1 give
    // 0x100000002.
    if (stereoName.GetLength() > 0)
        NBX_IGNORE_STATUS(
            ZGLWindow::SetStereoDisplayMode(
                stereoName.GetText(),
                static_cast<i64>(u64{stereoParameters[1]} << 32 | stereoParameters[0])),
            "a recorded setting applied again");
    AttachCallers();
    return NBX_SUCCESS;
}

// The object counts as closed even when the engine reports an error; the code still goes back to
// the caller.
NBXError WindowObject::CloseDisplay() {
    const NBXError code = ZGLWindow::CloseDisplay();
    Closed();
    return code;
}

NBXError WindowObject::CloseWindow() {
    const NBXError code = ZGLWindow::CloseWindow();
    Closed();
    return code;
}

void WindowObject::SetOptionalFlags(u64 flags) {
    record.optionalFlags = flags;
    ZGLWindow::SetOptionalFlags(flags);
}

// Answers 1 without a window. The record changes only when the engine is in the requested mode, so
// a refused switch is not replayed after a load.
NBXError WindowObject::ChangeCooperationLevel(i32 mode) {
    if (!IsCreated())
        return 1;
    // The engine is left alone when it already has this mode, but the record may still differ,
    // since CreateWindow does not write it.
    if (mode == GetMode()) {
        record.mode = mode;
        return NBX_SUCCESS;
    }
    const NBXError code = ZGLWindow::ChangeCooperationLevel(mode);
    if (code == NBX_SUCCESS)
        record.mode = mode;
    return code;
}

// A successful change replaces the creation size, so AfterLoad makes the display at its latest
// size and not at its first one.
NBXError WindowObject::ChangeDisplaySize(i32 width, i32 height, i32 bitsPerPixel, i32 frequency) {
    if (!IsCreated())
        return 1;
    const NBXError code = ZGLWindow::ChangeDisplaySize(width, height, bitsPerPixel, frequency);
    if (code == NBX_SUCCESS) {
        record.width = width;
        record.height = height;
        record.bitsPerPixel = bitsPerPixel;
        record.frequency = frequency;
    }
    return code;
}

// Recorded whatever the engine answers, because the setting may be given before there is a
// display; CreateDisplay applies it from the record.
NBXError WindowObject::EnableChangePhysicalMode(bool enable) {
    record.physicalModeChanges = enable ? 1 : 0;
    return ZGLWindow::EnableChangePhysicalMode(enable);
}

// Recorded in the same way before the engine is asked; CreateDisplay and CreateWindow both apply
// it again.
NBXError WindowObject::EnableZBuffer(bool enable) {
    record.zBuffer = enable ? 1 : 0;
    return ZGLWindow::EnableZBuffer(enable);
}

// Keeps the name and the parameter as two 32-bit halves, low half first. Going through u64 makes
// the shift fill with zeros: -2 becomes 0xFFFFFFFE and 0xFFFFFFFF, which join to -2 again.
NBXError WindowObject::SetStereoDisplayMode(const char16_t* methodId, i64 parameter) {
    stereoName = methodId ? methodId : u"";
    stereoParameters[0] = static_cast<u32>(static_cast<u64>(parameter));
    stereoParameters[1] = static_cast<u32>(static_cast<u64>(parameter) >> 32);
    return ZGLWindow::SetStereoDisplayMode(methodId, parameter);
}

// Images are recorded as script handles, because pointers mean nothing in a saved stream. An image
// without a script object is recorded as 0 and comes back as null.
NBXError WindowObject::SetExteriorBackgroundFrame(u32 flags, u32 rgbColor,
                                                  ZerovaGL::ZGLImageObject* tile,
                                                  ZerovaGL::ZGLImageObject* left,
                                                  ZerovaGL::ZGLImageObject* right,
                                                  ZerovaGL::ZGLImageObject* upper,
                                                  ZerovaGL::ZGLImageObject* under) {
    exteriorFrame.flags = static_cast<i32>(flags);
    exteriorFrame.color = static_cast<i32>(rgbColor);
    // This order is also the order of the saved handles, and AfterLoad hands them back by the same
    // positions.
    ZerovaGL::ZGLImageObject* images[5] = {tile, left, right, upper, under};
    for (int i = 0; i < 5; ++i)
        exteriorFrame.images[i] = ScriptHandleOf(images[i]);
    return ZGLWindow::SetExteriorBackgroundFrame(flags, rgbColor, tile, left, right, upper, under);
}

// Follows the order of CreateDisplay: create, record on success, apply the Z buffer setting,
// attach the callers. The parent is kept as a script handle, 0 when there is none.
NBXError WindowObject::CreateWindow(const char16_t* text, i32 width, i32 height, u64 flags,
                                    ZerovaGL::ZGLAbstractWindow* parent) {
    const NBXError code = ZGLWindow::CreateWindow(text, width, height, flags, parent);
    if (code != NBX_SUCCESS)
        return code;
    record.state = kWindow;
    caption = text ? text : u"";
    record.width = width;
    record.height = height;
    record.windowFlags = static_cast<i32>(flags);
    record.optionalFlags = GetOptionalFlags();
    record.parent = ScriptHandleOf(parent);
    // A layout belonging to an earlier window must not be replayed on this one; SetWindowLayout
    // records a new one.
    record.layoutFlags = 0;
    NBX_IGNORE_STATUS(ZGLWindow::EnableZBuffer(record.zBuffer != 0),
                      "a recorded setting applied again");
    AttachCallers();
    return NBX_SUCCESS;
}

NBXError WindowObject::SetWindowLayout(u32 flags, i32 x, i32 y) {
    record.layoutFlags = static_cast<i32>(flags);
    record.layoutX = x;
    record.layoutY = y;
    return ZGLWindow::SetWindowLayout(flags, x, y);
}

// ---- interfaces ----

u64 WindowObject::SetScriptInterface(Interface which, u64 reference) {
    // Held for the whole exchange, so the table entry and the caller's copy change together under
    // the process lock.
    SSystem::ProcessLockScope graphics;
    // The old reference is handed back to the caller and is not released here.
    const u64 previous = interfaces[which];
    interfaces[which] = reference;
    // The four paint and mouse callers keep their own copy of the reference. The other kinds are
    // reported by this object itself, which names the kind to Target at each event.
    switch (which) {
        case kPaint:
            paintCaller.target.interface = reference;
            break;
        case kDirectPaint:
            directPaintCaller.target.interface = reference;
            break;
        case kMouse:
            mouseCaller.target.interface = reference;
            break;
        case kDirectMouse:
            directMouseCaller.target.interface = reference;
            break;
        default:
            break;
    }
    return previous;
}

// This and the methods below are called by the engine because AttachCallers registered the object
// itself for timer, key, character and command events. Each passes on the arguments the script
// event takes and drops the rest.
void WindowObject::OnTimer(ZerovaGL::ZGLAbstractWindow*, u64 timerId, u64) {
    window_events::Timer(Target(kTimer), timerId);
}
bool WindowObject::OnKeyDown(ZerovaGL::ZGLAbstractWindow*, u32 virtualKey, u64, u64 shiftState) {
    return window_events::KeyDown(Target(kKey), virtualKey, shiftState);
}
bool WindowObject::OnKeyUp(ZerovaGL::ZGLAbstractWindow*, u32 virtualKey, u64, u64 shiftState) {
    return window_events::KeyUp(Target(kKey), virtualKey, shiftState);
}
// Focus changes have no interface of their own and are reported to the key interface, as are key
// presses.
void WindowObject::OnSetFocus(ZerovaGL::ZGLAbstractWindow*) {
    window_events::FocusGained(Target(kKey));
}
void WindowObject::OnKillFocus(ZerovaGL::ZGLAbstractWindow*) {
    window_events::FocusLost(Target(kKey));
}
bool WindowObject::OnChar(ZerovaGL::ZGLAbstractWindow*, char16_t character) {
    return window_events::Character(Target(kCharInput), character);
}
bool WindowObject::OnIMEStartComposition(ZerovaGL::ZGLAbstractWindow*,
                                         ZerovaGL::ZGLIMECompositionLayout* layout) {
    return window_events::CompositionWindow(Target(kCharInput), layout);
}
void WindowObject::OnIMEEndComposition(ZerovaGL::ZGLAbstractWindow*) {
    (void)window_events::CompositionEnded(Target(kCharInput));
}
bool WindowObject::OnIMEComposition(ZerovaGL::ZGLAbstractWindow*,
                                    ZerovaGL::ZGLIMECompositionText* text) {
    return window_events::CompositionString(Target(kCharInput), text);
}
bool WindowObject::OnCommand(ZerovaGL::ZGLAbstractWindow*, const char16_t* commandName, i64 first,
                             i64 second, i64, i64) {
    return window_events::Command(Target(kCommand), commandName, first, second);
}

// ---- the machine's object protocol ----

void WindowObject::OnRelease(VirtualMachine* vm, Context* context) {
    // The overriding close methods are wanted here: they run Closed, which needs
    // renderContextHandle to detach the render context. Closing must therefore come before the
    // handle is cleared below.
    if (record.state == kDisplay)
        NBX_IGNORE_STATUS(CloseDisplay(), "released either way");
    else if (record.state == kWindow)
        NBX_IGNORE_STATUS(CloseWindow(), "released either way");
    if (renderContextHandle != 0 && vm) {
        const u64 reference = u64{renderContextHandle} << 32;
        // Cleared before the release, so that a second OnRelease finds no handle and does not give
        // the same reference back twice.
        renderContextHandle = 0;
        paintCaller.renderContext = directPaintCaller.renderContext = 0;
        vm->ReleaseReference(reference, context);
    }
}

// The order of the fields is the stream format and must match Load. The records are written as raw
// memory, so a change to their members or layout changes the format too.
NBXError WindowObject::Save(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    // Short writes of the fixed fields are not looked at, as the record
    // has it; the machine checks the stream's own state.
    (void)WriteExact(stream, &record, sizeof record);
    (void)WriteText(stream, caption);
    (void)WriteText(stream, stereoName);
    (void)WriteExact(stream, stereoParameters, sizeof stereoParameters);
    (void)WriteExact(stream, &exteriorFrame, sizeof exteriorFrame);
    (void)WriteExact(stream, interfaces, sizeof interfaces);
    return NBX_SUCCESS;
}

// Only fills the fields; no window is made here. AfterLoad does that, as it has to look up the
// parent and the images by handle.
NBXError WindowObject::Load(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    // A short fixed field keeps what it had; a short string is empty.
    CreationRecord loaded{};
    // Read into a local copy first, so that a short read cannot leave the record half old and half
    // new.
    if (ReadExact(stream, &loaded, sizeof loaded))
        record = loaded;
    if (stream->ReadString(caption) != NBX_SUCCESS)
        caption = u"";
    if (stream->ReadString(stereoName) != NBX_SUCCESS)
        stereoName = u"";
    u32 parameters[2];
    if (ReadExact(stream, parameters, sizeof parameters))
        std::memcpy(stereoParameters, parameters, sizeof parameters);
    ExteriorFrameRecord frame{};
    if (ReadExact(stream, &frame, sizeof frame))
        exteriorFrame = frame;
    u64 references[kInterfaceCount];
    if (ReadExact(stream, references, sizeof references))
        std::memcpy(interfaces, references, sizeof references);
    return NBX_SUCCESS;
}

// A handle that is 0, unknown or of another kind also gives null, and the window is then made
// without a parent.
ZerovaGL::ZGLAbstractWindow* WindowObject::ParentOf(VirtualMachine* vm, u32 handle) {
    // A saved record naming the window itself has no parent.
    auto* parent = ObjectByHandle<ZerovaGL::ZGLAbstractWindow>(vm, handle);
    // Compared as ZGLAbstractWindow pointers, since the lookup returns the address of that part of
    // the object.
    return parent == static_cast<ZerovaGL::ZGLAbstractWindow*>(this) ? nullptr : parent;
}

// Replays the recorded calls through the overriding methods, which fill the record again. Failures
// are passed over one by one and the answer is success in every case.
NBXError WindowObject::AfterLoad(VirtualMachine* vm, Context*) {
    // From copies: the operations below record again as they go.
    const CreationRecord saved = record;
    // The creation methods assign caption from the pointer they are given, so the text must live
    // in a string other than caption itself.
    const SSystem::SString savedCaption = caption;
    const SSystem::SString savedStereo = stereoName;
    const u32 savedParameters[2] = {stereoParameters[0], stereoParameters[1]};
    const ExteriorFrameRecord savedFrame = exteriorFrame;
    // If the creation below fails, the record then says that nothing is open, and neither
    // OnRelease nor the destructor tries to close it.
    record.state = kNothing;
    if (saved.state == kDisplay) {
        NBX_IGNORE_STATUS(EnableChangePhysicalMode(saved.physicalModeChanges != 0),
                          "a restore replays what it can");
        // Set before creation so that the engine has the flags while it makes the display.
        SetOptionalFlags(saved.optionalFlags);
        NBX_IGNORE_STATUS(CreateDisplay(savedCaption.GetText(), saved.mode, saved.width,
                                        saved.height, saved.bitsPerPixel, saved.frequency),
                          "a restore replays what it can");
        // Set once more because CreateDisplay has replaced the recorded flags with those it read
        // back from the engine.
        SetOptionalFlags(saved.optionalFlags);
    } else if (saved.state == kWindow) {
        SetOptionalFlags(saved.optionalFlags);
        NBX_IGNORE_STATUS(CreateWindow(savedCaption.GetText(), saved.width, saved.height,
                                       static_cast<u64>(static_cast<i64>(saved.windowFlags)),
                                       ParentOf(vm, saved.parent)),
                          "a restore replays what it can");
        // Must follow CreateWindow, which resets the recorded layout flags to 0.
        NBX_IGNORE_STATUS(
            SetWindowLayout(static_cast<u32>(saved.layoutFlags), saved.layoutX, saved.layoutY),
            "a restore replays what it can");
    } else {
        // Nothing was open when the object was saved. The loaded settings stay in the record and
        // wait for the next creation.
        return NBX_SUCCESS;
    }
    // From here on display and window are treated alike, and the steps run even if the creation
    // failed.
    NBX_IGNORE_STATUS(EnableZBuffer(saved.zBuffer != 0), "a restore replays what it can");
    if (savedStereo.GetLength() > 0)
        NBX_IGNORE_STATUS(SetStereoDisplayMode(
                              savedStereo.GetText(),
                              static_cast<i64>(u64{savedParameters[1]} << 32 | savedParameters[0])),
                          "a restore replays what it can");
    ZerovaGL::ZGLImageObject* images[5];
    // A handle that no longer finds an image becomes null, and the call below then records it as
    // 0.
    for (int i = 0; i < 5; ++i)
        images[i] = ObjectByHandle<ZerovaGL::ZGLImageObject>(vm, savedFrame.images[i]);
    NBX_IGNORE_STATUS(SetExteriorBackgroundFrame(static_cast<u32>(savedFrame.flags),
                                                 static_cast<u32>(savedFrame.color), images[0],
                                                 images[1], images[2], images[3], images[4]),
                      "a restore replays what it can");
    return NBX_SUCCESS;
}

}  // namespace ULCZerova2
