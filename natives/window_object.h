// ULCZerova2::WindowObject ("ZerovaGL::Window"): an engine window a
// compiled script holds. It is the window (over the standard view
// producer) and it reports the window's events to the script's eight
// interface objects: paint, direct paint and both mouse interfaces through
// its callers, timer, key, character input and commands through itself.
// It records how its display or window was made, so that a restored heap
// makes the same one again.
//
// Saved form: the 64-byte creation record; the caption and the stereo
// mode name (u32 length, then UTF-16 units); the stereo parameters (two
// u32); the 28-byte exterior frame record; the eight interface references.
#pragma once

#include "graphics/window/core/generic_window.h"
#include "natives/script_callbacks.h"
#include "natives/wrapper_class.h"
#include "runtime/string/string.h"

namespace ULCZerova2 {

class WindowObject : public Object,
                     public ZerovaGL::ZGLWindow,
                     public ZerovaGL::ZGLTimerInterface,
                     public ZerovaGL::ZGLKeyInterface,
                     public ZerovaGL::ZGLCharInputInterface,
                     public ZerovaGL::ZGLCommandInterface {
    ULC_DECLARE_WRAPPER_CLASS()

public:
    using ZGLPaintCaller = ScriptPaintCaller;
    using ZGLMouseCaller = ScriptMouseCaller;
    using ZGLProcedureCaller = ScriptProcedureCaller;

    // How the display or window was made (little-endian, 64 bytes).
    struct CreationRecord {
        u32 state;  // kNothing, kDisplay, kWindow
        i32 mode;
        i32 width;
        i32 height;
        i32 bitsPerPixel;
        i32 frequency;
        i32 windowFlags;
        u32 reserved;
        u64 optionalFlags;
        u32 parent;  // handle of the parent's window object
        i32 layoutFlags;
        i32 layoutX;
        i32 layoutY;
        u8 physicalModeChanges;
        u8 zBuffer;
        u8 reserved2[6];
    };
    static_assert(sizeof(CreationRecord) == 64, "the creation record is 64 bytes");
    static constexpr u32 kNothing = 0;
    static constexpr u32 kDisplay = 1;
    static constexpr u32 kWindow = 2;

    // The exterior background frame: flags, colour and the handles of the
    // tile, left, right, upper and under images' script objects.
    struct ExteriorFrameRecord {
        i32 flags;
        i32 color;
        u32 images[5];
    };
    static_assert(sizeof(ExteriorFrameRecord) == 28, "the frame record is 28 bytes");

    // The interfaces in the order of the saved block.
    enum Interface : int {
        kPaint,
        kDirectPaint,
        kTimer,
        kMouse,
        kDirectMouse,
        kKey,
        kCharInput,
        kCommand,
        kInterfaceCount
    };

    // A window for scripts of `vm`, with its render-context object
    // registered there.
    explicit WindowObject(VirtualMachine* vm);
    ~WindowObject() override;
    WindowObject(const WindowObject&) = delete;
    WindowObject& operator=(const WindowObject&) = delete;

    // Both SObject bases declare the hook; neither acts on it.
    void OnLastReferenceReleased() override {}

    // ---- the machine's object protocol ----
    const char16_t* GetScriptClassName() override;
    void OnRelease(VirtualMachine* vm, Context* context) override;
    [[nodiscard]] NBXError Save(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                Context* context) override;
    [[nodiscard]] NBXError Load(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                Context* context) override;
    // Makes the recorded display or window again once every object of the
    // heap is back.
    [[nodiscard]] NBXError AfterLoad(VirtualMachine* vm, Context* context) override;

    // ---- window operations that are recorded ----
    [[nodiscard]] NBXError CreateDisplay(const char16_t* caption, i32 mode, i32 width, i32 height,
                                         i32 bitsPerPixel, i32 frequency) override;
    [[nodiscard]] NBXError CloseDisplay() override;
    void SetOptionalFlags(u64 flags) override;
    [[nodiscard]] NBXError ChangeCooperationLevel(i32 mode) override;
    [[nodiscard]] NBXError ChangeDisplaySize(i32 width, i32 height, i32 bitsPerPixel,
                                             i32 frequency) override;
    [[nodiscard]] NBXError EnableChangePhysicalMode(bool enable) override;
    [[nodiscard]] NBXError EnableZBuffer(bool enable) override;
    [[nodiscard]] NBXError SetStereoDisplayMode(const char16_t* methodId, i64 parameter) override;
    [[nodiscard]] NBXError SetExteriorBackgroundFrame(u32 flags, u32 rgbColor,
                                                      ZerovaGL::ZGLImageObject* tile,
                                                      ZerovaGL::ZGLImageObject* left,
                                                      ZerovaGL::ZGLImageObject* right,
                                                      ZerovaGL::ZGLImageObject* upper,
                                                      ZerovaGL::ZGLImageObject* under) override;
    [[nodiscard]] NBXError CreateWindow(const char16_t* caption, i32 width, i32 height, u64 flags,
                                        ZerovaGL::ZGLAbstractWindow* parent) override;
    [[nodiscard]] NBXError CloseWindow() override;
    [[nodiscard]] NBXError SetWindowLayout(u32 flags, i32 x, i32 y) override;

    // ---- the listener interfaces the object is itself ----
    void OnTimer(ZerovaGL::ZGLAbstractWindow*, u64 timerId, u64) override;
    bool OnKeyDown(ZerovaGL::ZGLAbstractWindow*, u32 virtualKey, u64, u64 shiftState) override;
    bool OnKeyUp(ZerovaGL::ZGLAbstractWindow*, u32 virtualKey, u64, u64 shiftState) override;
    void OnSetFocus(ZerovaGL::ZGLAbstractWindow*) override;
    void OnKillFocus(ZerovaGL::ZGLAbstractWindow*) override;
    bool OnChar(ZerovaGL::ZGLAbstractWindow*, char16_t character) override;
    bool OnIMEStartComposition(ZerovaGL::ZGLAbstractWindow*,
                               ZerovaGL::ZGLIMECompositionLayout* layout) override;
    void OnIMEEndComposition(ZerovaGL::ZGLAbstractWindow*) override;
    bool OnIMEComposition(ZerovaGL::ZGLAbstractWindow*,
                          ZerovaGL::ZGLIMECompositionText* text) override;
    bool OnCommand(ZerovaGL::ZGLAbstractWindow*, const char16_t* commandName, i64 first, i64 second,
                   i64, i64) override;

    // Exchanges one interface reference under the graphics lock (loading
    // the matching caller); the previous one.
    u64 SetScriptInterface(Interface which, u64 reference);
    u64 GetScriptInterface(Interface which) const { return interfaces[which]; }

    const CreationRecord& GetCreationRecord() const { return record; }
    const ExteriorFrameRecord& GetExteriorFrame() const { return exteriorFrame; }
    u32 GetRenderContextHandle() const { return renderContextHandle; }
    VirtualMachine* GetMachine() const { return machine; }

private:
    // Hands the window the callers and the object's own interfaces.
    void AttachCallers();
    // After a close: nothing is recorded as made, the exterior frame is
    // forgotten and the render-context object points at no context.
    void Closed();
    // The window of a recorded parent handle; never this one.
    ZerovaGL::ZGLAbstractWindow* ParentOf(VirtualMachine* vm, u32 handle);
    CallbackTarget Target(Interface which) const {
        return {const_cast<WindowObject*>(this), machine, interfaces[which]};
    }

    SSystem::SString caption;
    CreationRecord record{};
    SSystem::SString stereoName;
    u32 stereoParameters[2] = {};
    ExteriorFrameRecord exteriorFrame{};
    VirtualMachine* machine = nullptr;
    u32 renderContextHandle = 0;
    ZGLPaintCaller paintCaller;
    ZGLPaintCaller directPaintCaller;
    ZGLMouseCaller mouseCaller;
    ZGLMouseCaller directMouseCaller;
    u64 interfaces[kInterfaceCount] = {};
};

}  // namespace ULCZerova2
