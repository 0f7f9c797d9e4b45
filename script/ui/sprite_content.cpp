// Sprite: what a sprite shows (image file, animation, off-screen buffer,
// text), its enable, scroll and check state, XML commands, and the family
// of methods that reach a descendant by an ID path. Text, scroll and button
// operations are the engine sprite's virtual ones: the base sprite ignores
// them and the widget sprites implement them.
#include "runtime/string/string.h"
#include "script/builtins/native_arguments.h"
#include "script/core/context.h"
#include "script/system/graphics/image_classes.h"
#include "script/ui/sprite_class.h"
#include "script/ui/sprite_methods.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/imager/sprite_imager.h"

namespace Pellion {

using SSystem::SString;
using ZerovaGL::SpriteLock;
using ZerovaGL::ZGLSprite;

namespace {

// Keeps the low 32 bits of the script's 64-bit integer and checks no range. The fallback should
// agree with the default written in the method's prototype, as -1 does for the loop count and 32
// for the buffer depth.
i32 ContentIntArgument(PLObject** args, u32 count, u32 index, i64 fallback = 0) {
    return static_cast<i32>(NativeInteger(args, count, index, fallback));
}

// The fallback applies only when the argument is missing; one that is present counts by its truth
// value. So setEnable without an argument disables, while setFillBackColor with a colour alone
// passes true.
bool BoolArgument(PLObject** args, u32 count, u32 index, bool fallback = false) {
    PLObject* value = NativeArgument(args, count, index);
    return value ? value->IsTrue() : fallback;
}

// ---- image, animation and buffer ----

PLObject* SpriteLoadImage(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                          u32 count) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    // The path is kept in a local because the engine receives a pointer to its characters, which
    // must stay valid for the whole call.
    const SString path = NativeTextOrEmpty(args, count, 0);
    // A failed load is reported as false and raises no script error, so a script that ignores the
    // result goes on without the image.
    return ctx->NewBoolean(sprite->LoadImage(path.GetText()) == NBX_SUCCESS);
}

// Hands the engine the image object behind the script's Image. The script has no say over the
// engine call's second argument, which is null here. Loop and timing are set separately through
// beginAnimation or setLoopAnimation.
PLObject* SpriteAttachAnimation(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                u32 count) {
    if (ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self))
        sprite->AttachAnimation(PLImageClass::GetImageObject(NativeArgument(args, count, 0)),
                                nullptr);
    return nullptr;
}

// beginAnimation (data 0) and setLoopAnimation (1). The window thread steps
// the animator under the graphics lock, so its fields change under it too.
PLObject* SpriteAnimation(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                          u32 count) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    // Taken before the imager is fetched, so that the animator found is still the sprite's imager
    // while its fields are written, and the window thread cannot step it with half of the new
    // values.
    SpriteLock lock;
    // The imager may be of another kind, for instance when the sprite shows no animation. The cast
    // then gives null and the call has no effect and raises no error.
    auto* animator = SSystem::DynamicCast<ZerovaGL::ZGLSpriteAnimator>(sprite->GetImager());
    if (!animator)
        return nullptr;
    // Both methods set the loop. The fallbacks repeat the prototypes: a loop count of -1, and 0
    // for start and end.
    animator->loopCount = ContentIntArgument(args, count, 0, -1);
    animator->loopStart = ContentIntArgument(args, count, 1);
    animator->loopEnd = ContentIntArgument(args, count, 2);
    // Only beginAnimation restarts. beginAnimation(3, 2, 5, 0, 400) sets the loop to 3, 2 and 5,
    // the position to 0 and the period to 400, and clears the accumulated time. A later
    // setLoopAnimation(1, 0, 5) changes the loop alone, so the animation carries on from where it
    // stands.
    if (data == 0) {
        animator->position = ContentIntArgument(args, count, 3);
        animator->msecPeriod = static_cast<u32>(ContentIntArgument(args, count, 4));
        // Time gathered before the restart must not count towards the new period, or the first
        // step would come too early.
        animator->msecAccumulated = 0;
    }
    return nullptr;
}

PLObject* SpriteGetImageSize(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    // Zeros are the answer when the engine writes no size, so the script still gets a Size object
    // and not null.
    i32 width = 0;
    i32 height = 0;
    {
        SpriteLock lock;
        // Width and height are fetched in one call under the lock, so they describe the same image
        // even if another thread swaps it.
        sprite->GetImageSize(&width, &height);
    }
    PLObject* size = ctx->NewObjectOfClass(u"Size");
    if (size) {
        NBX_IGNORE_STATUS(size->SetMemberInteger(ctx, u"w", width), "Size has w");
        NBX_IGNORE_STATUS(size->SetMemberInteger(ctx, u"h", height), "Size has h");
    }
    return size;
}

PLObject* SpriteCreateBuffer(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                             u32 count) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    // Width and height come first, then format, depth and flags, which the engine takes as
    // unsigned. An absent depth is 32 and the other absent numbers are 0; the two switches for Z
    // buffer and stereo are off unless given.
    const int result =
        sprite->CreateBuffer(ContentIntArgument(args, count, 0), ContentIntArgument(args, count, 1),
                             static_cast<u32>(ContentIntArgument(args, count, 2)),
                             static_cast<u32>(ContentIntArgument(args, count, 3, 32)),
                             static_cast<u32>(ContentIntArgument(args, count, 4)),
                             BoolArgument(args, count, 5), BoolArgument(args, count, 6));
    // The engine returns 0 for success, so the script sees true for 0 and false for any other
    // code. Which error it was is lost here.
    return ctx->NewBoolean(result == 0);
}

// Undoes createBuffer and reports nothing; a script that wants to know the state asks isBuffered.
PLObject* SpriteReleaseBuffer(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self))
        sprite->ReleaseBuffer();
    return nullptr;
}

PLObject* SpriteIsBuffered(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    bool buffered = false;
    {
        // Reads the state under the lock, and the result can be out of date as soon as the lock is
        // released if another thread changes the buffer.
        SpriteLock lock;
        buffered = sprite->IsBuffered();
    }
    return ctx->NewBoolean(buffered);
}

// The colour passes through i32 into u32 without losing bits, so a script may write it either way:
// 4294901760 and -65536 both arrive as 0xFFFF0000. The second argument defaults to true, so naming
// a colour also switches the fill on. The engine's result is dropped.
PLObject* SpriteSetFillBackColor(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                 u32 count) {
    if (ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self))
        static_cast<void>(
            sprite->SetFillBackColor(static_cast<u32>(ContentIntArgument(args, count, 0)),
                                     BoolArgument(args, count, 1, true)));
    return nullptr;
}

// ---- text, enable, scroll, check and commands ----

PLObject* SpriteGetText(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    return sprite ? ctx->NewString(sprite->GetText()) : nullptr;
}

// A missing argument clears the text, because it is read as an empty string.
PLObject* SpriteSetText(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                        u32 count) {
    if (ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self))
        sprite->SetText(NativeTextOrEmpty(args, count, 0));
    return nullptr;
}

// The font is passed by name and the size as a plain number. An absent size is handed on as 0, the
// same as the default in the prototype, and its meaning is left to the engine sprite.
PLObject* SpriteSetTextFont(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    if (ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self))
        sprite->SetTextFont(NativeTextOrEmpty(args, count, 0), ContentIntArgument(args, count, 1));
    return nullptr;
}

PLObject* SpriteIsEnabled(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    return sprite ? ctx->NewBoolean(sprite->IsEnabled()) : nullptr;
}

// Sets this sprite's own state. To reach a descendant without fetching a wrapper for it, scripts
// use setSpriteEnable with an ID path.
PLObject* SpriteSetEnable(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                          u32 count) {
    if (ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self))
        sprite->SetEnable(BoolArgument(args, count, 0));
    return nullptr;
}

// The same word serves the getter and the setter of a scroll property. In both natives the last
// value is the branch taken for whatever is not one of the first two.
enum ScrollValue : std::uintptr_t { kScrollPos, kScrollRange, kScrollPageSize };

// getScrollPos, getScrollRange and getScrollPageSize by the data word.
PLObject* SpriteGetScroll(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                          u32 count) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    // The direction is the getters' first argument but the setters' second, as a value precedes it
    // there. An absent direction is 0, which is Sprite.scrollDefault; 1 and 2 are scrollHorz and
    // scrollVert. The number is not checked here.
    const i32 direction = ContentIntArgument(args, count, 0);
    const i32 value = data == kScrollPos     ? sprite->GetScrollPos(direction)
                      : data == kScrollRange ? sprite->GetScrollRange(direction)
                                             : sprite->GetScrollPageSize(direction);
    return ctx->NewInteger(value, 7);
}

// setScrollPos, setScrollRange and setScrollPageSize by the data word.
PLObject* SpriteSetScroll(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                          u32 count) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    // Value first, then direction: setScrollPos(40, 2) becomes SetScrollPos(40, 2), the vertical
    // position. With one argument the direction is 0. No limit is applied to the value before the
    // engine gets it.
    const i32 value = ContentIntArgument(args, count, 0);
    const i32 direction = ContentIntArgument(args, count, 1);
    if (data == kScrollPos)
        sprite->SetScrollPos(value, direction);
    else if (data == kScrollRange)
        sprite->SetScrollRange(value, direction);
    else
        sprite->SetScrollPageSize(value, direction);
    return nullptr;
}

PLObject* SpriteIsButtonChecked(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    return sprite ? ctx->NewBoolean(sprite->IsButtonChecked()) : nullptr;
}

// Sets the check state to the given truth value and does not toggle it; a missing argument
// unchecks the button.
PLObject* SpriteCheckButton(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    if (ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self))
        sprite->CheckButton(BoolArgument(args, count, 0));
    return nullptr;
}

// The outcome of the commands does not reach the script.
PLObject* SpriteInvokeCommands(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                               u32 count) {
    // The argument is XML text, not a command object, and a missing one is passed on as empty
    // text.
    if (ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self))
        static_cast<void>(sprite->InvokeCommands(NativeTextOrEmpty(args, count, 0)));
    return nullptr;
}

// ---- the ID-path family: the path is the first argument (absent: the
// sprite itself), the values follow ----

// The getters by the data word.
enum PathGetter : std::uintptr_t {
    kPathVisible,
    kPathPriority,
    kPathTransparency,
    kPathRectangle,
    kPathText,
    kPathEnabled,
    kPathScrollPos,
    kPathScrollRange,
    kPathScrollPageSize,
    // SpritePathGet has no case for this value and answers it in its default branch. A new getter
    // needs a case of its own, or it would report the check state instead.
    kPathChecked,
};

// Looks up nothing itself: the engine methods resolve the path and read the property in one call,
// so no wrapper for the descendant is made. For a path that finds no sprite, the script gets
// whatever the engine method returns, with no error raised here.
PLObject* SpritePathGet(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                        u32 count) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    const SString path = NativeTextOrEmpty(args, count, 0);
    // Read for each getter but used only by the three scroll ones, whose prototypes are the ones
    // with a second argument. For the others it is 0 and has no effect.
    const i32 direction = ContentIntArgument(args, count, 1);
    switch (data) {
        case kPathVisible:
            return ctx->NewBoolean(sprite->IsSpriteVisible(path));
        case kPathPriority:
            return ctx->NewInteger(sprite->GetSpritePriority(path), 7);
        case kPathTransparency:
            // Widened as unsigned like in getTransparency, so that a stored -1 reads as 4294967295
            // by either route.
            return ctx->NewInteger(static_cast<u32>(sprite->GetSpriteTransparency(path)), 7);
        // The one getter that can answer null on a valid `this` by design: when the engine finds
        // no rectangle for the path. Otherwise the inclusive edges become a position and a size in
        // NewRectResult.
        case kPathRectangle: {
            ::ZGLRect bounds{0, 0, -1, -1};
            return sprite->GetSpriteRectangle(path, &bounds)
                       ? sprite_methods::NewRectResult(ctx, bounds)
                       : nullptr;
        }
        case kPathText:
            return ctx->NewString(sprite->GetSpriteText(path));
        case kPathEnabled:
            return ctx->NewBoolean(sprite->IsSpriteEnabled(path));
        case kPathScrollPos:
            return ctx->NewInteger(sprite->GetSpriteScrollPos(path, direction), 7);
        case kPathScrollRange:
            return ctx->NewInteger(sprite->GetSpriteScrollRange(path, direction), 7);
        case kPathScrollPageSize:
            return ctx->NewInteger(sprite->GetSpriteScrollPageSize(path, direction), 7);
        default:
            return ctx->NewBoolean(sprite->IsSpriteButtonChecked(path));
    }
}

// The setters by the data word.
enum PathSetter : std::uintptr_t {
    // Numbered apart from PathGetter, so the words of a getter and its setter can differ:
    // kPathText is 4, while 4 here is kPathSetTextFont. The enums convert silently to the table's
    // data word, and the compiler does not notice a mix-up.
    kPathSetVisible,
    kPathSetPriority,
    kPathSetTransparency,
    kPathSetText,
    kPathSetTextFont,
    kPathSetImage,
    kPathSetEnable,
    kPathSetScrollPos,
    kPathSetScrollRange,
    kPathSetScrollPageSize,
    // Handled by the default branch of SpritePathSet, so a setter added without a case would check
    // or uncheck a button.
    kPathCheck,
};

// As in SpritePathGet, the engine resolves the path. Nothing is returned, so a script does not
// learn from the call whether the path led to a sprite.
PLObject* SpritePathSet(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                        u32 count) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    const SString path = NativeTextOrEmpty(args, count, 0);
    // The second argument is read both as a number and as a truth value, and each case uses the
    // reading that fits; the text cases read it once more as text. setSpriteScrollPos("list", 40,
    // 2) gives value 40 and direction 2.
    const i32 value = ContentIntArgument(args, count, 1);
    const bool flag = BoolArgument(args, count, 1);
    const i32 direction = ContentIntArgument(args, count, 2);
    switch (data) {
        case kPathSetVisible:
            sprite->SetSpriteVisible(path, flag);
            break;
        case kPathSetPriority:
            sprite->ChangeSpritePriority(path, value);
            break;
        case kPathSetTransparency:
            sprite->SetSpriteTransparency(path, value);
            break;
        case kPathSetText:
            sprite->SetSpriteText(path, NativeTextOrEmpty(args, count, 1));
            break;
        case kPathSetTextFont:
            // The third argument is the font size here, although the local is called `direction`:
            // setSpriteTextFont(id, font, 24) passes 24 on as the size, and leaving it out passes
            // 0.
            sprite->SetSpriteTextFont(path, NativeTextOrEmpty(args, count, 1), direction);
            break;
        case kPathSetImage:
            // The image is given as text, not as an Image object, and goes to the engine
            // unchanged. Unlike loadImage, this setter does not tell the script whether it worked.
            sprite->SetSpriteImage(path, NativeTextOrEmpty(args, count, 1));
            break;
        case kPathSetEnable:
            sprite->SetSpriteEnable(path, flag);
            break;
        case kPathSetScrollPos:
            sprite->SetSpriteScrollPos(path, value, direction);
            break;
        case kPathSetScrollRange:
            sprite->SetSpriteScrollRange(path, value, direction);
            break;
        case kPathSetScrollPageSize:
            sprite->SetSpriteScrollPageSize(path, value, direction);
            break;
        default:
            sprite->CheckSpriteButton(path, flag);
            break;
    }
    return nullptr;
}

// A short name for the flag that marks a method callable on a const object, to keep the table
// lines below short.
constexpr u32 kConst = kConstMethod;

// An entry gives the name, the number of arguments, the flags, the native, the return type (null
// for none), the prototype and the data word. When a parameter is added, the count, the prototype
// and the index read in the native have to change together. The natives for ID paths depend on the
// right enum: PathGetter words with SpritePathGet, PathSetter words with SpritePathSet.
const PLMethodEntry kContentMethods[] = {
    {u"loadImage", 1, 0, SpriteLoadImage, u"boolean", u"String file"},
    {u"attachAnimation", 1, 0, SpriteAttachAnimation, nullptr, u"Image image"},
    {u"beginAnimation", 5, 0, SpriteAnimation, nullptr,
     u"int loop = -1, int iLoopStart = 0, int iLoopEnd = 0,int iAnimeStart = 0, "
     u"int msecDuration = 0",
     0},
    {u"setLoopAnimation", 3, 0, SpriteAnimation, nullptr,
     u"int loop = -1, int iLoopStart = 0, int iLoopEnd = 0", 1},
    {u"getImageSize", 0, kConst, SpriteGetImageSize, u"Size", u""},
    {u"createBuffer", 7, 0, SpriteCreateBuffer, u"boolean",
     u"int width, int height, int format = Image.formatDefaultRGBA,int depth = 32, "
     u"int nFlags = Image.bufferOnMemory,boolean flagZBuffer = false, "
     u"boolean flagStereo3D = false"},
    {u"releaseBuffer", 0, 0, SpriteReleaseBuffer, nullptr, u""},
    {u"isBuffered", 0, kConst, SpriteIsBuffered, u"boolean", u""},
    {u"setFillBackColor", 2, 0, SpriteSetFillBackColor, nullptr,
     u"int argbFill, boolean flagFillBack = true"},
    {u"getText", 0, kConst, SpriteGetText, u"String", u""},
    {u"setText", 1, 0, SpriteSetText, nullptr, u"String text"},
    {u"setTextFont", 2, 0, SpriteSetTextFont, nullptr, u"String font, int nSize = 0"},
    {u"isEnabled", 0, kConst, SpriteIsEnabled, u"boolean", u""},
    {u"setEnable", 1, 0, SpriteSetEnable, nullptr, u"boolean fEnable"},
    {u"getScrollPos", 1, kConst, SpriteGetScroll, u"int", u"int scrlDir = Sprite.scrollDefault",
     kScrollPos},
    {u"setScrollPos", 2, 0, SpriteSetScroll, nullptr,
     u"int nPos, int scrlDir = Sprite.scrollDefault", kScrollPos},
    {u"getScrollRange", 1, kConst, SpriteGetScroll, u"int", u"int scrlDir = Sprite.scrollDefault",
     kScrollRange},
    {u"setScrollRange", 2, 0, SpriteSetScroll, nullptr,
     u"int nRange, int scrlDir = Sprite.scrollDefault", kScrollRange},
    {u"getScrollPageSize", 1, kConst, SpriteGetScroll, u"int",
     u"int scrlDir = Sprite.scrollDefault", kScrollPageSize},
    {u"setScrollPageSize", 2, 0, SpriteSetScroll, nullptr,
     u"int nPageSize, int scrlDir = Sprite.scrollDefault", kScrollPageSize},
    {u"isButtonChecked", 0, kConst, SpriteIsButtonChecked, u"boolean", u""},
    {u"checkButton", 1, 0, SpriteCheckButton, nullptr, u"boolean check"},
    {u"invokeCommands", 1, 0, SpriteInvokeCommands, nullptr, u"String xmlCommands"},
    {u"isSpriteVisible", 1, kConst, SpritePathGet, u"boolean", u"String id", kPathVisible},
    {u"setSpriteVisible", 2, 0, SpritePathSet, nullptr, u"String id, boolean visible",
     kPathSetVisible},
    {u"getSpritePriority", 1, kConst, SpritePathGet, u"int", u"String id", kPathPriority},
    {u"changeSpritePriority", 2, 0, SpritePathSet, nullptr, u"String id, int priority",
     kPathSetPriority},
    {u"getSpriteTransparency", 1, kConst, SpritePathGet, u"int", u"String id", kPathTransparency},
    {u"setSpriteTransparency", 2, 0, SpritePathSet, nullptr, u"String id, int transparency",
     kPathSetTransparency},
    {u"getSpriteRectangle", 1, kConst, SpritePathGet, u"Rect", u"String id", kPathRectangle},
    {u"getSpriteText", 1, kConst, SpritePathGet, u"String", u"String id", kPathText},
    {u"setSpriteText", 2, 0, SpritePathSet, nullptr, u"String id, String text", kPathSetText},
    {u"setSpriteTextFont", 3, 0, SpritePathSet, nullptr, u"String id, String font, int nSize = 0",
     kPathSetTextFont},
    {u"setSpriteImage", 2, 0, SpritePathSet, nullptr, u"String id, String image", kPathSetImage},
    {u"isSpriteEnabled", 1, kConst, SpritePathGet, u"boolean", u"String id", kPathEnabled},
    {u"setSpriteEnable", 2, 0, SpritePathSet, nullptr, u"String id, boolean fEnable",
     kPathSetEnable},
    {u"getSpriteScrollPos", 2, kConst, SpritePathGet, u"int",
     u"String id, int scrlDir = Sprite.scrollDefault", kPathScrollPos},
    {u"setSpriteScrollPos", 3, 0, SpritePathSet, nullptr,
     u"String id, int nPos, int scrlDir = Sprite.scrollDefault", kPathSetScrollPos},
    {u"getSpriteScrollRange", 2, kConst, SpritePathGet, u"int",
     u"String id, int scrlDir = Sprite.scrollDefault", kPathScrollRange},
    {u"setSpriteScrollRange", 3, 0, SpritePathSet, nullptr,
     u"String id, int nRange, int scrlDir = Sprite.scrollDefault", kPathSetScrollRange},
    {u"getSpriteScrollPageSize", 2, kConst, SpritePathGet, u"int",
     u"String id, int scrlDir = Sprite.scrollDefault", kPathScrollPageSize},
    {u"setSpriteScrollPageSize", 3, 0, SpritePathSet, nullptr,
     u"String id, int nPageSize, int scrlDir = Sprite.scrollDefault", kPathSetScrollPageSize},
    {u"isSpriteButtonChecked", 1, kConst, SpritePathGet, u"boolean", u"String id", kPathChecked},
    {u"checkSpriteButton", 2, 0, SpritePathSet, nullptr, u"String id, boolean check", kPathCheck},
};

}  // namespace

// The table is private to this source, and DeclareMembers gets at it through this view. The span
// does not own the entries; it stays valid because the array has static storage, and its length
// follows the array when entries are added.
std::span<const PLMethodEntry> sprite_methods::ContentMethods() {
    return kContentMethods;
}

}  // namespace Pellion
