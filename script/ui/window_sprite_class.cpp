// WindowSprite: the window natives over the window part of an engine window
// sprite, its UpdateParameter structure and Stereo3D names, and the static
// control of the graphics lock.
#include "script/ui/window_sprite_class.h"

#include <cstddef>
#include <cstring>

#include "base/platform/platform.h"
#include "graphics/window/core/view_framework.h"
#include "graphics/window/input/frame_pacing.h"
#include "runtime/parse/parser_error.h"
#include "runtime/thread/process_locks.h"
#include "script/builtins/class_conventions.h"
#include "script/builtins/memory/memory_arguments.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/native_object.h"
#include "script/builtins/thread/thread.h"
#include "script/system/graphics/image_classes.h"

// Turns script calls into operations on the engine window sprite that a PLNativeObject wrapper
// holds. `<init>` attaches the engine object, and each instance native then resolves `this` again,
// converts its arguments, calls the engine and reports the status as a boolean where the method
// has one. Structure arguments pass through InPlace, which works on a copy and writes it back
// after the call. The lock natives share the process-wide mutex instead and use no instance.
// DeclareMembers publishes the two nested classes, the constants and both method tables to
// scripts.
PL_IMPLEMENT_CLASS(PLWindowSpriteClass, PLClass);
// A structured pointer class: its declared fields lie over raw bytes, which is what lets InPlace
// copy a whole record in or out without reading the fields one by one.
PL_IMPLEMENT_CLASS(PLWindowSpriteClass::UpdateParameterClass, PLStructuredPointerClass);
PL_IMPLEMENT_CLASS(PLWindowSpriteClass::Stereo3DClass, PLClass);

namespace Pellion {

using ZerovaGL::ZGLAbstractWindow;
using ZerovaGL::ZGLWindowConstants;
using ZerovaGL::ZGLWindowSprite;

namespace {

// The script's UpdateParameter is the engine's record byte for byte.
static_assert(sizeof(ZerovaGL::UpdateParameter) == 32);
// These offsets follow the order in which UpdateParameterClass::DeclareMembers adds its fields, so
// a change to either side has to be made in both. With 8-byte longs and 4-byte ints the sum is 8 +
// 4 + 4 + 8 + 4 + 4 = 32 bytes.
static_assert(offsetof(ZerovaGL::UpdateParameter, framesPerSec) == 8);
static_assert(offsetof(ZerovaGL::UpdateParameter, framesPast) == 12);
static_assert(offsetof(ZerovaGL::UpdateParameter, msecLastUpdate) == 16);
static_assert(offsetof(ZerovaGL::UpdateParameter, msecRendering) == 24);
static_assert(offsetof(ZerovaGL::UpdateParameter, msecFrameError) == 28);
// InPlace copies sizeof(Record) bytes, so these sizes are also the smallest script structures the
// natives accept: 8 bytes for a Size or Point, 16 for a Rect.
static_assert(sizeof(ZerovaGL::Size) == 8 && sizeof(ZerovaGL::Point) == 8 && sizeof(::Rect) == 16);

// The engine record behind a structure argument: copied in when the
// structure addresses at least the record's bytes, and copied back by
// Store, so that the window operation works on the script's bytes in place
// whatever their alignment.
template <class Record>
class InPlace {
public:
    // Keeps a raw pointer to the script's bytes until Store, so the structure's memory has to stay
    // where it is across the engine call made in between.
    InPlace(PLObject** args, u32 count, u32 index) {
        PLObject* value = NativeArgument(args, count, index);
        // The length is checked before the copy, so a structure that is too short is never read
        // past its end. Any failure resets `bytes` to null, which is the single sign of "no
        // record" that Get and Store test.
        if (value && PointerBytes(value, sizeof(Record), bytes) && bytes)
            std::memcpy(&record, bytes, sizeof(Record));
        else
            bytes = nullptr;
    }
    // The record, or null when the argument is absent or too short.
    Record* Get() { return bytes ? &record : nullptr; }
    // Writes the whole record, not only what the engine changed. Fields the engine left alone go
    // back with the values copied in, and without a usable argument nothing is written, so callers
    // may call it unconditionally.
    void Store() const {
        if (bytes)
            std::memcpy(bytes, &record, sizeof(Record));
    }

private:
    // Zeroed, so the record has defined contents even when no argument was copied in; Get hides it
    // in that case.
    Record record{};
    // Null means the argument was absent or too short; otherwise it points into the script's
    // structure, which this object does not own.
    u8* bytes = nullptr;
};

// The window part of an engine window sprite behind a value, or null. The
// parts are reached through the object's own casts, so that no cast here
// depends on how the engine lays out its two bases.
ZGLAbstractWindow* WindowPartOf(PLObject* value) {
    // Raises nothing, unlike SpritePartOf. This suits optional arguments: CreateWindow takes a
    // value that is no window sprite as having no parent.
    PLNativeObject* wrapper = PLNativeObject::AsWrapper(value);
    // The first cast serves only as a test that the wrapper holds a window sprite; the pointer
    // that is returned comes from the second cast, which asks for the window part itself.
    if (!wrapper || !wrapper->CastNative(&ZGLWindowSprite::classInfo))
        return nullptr;
    return static_cast<ZGLAbstractWindow*>(wrapper->CastNative(&ZGLAbstractWindow::classInfo));
}

// `this` as a window sprite's sprite part, or null after raising.
ZerovaGL::ZGLSprite* SpritePartOf(PLContext* ctx, PLObject* self) {
    // Used directly by PostUpdate, which needs the sprite side, and by WindowOf as the check that
    // raises.
    PLNativeObject* wrapper = PLNativeObject::AsWrapper(self);
    auto* sprite =
        wrapper
            ? static_cast<ZerovaGL::ZGLSprite*>(wrapper->CastNative(&ZGLWindowSprite::classInfo))
            : nullptr;
    // An exception that is already pending is kept, so the first cause reaches the script instead
    // of this more general message.
    if (!sprite && !ctx->HasPendingException())
        ctx->RaiseError(u"this が WindowSprite ではありません");
    // Callers take null as the sign to return at once with no result, leaving the raised error to
    // the script.
    return sprite;
}

// `this` as a window sprite's window part, or null after raising.
ZGLAbstractWindow* WindowOf(PLContext* ctx, PLObject* self) {
    // The order matters: SpritePartOf raises the error for a wrong `this`, while WindowPartOf
    // alone would fail silently.
    return SpritePartOf(ctx, self) ? WindowPartOf(self) : nullptr;
}

// The method's result: true when the window operation succeeded.
PLObject* Outcome(PLContext* ctx, NBXError result) {
    // Reduces the engine's status to success or not; the particular error code does not reach the
    // script.
    return ctx->NewBoolean(result == NBX_SUCCESS);
}

// Narrows the script's 64-bit integer to its low 32 bits without a range check, so 0x100000005
// arrives as 5. Callers here leave the fallback at 0, which has to agree with the defaults written
// in the method table.
i32 WindowIntArgument(PLObject** args, u32 count, u32 index, i64 fallback = 0) {
    return static_cast<i32>(NativeInteger(args, count, index, fallback));
}

// An absent argument counts as false, so the enabling natives switch their feature off when called
// without one.
bool BooleanArgument(PLObject** args, u32 count, u32 index) {
    PLObject* value = NativeArgument(args, count, index);
    return value && value->IsTrue();
}

// Attaches the engine object to a wrapper that the instance template created empty. A failed cast
// of `this` skips the factory, so no engine object is made without an owner.
PLObject* WindowSpriteInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLNativeObject* wrapper = PLNativeObject::CastInitThis(
        ctx, self, u"WindowSprite.<init> の this が WindowSprite ではありません");
    // Without engine windows there is no factory: the wrapper stays empty.
    if (wrapper)
        if (ZerovaGL::ZGLObjectFactory make = ZerovaGL::zglWindowSpriteFactory())
            wrapper->AttachNative(make());
    // A constructor yields no value; the outcome shows only in whether the wrapper now holds an
    // engine object.
    return nullptr;
}

// Arguments 1 to 5 are mode, width, height, bpp and frequency. The last two may be left out and
// then reach the engine as 0.
PLObject* CreateDisplay(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                        u32 count) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    if (!window)
        return nullptr;
    // The local string keeps the text alive while the window works with the pointer from GetText.
    const SSystem::SString caption = NativeTextOrEmpty(args, count, 0);
    return Outcome(ctx, window->CreateDisplay(
                            caption.GetText(), WindowIntArgument(args, count, 1),
                            WindowIntArgument(args, count, 2), WindowIntArgument(args, count, 3),
                            WindowIntArgument(args, count, 4), WindowIntArgument(args, count, 5)));
}

PLObject* CloseDisplay(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    return window ? Outcome(ctx, window->CloseDisplay()) : nullptr;
}

PLObject* GetOptionalFlags(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    // The flag word is passed as a signed 64-bit script long. A set top bit reads as a negative
    // number, but the bits are the same and come back unchanged through SetOptionalFlags.
    return window ? ctx->NewInteger(static_cast<i64>(window->GetOptionalFlags()), 7) : nullptr;
}

PLObject* SetOptionalFlags(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                           u32 count) {
    // Replaces the flags with the whole 64-bit value given. To change one flag, a script has to
    // read the present flags, combine them and write the result; a call without an argument writes
    // 0.
    if (ZGLAbstractWindow* window = WindowOf(ctx, self))
        window->SetOptionalFlags(static_cast<u64>(NativeInteger(args, count, 0, 0)));
    return nullptr;
}

PLObject* ChangeCooperationLevel(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                 u32 count) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    return window ? Outcome(ctx, window->ChangeCooperationLevel(WindowIntArgument(args, count, 0)))
                  : nullptr;
}

PLObject* ChangeDisplaySize(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    // Takes the same width, height, bpp and frequency as CreateDisplay, but from index 0, since
    // there is no caption or mode before them.
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    if (!window)
        return nullptr;
    return Outcome(ctx, window->ChangeDisplaySize(
                            WindowIntArgument(args, count, 0), WindowIntArgument(args, count, 1),
                            WindowIntArgument(args, count, 2), WindowIntArgument(args, count, 3)));
}

PLObject* GetDisplaySize(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                         u32 count) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    if (!window)
        return nullptr;
    // The structure is the only output, so without a usable one the engine is not asked and the
    // script gets false rather than an exception.
    InPlace<ZerovaGL::Size> size(args, count, 0);
    if (!size.Get())
        return ctx->NewBoolean(false);
    const NBXError result = window->GetDisplaySize(size.Get());
    // Stored before the result is looked at, so whatever the engine wrote also reaches the script
    // when the call reports failure.
    size.Store();
    return Outcome(ctx, result);
}

PLObject* EnableChangePhysicalMode(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                   u32 count) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    return window ? Outcome(ctx, window->EnableChangePhysicalMode(BooleanArgument(args, count, 0)))
                  : nullptr;
}

PLObject* EnableZBuffer(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                        u32 count) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    return window ? Outcome(ctx, window->EnableZBuffer(BooleanArgument(args, count, 0))) : nullptr;
}

PLObject* SetStereoDisplayMode(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                               u32 count) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    if (!window)
        return nullptr;
    const SSystem::SString method = NativeTextOrEmpty(args, count, 0);
    // The parameter stays 64 bits wide here, unlike the window's int arguments, because the method
    // table declares it as a long.
    return Outcome(
        ctx, window->SetStereoDisplayMode(method.GetText(), NativeInteger(args, count, 1, 0)));
}

PLObject* IsSupportedStereoDisplayMode(PLContext* ctx, std::uintptr_t, PLObject* self,
                                       PLObject** args, u32 count) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    if (!window)
        return nullptr;
    // Answers with the engine's own yes or no rather than a status, hence no use of Outcome.
    const SSystem::SString method = NativeTextOrEmpty(args, count, 0);
    return ctx->NewBoolean(window->IsSupportedStereoDisplayMode(method.GetText()));
}

PLObject* InitWindowPosition(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                             u32 count) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    if (!window)
        return nullptr;
    // Input only: the size is never stored, so the script's structure stays as it was whatever the
    // window does with the copy. An absent or too short size is passed as null.
    InPlace<ZerovaGL::Size> size(args, count, 2);
    return Outcome(ctx, window->InitWindowPosition(WindowIntArgument(args, count, 0),
                                                   WindowIntArgument(args, count, 1), size.Get()));
}

PLObject* GetNormalWindowPosition(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                  u32 count) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    if (!window)
        return nullptr;
    InPlace<ZerovaGL::Point> position(args, count, 0);
    InPlace<ZerovaGL::Size> size(args, count, 1);
    // Only the position is required. The size is declared with a null default, so its Get may hand
    // the window a null pointer.
    if (!position.Get())
        return ctx->NewBoolean(false);
    const NBXError result = window->GetNormalWindowPosition(position.Get(), size.Get());
    position.Store();
    // Does nothing when no size was given. Should both arguments address the same bytes, the size
    // is written last and replaces the position.
    size.Store();
    return Outcome(ctx, result);
}

PLObject* GetInternalDisplayPosition(PLContext* ctx, std::uintptr_t, PLObject* self,
                                     PLObject** args, u32 count) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    if (!window)
        return nullptr;
    InPlace<::Rect> render(args, count, 0);
    InPlace<::Rect> display(args, count, 1);
    // Both rectangles are required; with either one missing the engine is not called and neither
    // structure is touched.
    if (!render.Get() || !display.Get())
        return ctx->NewBoolean(false);
    const NBXError result = window->GetInternalDisplayPosition(render.Get(), display.Get());
    render.Store();
    display.Store();
    return Outcome(ctx, result);
}

PLObject* SetExteriorBackgroundFrame(PLContext* ctx, std::uintptr_t, PLObject* self,
                                     PLObject** args, u32 count) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    if (!window)
        return nullptr;
    // Looks up the engine image behind one argument; by the method table, indices 2 to 6 are the
    // tile, left, right, upper and under images in that order.
    auto image = [&](u32 index) {
        return PLImageClass::GetImageObject(NativeArgument(args, count, index));
    };
    // Flags and colour go through u32 to keep their bit pattern: a script int of -1 arrives as
    // 0xFFFFFFFF.
    return Outcome(
        ctx, window->SetExteriorBackgroundFrame(static_cast<u32>(NativeInteger(args, count, 0, 0)),
                                                static_cast<u32>(NativeInteger(args, count, 1, 0)),
                                                image(2), image(3), image(4), image(5), image(6)));
}

PLObject* CreateWindow(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    if (!window)
        return nullptr;
    const SSystem::SString caption = NativeTextOrEmpty(args, count, 0);
    // The parent is resolved without raising, so null or an object of another class gives a window
    // without a parent.
    ZGLAbstractWindow* parent = WindowPartOf(NativeArgument(args, count, 4));
    // Goes through u32 before widening so that a negative script int is not sign-extended. An int
    // of -2147483648 becomes 0x80000000, not 0xFFFFFFFF80000000, which would set all the upper
    // flag bits as well.
    const u64 flags = static_cast<u32>(NativeInteger(args, count, 3, 0));
    return Outcome(ctx, window->CreateWindow(caption.GetText(), WindowIntArgument(args, count, 1),
                                             WindowIntArgument(args, count, 2), flags, parent));
}

PLObject* CloseWindow(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    return window ? Outcome(ctx, window->CloseWindow()) : nullptr;
}

PLObject* SetWindowLayout(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                          u32 count) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    if (!window)
        return nullptr;
    // The layout flags are taken as an unsigned bit set, while the two offsets stay signed so that
    // negative positions are kept. Offsets left out are 0.
    return Outcome(ctx, window->SetWindowLayout(static_cast<u32>(NativeInteger(args, count, 0, 0)),
                                                WindowIntArgument(args, count, 1),
                                                WindowIntArgument(args, count, 2)));
}

PLObject* ChangeWindowSize(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                           u32 count) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    if (!window)
        return nullptr;
    return Outcome(ctx, window->ChangeWindowSize(WindowIntArgument(args, count, 0),
                                                 WindowIntArgument(args, count, 1)));
}

PLObject* GetWindowClientRect(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                              u32 count) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    if (!window)
        return nullptr;
    // The rectangle is an output, yet its old contents are copied in first, so fields the engine
    // does not set keep the script's values.
    InPlace<::Rect> client(args, count, 0);
    if (!client.Get())
        return ctx->NewBoolean(false);
    const NBXError result = window->GetWindowClientRect(client.Get());
    client.Store();
    return Outcome(ctx, result);
}

// The script's Vector2D is two 32-bit floats; the window converts doubles.
// The result is the argument itself, or nothing without a usable vector.
PLObject* ConvertPosition(PLContext* ctx, PLObject* self, PLObject** args, u32 count,
                          bool toScreen) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    PLObject* vector = NativeArgument(args, count, 0);
    u8* bytes = nullptr;
    // A wrong `this` has already raised in WindowOf; a missing vector or one of fewer than 8 bytes
    // returns nothing without an exception. All checks come before the first read of the bytes.
    if (!window || !vector || !PointerBytes(vector, 8, bytes) || !bytes)
        return nullptr;
    // Read through memcpy into a local array, because the script's bytes need not be aligned for a
    // float.
    float xy[2];
    std::memcpy(xy, bytes, sizeof xy);
    // The conversion works in place on this double copy; the script's vector does not change until
    // both coordinates are written back.
    ZerovaGL::Vector2D position{xy[0], xy[1]};
    if (toScreen)
        window->ScreenPositionFromClient(&position);
    else
        window->ClientPositionFromScreen(&position);
    // Narrowing to float rounds large coordinates: whole numbers are exact only up to 16777216, so
    // 16777217 would come back as 16777216.
    xy[0] = static_cast<float>(position.x);
    xy[1] = static_cast<float>(position.y);
    std::memcpy(bytes, xy, sizeof xy);
    // The argument is returned as the result, so it needs a reference of its own; otherwise giving
    // up the result would use up the one that belongs to the argument.
    vector->AddRef();
    return vector;
}

PLObject* ScreenPositionFromClient(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                   u32 count) {
    return ConvertPosition(ctx, self, args, count, true);
}

PLObject* ClientPositionFromScreen(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                   u32 count) {
    return ConvertPosition(ctx, self, args, count, false);
}

// The sprite's invalidation: the Rect {x, y, w, h} as the inclusive area
// from (x, y) to (x + w - 1, y + h - 1), or the whole sprite.
PLObject* PostUpdate(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    ZerovaGL::ZGLSprite* sprite = SpritePartOf(ctx, self);
    if (!sprite)
        return nullptr;
    // Read only, so there is no Store. An absent or too short Rect is no error but selects the
    // whole sprite.
    InPlace<::Rect> area(args, count, 0);
    if (const ::Rect* given = area.Get()) {
        // A Rect of {10, 20, 100, 50} becomes the area from (10, 20) to (109, 69). The sum is
        // formed in 64 bits because x + w may pass the 32-bit limit before the 1 is taken off.
        const ::ZGLRect rect{given->x, given->y, static_cast<i32>(i64{given->x} + given->w - 1),
                             static_cast<i32>(i64{given->y} + given->h - 1)};
        sprite->Invalidate(&rect);
    } else {
        sprite->Invalidate(nullptr);
    }
    return nullptr;
}

PLObject* UpdateWindow(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    if (!window)
        return nullptr;
    // Optional: without a usable structure the window receives null and the Store below does
    // nothing.
    InPlace<ZerovaGL::UpdateParameter> pacing(args, count, 0);
    const NBXError result = window->UpdateWindow(pacing.Get());
    // Copies back what the window recorded even when the update failed. A script that passes the
    // same structure again hands these values to the next call, so pacing state kept in the record
    // carries over from frame to frame.
    pacing.Store();
    return Outcome(ctx, result);
}

PLObject* ProcessUserInput(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                           u32 count) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    if (!window)
        return nullptr;
    // The fallback of 1 repeats the default `msecTimeout = 1` in the method table; the two have to
    // be changed together. The value is passed on as unsigned, so a negative timeout becomes a
    // very large one.
    return Outcome(ctx,
                   window->ProcessUserInput(static_cast<u64>(NativeInteger(args, count, 0, 1))));
}

// Hands the window a procedure that calls proc.run() in a context of its
// own; the procedure deletes itself once it has run or been ended, and is
// discarded here when the window refuses it.
PLObject* PostProcedure(PLContext* ctx, PLObject* self, PLObject** args, u32 count,
                        bool renderingThread) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    if (!window)
        return nullptr;
    // Checked before anything is allocated: a missing runnable gives false and leaves nothing to
    // clean up.
    PLObject* runnable = NativeArgument(args, count, 0);
    if (!runnable)
        return ctx->NewBoolean(false);
    // Given the machine rather than `ctx`, since the procedure may run later and on another
    // thread, where the caller's context is not its to use.
    auto* procedure = new PLThread::RunnableProcedure(ctx->GetMachine(), runnable);
    const NBXError result =
        renderingThread ? window->PostRenderingThread(procedure) : window->PostUIThread(procedure);
    // Ownership passes to the window only on success. After an accepted post the pointer must not
    // be touched here, since the procedure may already have run and deleted itself; after a
    // refusal nobody else would free it.
    if (result != NBX_SUCCESS)
        delete procedure;
    return Outcome(ctx, result);
}

PLObject* PostRenderingThread(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                              u32 count) {
    // Differs from PostUIThread only in this flag, which picks the window's queueing call;
    // argument checks and ownership are the same for both.
    return PostProcedure(ctx, self, args, count, true);
}

PLObject* PostUIThread(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    return PostProcedure(ctx, self, args, count, false);
}

PLObject* IsWindowActive(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    return window ? ctx->NewBoolean(window->IsWindowActive()) : nullptr;
}

PLObject* SetWindowCaption(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                           u32 count) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    if (!window)
        return nullptr;
    const SSystem::SString caption = NativeTextOrEmpty(args, count, 0);
    return Outcome(ctx, window->SetWindowCaption(caption.GetText()));
}

PLObject* ShowCursor(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    return window ? Outcome(ctx, window->ShowCursor(BooleanArgument(args, count, 0))) : nullptr;
}

PLObject* IsShowCursor(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    return window ? ctx->NewBoolean(window->IsShowCursor()) : nullptr;
}

PLObject* SetCursor(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    if (!window)
        return nullptr;
    const SSystem::SString cursor = NativeTextOrEmpty(args, count, 0);
    return Outcome(ctx, window->SetCursor(cursor.GetText()));
}

PLObject* MoveCursorPosition(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                             u32 count) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    if (!window)
        return nullptr;
    // The third argument selects the mouse and is 0 when left out, as in GetCursorPosition.
    return Outcome(ctx, window->MoveCursorPosition(WindowIntArgument(args, count, 0),
                                                   WindowIntArgument(args, count, 1),
                                                   WindowIntArgument(args, count, 2)));
}

PLObject* GetCursorPosition(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    if (!window)
        return nullptr;
    InPlace<ZerovaGL::Point> cursor(args, count, 0);
    if (!cursor.Get())
        return ctx->NewBoolean(false);
    // The mouse index follows the output structure, so it is argument 1 here but argument 2 in
    // MoveCursorPosition.
    const NBXError result =
        window->GetCursorPosition(cursor.Get(), WindowIntArgument(args, count, 1));
    cursor.Store();
    return Outcome(ctx, result);
}

PLObject* GetMonitorFrequency(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLAbstractWindow* window = WindowOf(ctx, self);
    return window ? ctx->NewInteger(window->GetMonitorFrequency(), 7) : nullptr;
}

// ---- the graphics lock ----

PLObject* Lock(PLContext*, std::uintptr_t, PLObject*, PLObject**, u32) {
    // Blocks the calling thread until the lock is free. Holds nest, so a script has to call unlock
    // once for each lock.
    NBX_IGNORE_STATUS(SSystem::WaitProcessLock(SSystem::kInfiniteWait),
                      "a wait without limit ends with the lock");
    return nullptr;
}

// Releases one level only for the thread that holds the lock: another
// thread's hold is not the caller's to break.
PLObject* Unlock(PLContext*, std::uintptr_t, PLObject*, PLObject**, u32) {
    // The script gets no sign of whether a level was released; testLocked before and after would
    // show it.
    NBX_IGNORE_STATUS(SSystem::ProcessMutex.Unlock(),
                      "a thread that does not hold the lock releases nothing");
    return nullptr;
}

// The depth of the caller's hold, 0 when another thread (or none) holds
// the lock. The owner is read again after the depth: a thread taking the
// lock over sets the owner before it counts its level, so an unchanged
// owner proves the depth read was the caller's own.
PLObject* TestLocked(PLContext* ctx, std::uintptr_t, PLObject*, PLObject**, u32) {
    // Only looks at the mutex and never waits for it, so a script can ask while another thread
    // holds the lock.
    const SSystem::SMutex& mutex = SSystem::ProcessMutex;
    const u32 self = nbx::platform::CurrentThreadId();
    u32 depth = 0;
    if (mutex.GetOwner() == self) {
        // A thread that has locked twice and not yet unlocked reads 2 here, and 1 after its first
        // unlock.
        depth = mutex.GetDepth();
        if (mutex.GetOwner() != self)
            depth = 0;
    }
    return ctx->NewInteger(depth, 7);
}

// Each entry gives the script name, the parameter count with optional ones included, the method
// flags, the native, the return type (null for none) and the parameter list. Defaults stand in
// that list as text and again as fallbacks in the natives, so both have to agree.
constexpr PLMethodEntry kWindowSpriteMethods[] = {
    {u"<init>", 0, 0, WindowSpriteInit, nullptr, u""},
    {u"createDisplay", 6, 0, CreateDisplay, u"boolean",
     u"String name, int mode, int width, int height, int bpp = 0, int frequency = 0"},
    {u"closeDisplay", 0, 0, CloseDisplay, u"boolean", u""},
    {u"getOptionalFlags", 0, kConstMethod, GetOptionalFlags, u"long", u""},
    {u"setOptionalFlags", 1, 0, SetOptionalFlags, nullptr, u"long nFlags"},
    {u"changeCooperationLevel", 1, 0, ChangeCooperationLevel, u"boolean", u"int mode"},
    {u"changeDisplaySize", 4, 0, ChangeDisplaySize, u"boolean",
     u"int width, int height, int bpp = 0, int frequency = 0"},
    {u"getDisplaySize", 1, 0, GetDisplaySize, u"boolean", u"Size sizeDisplay"},
    {u"enableChangePhysicalMode", 1, 0, EnableChangePhysicalMode, u"boolean",
     u"boolean flagEnable"},
    {u"enableZBuffer", 1, 0, EnableZBuffer, u"boolean", u"boolean flagZBuffer"},
    {u"setStereoDisplayMode", 2, 0, SetStereoDisplayMode, u"boolean",
     u"String sMethodID, long nParam = 0"},
    {u"isSupportedStereoDisplayMode", 1, 0, IsSupportedStereoDisplayMode, u"boolean",
     u"String sMethodID"},
    {u"initWindowPosition", 3, 0, InitWindowPosition, u"boolean",
     u"int xPos, int yPos, Size pInitExSize = null"},
    {u"getNormalWindowPosition", 2, 0, GetNormalWindowPosition, u"boolean",
     u"Point ptWindow, Size sizeWindow = null"},
    {u"getInternalDisplayPosition", 2, 0, GetInternalDisplayPosition, u"boolean",
     u"Rect rectRender, Rect rectDisplay"},
    {u"setExteriorBackgroundFrame", 7, 0, SetExteriorBackgroundFrame, u"boolean",
     u"int nFlags, int rgbColor, Image pTile, Image pLeft = null, Image pRight = null,"
     u"Image pUpper = null, Image pUnder = null"},
    {u"createWindow", 5, 0, CreateWindow, u"boolean",
     u"String name, int width, int height, int flags, WindowSprite parent = null"},
    {u"closeWindow", 0, 0, CloseWindow, u"boolean", u""},
    {u"setWindowLayout", 3, 0, SetWindowLayout, u"boolean",
     u"int nFlags, int xPos = 0, int yPos = 0"},
    {u"changeWindowSize", 2, 0, ChangeWindowSize, u"boolean", u"int width, int height"},
    {u"getWindowClientRect", 1, 0, GetWindowClientRect, u"boolean", u"Rect rectClient"},
    {u"screenPositionFromClient", 1, 0, ScreenPositionFromClient, u"Vector2D", u"Vector2D vClient"},
    {u"clientPositionFromScreen", 1, 0, ClientPositionFromScreen, u"Vector2D", u"Vector2D vScreen"},
    {u"postUpdate", 1, 0, PostUpdate, nullptr, u"Rect pUpdate = null"},
    {u"updateWindow", 1, 0, UpdateWindow, u"boolean",
     u"WindowSprite.UpdateParameter pUpdate = null"},
    {u"processUserInput", 1, 0, ProcessUserInput, u"boolean", u"long msecTimeout = 1"},
    {u"postRenderingThread", 1, 0, PostRenderingThread, u"boolean", u"Runnable proc"},
    {u"postUIThread", 1, 0, PostUIThread, u"boolean", u"Runnable proc"},
    {u"isWindowActive", 0, 0, IsWindowActive, u"boolean", u""},
    {u"setWindowCaption", 1, 0, SetWindowCaption, u"boolean", u"String name"},
    {u"showCursor", 1, 0, ShowCursor, u"boolean", u"boolean fShow"},
    {u"isShowCursor", 0, 0, IsShowCursor, u"boolean", u""},
    {u"setCursor", 1, 0, SetCursor, u"boolean", u"String sCursorID"},
    {u"moveCursorPosition", 3, 0, MoveCursorPosition, u"boolean",
     u"int xPos, int yPos, int idMouse = 0"},
    {u"getCursorPosition", 2, 0, GetCursorPosition, u"boolean", u"Point ptCursor, int idMouse = 0"},
    {u"getMonitorFrequency", 0, 0, GetMonitorFrequency, u"int", u""},
};

// Kept apart from the instance methods because DeclareMembers registers this table as static;
// these natives ignore the `self` they are given.
constexpr PLMethodEntry kLockMethods[] = {
    {u"lock", 0, 0, Lock, nullptr, u""},
    {u"unlock", 0, 0, Unlock, nullptr, u""},
    {u"testLocked", 0, 0, TestLocked, u"long", u""},
};

// A name and value pair for the table below. The value is 64 bits wide to match the script long
// that carries the window's optional flags.
struct Constant {
    const char16_t* name;
    i64 value;
};

// The window's own values, in the order scripts list them.
constexpr Constant kWindowSpriteConstants[] = {
    {u"modeWindow", ZGLWindowConstants::modeWindow},
    {u"modeNormal", ZGLWindowConstants::modeNormal},
    {u"modeFullScreen", ZGLWindowConstants::modeFullScreen},
    {u"modeExclusive", ZGLWindowConstants::modeExclusive},
    {u"flagUseDblClick", ZGLWindowConstants::flagUseDblClick},
    {u"flagAllowClose", ZGLWindowConstants::flagAllowClose},
    {u"flagBlackBack", ZGLWindowConstants::flagBlackBack},
    {u"flagEnableIME", ZGLWindowConstants::flagEnableIME},
    {u"flagAllowMinimize", ZGLWindowConstants::flagAllowMinimize},
    {u"flagGrantScreenSave", ZGLWindowConstants::flagGrantScreenSave},
    {u"flagGrantMonitorSave", ZGLWindowConstants::flagGrantMonitorSave},
    {u"flagGrantPowerSuspend", ZGLWindowConstants::flagGrantPowerSuspend},
    {u"flagVariableWindowSize", ZGLWindowConstants::flagVariableWindowSize},
    {u"flagAllowMaximize", ZGLWindowConstants::flagAllowMaximize},
    {u"flagChildWindow", ZGLWindowConstants::flagChildWindow},
    {u"flagPopupWindow", ZGLWindowConstants::flagPopupWindow},
    {u"flagInvisibleWindow", ZGLWindowConstants::flagInvisibleWindow},
    {u"flagOpenIME", ZGLWindowConstants::flagOpenIME},
    {u"flagDoMinimize", ZGLWindowConstants::flagDoMinimize},
    {u"flagDoMaximize", ZGLWindowConstants::flagDoMaximize},
    {u"flagDoNormalize", ZGLWindowConstants::flagDoNormalize},
    {u"flagLayeredWindow", ZGLWindowConstants::flagLayeredWindow},
    {u"layoutNothing", ZGLWindowConstants::layoutNothing},
    {u"layoutOffsetClient", ZGLWindowConstants::layoutOffsetClient},
    {u"layoutDockingLeft", ZGLWindowConstants::layoutDockingLeft},
    {u"layoutDockingRight", ZGLWindowConstants::layoutDockingRight},
    {u"layoutDockingUpper", ZGLWindowConstants::layoutDockingUpper},
    {u"layoutDockingUnder", ZGLWindowConstants::layoutDockingUnder},
    {u"layoutDockingMask", ZGLWindowConstants::layoutDockingMask},
    {u"layoutAlignLeft", ZGLWindowConstants::layoutAlignLeft},
    {u"layoutAlignTop", ZGLWindowConstants::layoutAlignTop},
    {u"layoutAlignCenter", ZGLWindowConstants::layoutAlignCenter},
    {u"layoutAlignRight", ZGLWindowConstants::layoutAlignRight},
    {u"layoutAlignBottom", ZGLWindowConstants::layoutAlignBottom},
    {u"layoutAlignAccording", ZGLWindowConstants::layoutAlignAccording},
    {u"layoutAlignMask", ZGLWindowConstants::layoutAlignMask},
    {u"layoutTypeClient", ZGLWindowConstants::layoutTypeClient},
    {u"layoutTypeWindow", ZGLWindowConstants::layoutTypeWindow},
    {u"exteriorFillColor", ZerovaGL::ZGLWindowViewFramework::exteriorFillColor},
    {u"exteriorStretch", ZerovaGL::ZGLWindowViewFramework::exteriorStretch},
    {u"updateVSync", ZerovaGL::UpdateParameter::updateVSync},
    {u"updateWaitFrames", ZerovaGL::UpdateParameter::updateWaitFrames},
};

}  // namespace

// The typed way to the engine object for code outside this translation unit; the natives above go
// through SpritePartOf and WindowOf instead. It raises the same message on a wrong `this`.
ZGLWindowSprite* PLWindowSpriteClass::CastThis(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<ZGLWindowSprite>(ctx, self,
                                                     u"this が WindowSprite ではありません");
}

void PLWindowSpriteClass::UpdateParameterClass::DeclareMembers(PLContext* ctx) {
    PLStructuredPointerClass::DeclareMembers(ctx);
    // Adds the fields only while the class has none. A repeated declaration would otherwise append
    // a second set behind the first, and the structure would no longer match the 32-byte engine
    // record.
    if (GetFieldCount() != 0)
        return;
    PLClass* longClass = ctx->GetCachedClass(kCacheLong);
    PLClass* intClass = ctx->GetCachedClass(kCacheInt);
    // The order decides the offsets: flagsUpdate at 0, framesPerSec at 8, framesPast at 12,
    // msecLastUpdate at 16, msecRendering at 24 and msecFrameError at 28, as the assertions at the
    // top require of the engine record.
    AddField(ctx, u"flagsUpdate", longClass, 0, 0, nullptr);
    AddField(ctx, u"framesPerSec", intClass, 0, 0, nullptr);
    AddField(ctx, u"framesPast", intClass, 0, 0, nullptr);
    AddField(ctx, u"msecLastUpdate", longClass, 0, 0, nullptr);
    AddField(ctx, u"msecRendering", intClass, 0, 0, nullptr);
    AddField(ctx, u"msecFrameError", intClass, 0, 0, nullptr);
}

// Holds string constants and no methods, so its instance template is a plain generic object rather
// than a native wrapper.
void PLWindowSpriteClass::Stereo3DClass::DeclareMembers(PLContext* ctx) {
    SetInstanceTemplate(ctx, new PLGenericObject(this, kTypeGenericObject));
    // The first column is the constant's script name and the second its text. They are separate
    // because the two need not be equal, so a change to one column does not imply the other.
    static constexpr const char16_t* kMethods[][2] = {
        {u"AnaglyphView", u"AnaglyphView"},         {u"DDStereoscopic", u"DDStereoscopic"},
        {u"OpenGLQuadBuffer", u"OpenGLQuadBuffer"}, {u"NVStereoBLT", u"NVStereoBLT"},
        {u"InterleavedView", u"InterleavedView"},   {u"MonoView", u""},
    };
    for (const auto& method : kMethods)
        NBX_IGNORE_STATUS(DefineStringMember(ctx, method[0], SSystem::SString(method[1]), 0x400),
                          "a class object takes its constants");
}

// In C++ the class derives from PLClass; its place in the script hierarchy is set here by name,
// with Sprite as the base class and Window as an interface.
void PLWindowSpriteClass::Initialize(PLContext* ctx) {
    AddInterface(ctx, ctx->FindClass(u"Window"));
    InitializeDerived(ctx, u"Sprite");
}

void PLWindowSpriteClass::DeclareMembers(PLContext* ctx) {
    // The template wrapper holds no engine object; WindowSpriteInit attaches one to each new
    // instance.
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    DefineNestedClass<UpdateParameterClass>(ctx, this, u"UpdateParameter");
    DefineNestedClass<Stereo3DClass>(ctx, this, u"Stereo3D");
    // The constants belong to the class object, so scripts can read them without creating a
    // window.
    for (const Constant& constant : kWindowSpriteConstants)
        NBX_IGNORE_STATUS(DefineIntegerMember(ctx, constant.name, constant.value, 0x400),
                          "a class object takes its constants");
    SSystem::SParserErrorTracer tracer;
    // Instance and static methods report to the same tracer, but only the second table can be
    // called without a WindowSprite.
    DeclareMethods(ctx, &tracer, kWindowSpriteMethods);
    DeclareStaticMethods(ctx, &tracer, kLockMethods);
}

}  // namespace Pellion
