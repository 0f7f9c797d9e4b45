// The three window adapters.
#include "sprite/window/sprite_window_adapters.h"

#include <algorithm>

#include "graphics/window/core/abstract_window.h"
#include "render3d/render_context.h"
#include "runtime/system/platform_utilities.h"
#include "runtime/time/time_clock.h"
#include "sprite/core/sprite_lock.h"

// Carries a window's callbacks to one sprite: frames and ticks, pointer events, and keys with
// characters, input method and commands. Pointer positions are mapped into the sprite's
// coordinates, while a listener gets the window's own x and y. The sprite is asked first and the
// attached listener only when the sprite did not take the event, except that a pointer leaving is
// told to both and focus changes go to the sprite alone. Without a sprite, input counts as not
// handled.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteWindowPaintInterface, ZerovaGL::ZGLObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteWindowMouseInterface, ZerovaGL::ZGLObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteWindowKeyInterface, ZerovaGL::ZGLObject);

namespace ZerovaGL {

namespace {

// The adapter itself for its own chain, null for any other record.
void* Itself(ZGLObject* adapter, const NBXClassInfo* own, const NBXClassInfo* record) {
    return nbxRecordIsKindOf(own, record) ? static_cast<void*>(adapter) : nullptr;
}

u64 WindowExtra(void* extra) {
    return static_cast<u64>(reinterpret_cast<uintptr_t>(extra));
}

}  // namespace

// ---- class records ----

bool ZGLSpriteWindowPaintInterface::IsKindOf(const NBXClassInfo* record) const {
    // The class record names only ZGLObject as its base, so the interfaces are not on its chain
    // and are compared one by one. An interface listed here needs its own branch in DynamicCast
    // too.
    return nbxRecordIsKindOf(&classInfo, record) || record == &ZGLPaintInterface::classInfo ||
           record == &ZGLTimerInterface::classInfo;
}
void* ZGLSpriteWindowPaintInterface::DynamicCast(const NBXClassInfo* record) {
    // Each interface part can lie at its own address inside the adapter, so the cast to the
    // interface must happen before the pointer becomes void*.
    if (record == &ZGLPaintInterface::classInfo)
        return static_cast<ZGLPaintInterface*>(this);
    if (record == &ZGLTimerInterface::classInfo)
        return static_cast<ZGLTimerInterface*>(this);
    return Itself(this, &classInfo, record);
}
bool ZGLSpriteWindowMouseInterface::IsKindOf(const NBXClassInfo* record) const {
    return nbxRecordIsKindOf(&classInfo, record) || record == &ZGLMouseInterface::classInfo;
}
void* ZGLSpriteWindowMouseInterface::DynamicCast(const NBXClassInfo* record) {
    if (record == &ZGLMouseInterface::classInfo)
        return static_cast<ZGLMouseInterface*>(this);
    return Itself(this, &classInfo, record);
}
bool ZGLSpriteWindowKeyInterface::IsKindOf(const NBXClassInfo* record) const {
    return nbxRecordIsKindOf(&classInfo, record) || record == &ZGLKeyInterface::classInfo ||
           record == &ZGLCharInputInterface::classInfo || record == &ZGLCommandInterface::classInfo;
}
void* ZGLSpriteWindowKeyInterface::DynamicCast(const NBXClassInfo* record) {
    if (record == &ZGLKeyInterface::classInfo)
        return static_cast<ZGLKeyInterface*>(this);
    if (record == &ZGLCharInputInterface::classInfo)
        return static_cast<ZGLCharInputInterface*>(this);
    if (record == &ZGLCommandInterface::classInfo)
        return static_cast<ZGLCommandInterface*>(this);
    return Itself(this, &classInfo, record);
}

// ---- painting and time ----

ZGLSpriteWindowPaintInterface::ZGLSpriteWindowPaintInterface()
    : clock(SSystem::GetMillisecondTime), lastTick(SSystem::GetMillisecondTime()) {}

// Null brings back the system's millisecond clock. `lastTick` is read anew from the clock just
// set, because OnTimer subtracts the two and readings of different clocks cannot be compared.
void ZGLSpriteWindowPaintInterface::SetClock(Clock value) {
    clock = value ? value : SSystem::GetMillisecondTime;
    lastTick = clock();
}

void ZGLSpriteWindowPaintInterface::PaintFrame(ZGLSprite* sprite,
                                               ZGLPaintContextInterface* context) {
    auto* renderContext = nbxCast<S3DRenderContextInterface>(context);
    if (!renderContext) {
        // A context that is no 3D render context is painted once with -1 for the eye. Here as
        // below, the buffer update, the paint and the step after it run in this order with the
        // same eye.
        sprite->UpdateBuffer(-1);
        sprite->Paint(context, nullptr, -1);
        sprite->AfterPaint(-1);
        return;
    }
    S3DRenderContext target(renderContext, false);
    const i32 view = target.CurrentParallaxView();
    // Parallax views 0 and 1 are passed on as the eye; any other value becomes -1, the same as for
    // a flat context.
    const int eye = view == 0 || view == 1 ? view : -1;
    {
        // The lock covers the projection record for as long as it is read through the pointer, and
        // is let go before the sprite is painted.
        SpriteLock lock;
        const ZGLSprite::ProjectionRecord* projection = sprite->GetProjection();
        if (projection) {
            target.SetParallax(projection->stereo[0], projection->stereo[1], projection->stereo[2]);
        } else {
            target.SetParallax(0, 1.0, 0);
        }
    }
    sprite->UpdateBuffer(eye);
    sprite->Paint(&target, nullptr, eye);
    sprite->AfterPaint(eye);
}

void ZGLSpriteWindowPaintInterface::OnPaint(ZGLAbstractWindow*, ZGLPaintContextInterface* context) {
    if (!sprite || !context)
        return;
    u32 fill = 0;
    // The target is cleared only when the sprite gives a back colour, and a failed clear does not
    // stop the frame.
    if (sprite->GetFillBackColor(&fill))
        NBX_IGNORE_STATUS(context->FillClearTarget(fill, 0), "a frame that cannot be cleared");
    PaintFrame(sprite, context);
}

void ZGLSpriteWindowPaintInterface::OnTimer(ZGLAbstractWindow*, u64, u64) {
    const u64 now = clock();
    // The unsigned difference is read as signed, so a clock that went from 1000 back to 990 gives
    // -10 and no tick. On an early return `lastTick` stays, so short intervals add up until they
    // exceed kShortestTick.
    const i64 elapsed = static_cast<i64>(now - lastTick);
    if (elapsed <= static_cast<i64>(kShortestTick))
        return;  // too soon, or a clock that went back
    // Moved even without a sprite, so one that is set later is not given the time before it. What
    // exceeds kLongestTick is dropped, not carried over to the next tick.
    lastTick = now;
    if (sprite)
        sprite->OnTimer(static_cast<u32>(std::min<u64>(static_cast<u64>(elapsed), kLongestTick)));
}

// ---- pointers ----

u32 ZGLSpriteWindowMouseInterface::FindPointerIndex(u32 id) {
    // The front slot belongs to id 0, other ids take slots from 1 on, and a 0 after the front
    // marks a free slot. From an empty list, id 7 makes {0, 7} and gets 1, then id 9 gets 2. Once
    // 7 is released the list is {0, 0, 9}, and the next new id takes slot 1.
    const auto found = std::find(pointerIds.begin(), pointerIds.end(), id);
    if (found != pointerIds.end() && (id != 0 || found == pointerIds.begin()))
        return static_cast<u32>(found - pointerIds.begin());
    // A list that has grown past the limit is emptied as a whole, so pointers still in use get new
    // slots at their next lookup.
    if (pointerIds.size() > kMaxPointers) {
        SSystem::DebugPrint("%s", "too much mouse IDs.\n");
        pointerIds.clear();
    }
    if (id == 0) {
        if (pointerIds.empty())
            pointerIds.push_back(0);
        return 0;
    }
    size_t index = 1;
    while (index < pointerIds.size() && pointerIds[index] != 0)
        ++index;
    if (index >= pointerIds.size())
        pointerIds.resize(index + 1, 0);
    pointerIds[index] = id;
    return static_cast<u32>(index);
}

void ZGLSpriteWindowMouseInterface::ReleasePointer(u32 id) {
    const auto found = std::find(pointerIds.begin(), pointerIds.end(), id);
    if (found == pointerIds.end())
        return;
    // Slots after this one must keep their index, so it is only marked free while a later one is
    // in use. Otherwise the list is cut here, which also removes the free slots behind it.
    if (std::any_of(found + 1, pointerIds.end(), [](u32 entry) { return entry != 0; }))
        *found = 0;
    else
        pointerIds.erase(found, pointerIds.end());
}

void ZGLSpriteWindowMouseInterface::AttachListener(ZGLSpriteMouseListener* listener) {
    postListener.Attach(listener);  // the reference takes the SSystem lock
}

// Needs a sprite, which the callers check for first. The window takes the place of the sprite's
// parent in the mapping.
ZGLSprite::Point ZGLSpriteWindowMouseInterface::MapFromWindow(i32 x, i32 y) const {
    ZGLSprite::Point point = {static_cast<double>(x), static_cast<double>(y)};
    static_cast<void>(sprite->MapPointFromParent(&point));
    return point;
}

bool ZGLSpriteWindowMouseInterface::OnMouseMove(ZGLAbstractWindow* window, i32 x, i32 y, u64 flags,
                                                void* extra) {
    if (!sprite)
        return false;
    const u64 mapped = MapPointerFlags(flags);
    const ZGLSprite::Point point = MapFromWindow(x, y);
    const u64 word = WindowExtra(extra);
    // The cursor is chosen from the same mapped point as the move and set before it, whether or
    // not the sprite then takes the move.
    if (window) {
        NBX_IGNORE_STATUS(window->SetCursor(sprite->GetMouseCursor(point.x, point.y, mapped, word)),
                          "the cursor stays as it was");
    }
    if (sprite->OnMouseMove(point.x, point.y, mapped, word))
        return true;
    ZGLSpriteMouseListener* listener = postListener.Get();
    return listener && listener->OnMouseMove(sprite, x, y, mapped, word);
}

void ZGLSpriteWindowMouseInterface::OnMouseLeave(ZGLAbstractWindow*, u64 flags, void* extra) {
    // Taken from the window's own flags and not the mapped ones, because the slot list is searched
    // by the window's pointer id.
    const u32 id = static_cast<u32>(flags & 0xFFFF);
    if (sprite) {
        const u64 mapped = MapPointerFlags(flags);
        static_cast<void>(sprite->OnMouseLeave(mapped, WindowExtra(extra)));
        if (ZGLSpriteMouseListener* listener = postListener.Get())
            listener->OnMouseLeave(sprite, mapped, WindowExtra(extra));
    }
    // Released after the sprite and the listener were told, and also when there is no sprite, so
    // that the slot does not stay taken.
    ReleasePointer(id);
}

bool ZGLSpriteWindowMouseInterface::OnMouseWheel(ZGLAbstractWindow*, i32 delta, i32 x, i32 y,
                                                 u64 flags, void* extra) {
    if (!sprite)
        return false;
    const u64 mapped = MapPointerFlags(flags);
    const ZGLSprite::Point point = MapFromWindow(x, y);
    if (sprite->OnMouseWheel(delta, point.x, point.y, mapped, WindowExtra(extra)))
        return true;
    ZGLSpriteMouseListener* listener = postListener.Get();
    return listener && listener->OnMouseWheel(sprite, delta, x, y, mapped, WindowExtra(extra));
}

namespace {

using SpriteButton = bool (ZGLSprite::*)(double, double, u64, u64);
using ListenerButton = bool (ZGLSpriteMouseListener::*)(ZGLSprite*, double, double, u64, u64);

}  // namespace

// The three button handlers differ only in name, and `Name` must be spelled the same in the
// adapter, the sprite and the listener. The integer x and y widen to double for the listener.
#define NBX_WINDOW_BUTTON_EVENT(Name)                                                     \
    bool ZGLSpriteWindowMouseInterface::Name(ZGLAbstractWindow*, i32 x, i32 y, u64 flags, \
                                             void* extra) {                               \
        if (!sprite)                                                                      \
            return false;                                                                 \
        const u64 mapped = MapPointerFlags(flags);                                        \
        const ZGLSprite::Point point = MapFromWindow(x, y);                               \
        if (sprite->Name(point.x, point.y, mapped, WindowExtra(extra)))                   \
            return true;                                                                  \
        ZGLSpriteMouseListener* listener = postListener.Get();                            \
        return listener && listener->Name(sprite, x, y, mapped, WindowExtra(extra));      \
    }
NBX_WINDOW_BUTTON_EVENT(OnButtonDown)
NBX_WINDOW_BUTTON_EVENT(OnButtonUp)
NBX_WINDOW_BUTTON_EVENT(OnButtonDblClk)
#undef NBX_WINDOW_BUTTON_EVENT

// ---- keys, characters, input method, commands ----

void ZGLSpriteWindowKeyInterface::AttachListener(ZGLSpriteKeyListener* listener) {
    postListener.Attach(listener);  // the reference takes the SSystem lock
}

// The unnamed 64-bit argument stops here: the sprite and the listener get only the key and the
// flags.
bool ZGLSpriteWindowKeyInterface::OnKeyDown(ZGLAbstractWindow*, u32 key, u64, u64 flags) {
    if (!sprite)
        return false;
    if (sprite->OnKeyDown(key, flags))
        return true;
    ZGLSpriteKeyListener* listener = postListener.Get();
    return listener && listener->OnKeyDown(sprite, key, flags);
}

bool ZGLSpriteWindowKeyInterface::OnKeyUp(ZGLAbstractWindow*, u32 key, u64, u64 flags) {
    if (!sprite)
        return false;
    if (sprite->OnKeyUp(key, flags))
        return true;
    ZGLSpriteKeyListener* listener = postListener.Get();
    return listener && listener->OnKeyUp(sprite, key, flags);
}

void ZGLSpriteWindowKeyInterface::OnSetFocus(ZGLAbstractWindow*) {
    if (sprite)
        sprite->OnSetKeyFocus();
}

void ZGLSpriteWindowKeyInterface::OnKillFocus(ZGLAbstractWindow*) {
    if (sprite)
        sprite->OnKillKeyFocus();
}

bool ZGLSpriteWindowKeyInterface::OnChar(ZGLAbstractWindow*, char16_t character) {
    if (!sprite)
        return false;
    if (sprite->OnChar(character))
        return true;
    ZGLSpriteKeyListener* listener = postListener.Get();
    return listener && listener->OnChar(sprite, character);
}

bool ZGLSpriteWindowKeyInterface::OnIMEStartComposition(ZGLAbstractWindow*,
                                                        ZGLIMECompositionLayout* form) {
    // Neither the sprite nor the listener is called with a null form.
    if (!sprite || !form)
        return false;
    if (sprite->OnStartComposition(form))
        return true;
    ZGLSpriteKeyListener* listener = postListener.Get();
    return listener && listener->OnStartComposition(sprite, form);
}

void ZGLSpriteWindowKeyInterface::OnIMEEndComposition(ZGLAbstractWindow*) {
    if (!sprite || sprite->OnEndComposition())
        return;
    if (ZGLSpriteKeyListener* listener = postListener.Get())
        static_cast<void>(listener->OnEndComposition(sprite));
}

bool ZGLSpriteWindowKeyInterface::OnIMEComposition(ZGLAbstractWindow*,
                                                   ZGLIMECompositionText* text) {
    if (!sprite || !text)
        return false;
    if (sprite->OnCompositionString(text))
        return true;
    ZGLSpriteKeyListener* listener = postListener.Get();
    return listener && listener->OnCompositionString(sprite, text);
}

// The three application commands get the listener's application priority and every other command
// gets 0. The value goes along with the command to the sprite and the listener.
i32 ZGLSpriteWindowKeyInterface::CommandPriority(const char16_t* command) {
    for (const char16_t* application : {u"ID_APP_EXIT", u"ID_APP_BACK", u"ID_APP_SUSPEND"}) {
        if (SSystem::SString::CompareStrings(command, application) == 0)
            return ZGLSpriteKeyListener::kApplicationCommandPriority;
    }
    return 0;
}

bool ZGLSpriteWindowKeyInterface::PostToListener(ZGLSprite* from, const SSystem::SString& command,
                                                 i64 parameter, i64 code, i32 priority,
                                                 bool overwritable) {
    ZGLSpriteKeyListener* listener = postListener.Get();
    if (!listener)
        return false;
    // Set before the call and whatever the listener answers, so that OnCommand does not offer it
    // the same command again. Without a listener the flag stays as it was.
    listenerAsked = true;
    return listener->OnCommand(from, command, parameter, code, priority, overwritable);
}

bool ZGLSpriteWindowKeyInterface::OnCommand(ZGLAbstractWindow*, const char16_t* command,
                                            i64 parameter, i64 code, i64, i64) {
    if (!sprite || !command)
        return false;
    const SSystem::SString text(command);
    const i32 priority = CommandPriority(command);
    // Commands can nest: one sent while another is being handled clears the flag for itself and
    // must put the outer command's value back, or the outer one could ask the listener twice.
    const bool askedBefore = listenerAsked;
    listenerAsked = false;
    bool handled = sprite->OnCommand(text, parameter, code, priority, false);
    // If the sprite's handling came through PostToListener, the listener has already refused the
    // command; it is asked here only when that did not happen.
    if (!handled && !listenerAsked) {
        ZGLSpriteKeyListener* listener = postListener.Get();
        handled = listener && listener->OnCommand(sprite, text, parameter, code, priority, false);
    }
    listenerAsked = askedBefore;
    return handled;
}

}  // namespace ZerovaGL
