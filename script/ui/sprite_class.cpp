// Sprite: construction, UI flags, placement and the tree. The content and
// ID-path methods (sprite_content.cpp) and the action, timer, listener and
// focus methods (sprite_input.cpp) join the table in DeclareMembers; the
// nested "Sprite.Parameter" lives in sprite_parameter.cpp.
//
// Natives that change what the window thread reads take the graphics lock
// (recursive); so do those that wrap a sprite of the tree, so that the
// sprite cannot die between being found and being wrapped.
#include "script/ui/sprite_class.h"

#include "runtime/parse/parser_error.h"
#include "script/builtins/class_conventions.h"
#include "script/builtins/geometry/geometry_classes.h"
#include "script/builtins/memory/typed_pointer.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/native_object.h"
#include "script/core/context.h"
#include "script/ui/sprite_methods.h"
#include "sprite/core/sprite_lock.h"

// Binds the engine's sprites to the script class Sprite. A script call enters through a method
// table entry; the native turns `this` into the engine sprite with CastThis, gives up if that
// fails, reads its arguments, calls the engine and wraps the answer as a script value. Related
// methods share one native and are told apart by the data word of their entry. Getters such as
// getPosition copy values out under the graphics lock and build the script object afterwards,
// while natives that hand out another sprite hold the lock until its wrapper exists. A new
// instance has no engine sprite until SpriteInit attaches one.
PL_IMPLEMENT_CLASS(PLSpriteClass, PLClass);

namespace Pellion {

using ZerovaGL::SpriteLock;
using ZerovaGL::ZGLSprite;

namespace {

// Script integers are 64-bit and are cut to their low 32 bits here, without a range check:
// 4294967295 arrives as -1 and 4294967296 as 0. The fallback stands in for an argument that was
// not given.
i32 IntArgument(PLObject** args, u32 count, u32 index, i64 fallback = 0) {
    return static_cast<i32>(NativeInteger(args, count, index, fallback));
}

// Yields null when the Vector2D cannot be made, and SpriteGetVector passes that null on to the
// script. The statuses of the two stores are dropped because the class is known to have both
// members.
PLObject* NewVector2D(PLContext* ctx, double x, double y) {
    PLObject* vector = ctx->NewObjectOfClass(u"Vector2D");
    if (vector) {
        NBX_IGNORE_STATUS(vector->SetMemberNumber(ctx, u"x", x), "Vector2D has x");
        NBX_IGNORE_STATUS(vector->SetMemberNumber(ctx, u"y", y), "Vector2D has y");
    }
    return vector;
}

// Runs on an object copied from the instance template, whose native pointer is null. That is why
// it uses CastInitThis and not CastThis, which looks for an engine sprite that does not exist yet.
PLObject* SpriteInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLNativeObject* wrapper =
        PLNativeObject::CastInitThis(ctx, self, u"Sprite.<init> の this が Sprite ではありません");
    // The engine sprite is created only once the wrapper is known, so a failed cast leaves no
    // sprite without an owner. The cast to SObject picks the base type under which a wrapper holds
    // its native; CastThis and GetSprite get back from there to ZGLSprite.
    if (wrapper)
        wrapper->AttachNative(static_cast<SSystem::SObject*>(new ZGLSprite));
    return nullptr;
}

// ---- UI flags and the clickable rectangle ----

PLObject* SpriteGetUIFlag(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    // The flags are an unsigned 64-bit word and the script integer is signed, so a set top bit
    // shows up as a negative number. The bit pattern itself is unchanged, and modifyUIFlag casts
    // it back the same way.
    return ctx->NewInteger(static_cast<i64>(sprite_methods::UIFlagsOf(sprite)), 7);
}

// The window thread reads the flags while it dispatches input: the change
// is made under the graphics lock.
PLObject* SpriteModifyUIFlag(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                             u32 count) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    // Both masks are read before the lock is taken. An absent mask reads as 0 and so names no
    // flags: modifyUIFlag(4) adds the bit 4 and removes nothing.
    const u64 add = static_cast<u64>(NativeInteger(args, count, 0, 0));
    const u64 remove = static_cast<u64>(NativeInteger(args, count, 1, 0));
    u64 flags = 0;
    {
        SpriteLock lock;
        sprite->ModifyUIFlags(add, remove);
        // Read back inside the same lock as the change, so the script receives the flags its own
        // call produced and not those left by a later change on another thread.
        flags = sprite->GetUIFlags();
    }
    return ctx->NewInteger(static_cast<i64>(flags), 7);
}

PLObject* SpriteGetClickableRect(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    ::Rect clickable;
    {
        // The four numbers are copied together under the lock, so they belong to one rectangle
        // even if another thread replaces it. The script object is built from the copy after the
        // lock is released.
        SpriteLock lock;
        clickable = sprite->GetClickableRect();
    }
    PLObject* rect = ctx->NewObjectOfClass(u"Rect");
    if (rect) {
        NBX_IGNORE_STATUS(rect->SetMemberInteger(ctx, u"x", clickable.x), "Rect has x");
        NBX_IGNORE_STATUS(rect->SetMemberInteger(ctx, u"y", clickable.y), "Rect has y");
        NBX_IGNORE_STATUS(rect->SetMemberInteger(ctx, u"w", clickable.w), "Rect has w");
        NBX_IGNORE_STATUS(rect->SetMemberInteger(ctx, u"h", clickable.h), "Rect has h");
    }
    return rect;
}

PLObject* SpriteSetClickableRect(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                 u32 count) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    ::Rect rect;
    // An argument that ReadRect cannot read as a rectangle leaves the clickable area as it was,
    // and the script gets no error from this native.
    if (PLRectClass::ReadRect(&rect, NativeArgument(args, count, 0)))
        sprite->SetClickableRect(rect.x, rect.y, rect.w, rect.h);
    return nullptr;
}

// ---- the parameter block and the placement ----

PLObject* SpriteGetParameter(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    // The block is copied by value, but its vertex pointer still leads into the sprite, which is
    // why the vertices need a copy of their own.
    ZGLSprite::Parameter block;
    std::vector<float> vertices;
    {
        // The vertices are the sprite's own storage: copied while it holds.
        SpriteLock lock;
        block = sprite->GetParameter();
        // Each vertex is two floats, so nVertices = 4 copies 8 of them. The count is widened to
        // size_t before the multiplication, which keeps the product out of 32-bit arithmetic.
        if (block.pVertices)
            vertices.assign(block.pVertices, block.pVertices + 2 * size_t{block.nVertices});
    }
    // Redirects the block to the local copy before the lock-free WriteParameter call reads it; the
    // sprite's own array may change or go away by then. The vector must therefore stay alive until
    // the record is written. With no vertices the pointer is null.
    block.pVertices = vertices.empty() ? nullptr : vertices.data();
    PLObject* record = ctx->NewObjectOfClass(u"Sprite.Parameter");
    if (record)
        PLSpriteClass::ParameterClass::WriteParameter(record, ctx, block);
    return record;
}

// The counterpart of getParameter: a script can fetch the record, change a member and hand it
// back. It replaces the block as a whole and does not merge into the sprite's current one.
PLObject* SpriteSetParameter(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                             u32 count) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    PLObject* record = NativeArgument(args, count, 0);
    // Covers both a missing argument and a typed null pointer, which is an object in its own right
    // and would pass a plain null test. Either way the sprite keeps its parameters.
    if (!record || IsNullPointerValue(record))
        return nullptr;
    // Starts from a fresh block, not from the sprite's present one. A member that the record does
    // not supply therefore ends up at the block's default value and not at what the sprite had
    // before.
    ZGLSprite::Parameter block;
    std::vector<float> vertices;
    // ReadParameter makes the block point into `vertices`, so the vector has to live through the
    // SetParameter call below and must not be resized between the two.
    PLSpriteClass::ParameterClass::ReadParameter(block, ctx, vertices, record);
    sprite->SetParameter(block);
    return nullptr;
}

// Shared by SpriteGetVector and SpriteSetVector, so the getter and setter of one property carry
// the same word in the table. Both switches treat a word other than the first two as kZoom; a new
// value needs a case in each.
enum VectorField : std::uintptr_t { kSpritePosition, kCenter, kZoom };

// getPosition, getCenterPosition and getZoom by the data word.
PLObject* SpriteGetVector(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**, u32) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    double x = 0;
    double y = 0;
    {
        SpriteLock lock;
        // This is a reference to the sprite's live block, not a copy. The lock has to span both
        // reads, or x could come from one placement and y from the next.
        const ZGLSprite::Parameter& block = sprite->GetParameter();
        switch (data) {
            case kSpritePosition:
                x = block.vDst.x;
                y = block.vDst.y;
                break;
            case kCenter:
                x = block.vCenter.x;
                y = block.vCenter.y;
                break;
            default:
                x = block.vZoom.x;
                y = block.vZoom.y;
                break;
        }
    }
    return NewVector2D(ctx, x, y);
}

// setPosition, setCenterPosition and setZoom by the data word.
PLObject* SpriteSetVector(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                          u32 count) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    // An absent coordinate counts as 0, for the zoom as well: a call that supplies only x = 2
    // reaches SetZoom as (2, 0), not as an even scale of 2.
    const double x = NativeNumber(args, count, 0, 0.0);
    const double y = NativeNumber(args, count, 1, 0.0);
    switch (data) {
        case kSpritePosition:
            sprite->SetPosition(x, y);
            break;
        case kCenter:
            sprite->SetCenterPosition(x, y);
            break;
        default:
            sprite->SetZoom(x, y);
            break;
    }
    return nullptr;
}

PLObject* SpriteGetRotation(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    double angle = 0;
    {
        // Only the angle is taken under the lock; the script number is created from the local
        // afterwards.
        SpriteLock lock;
        angle = sprite->GetParameter().zAngle;
    }
    return ctx->NewNumber(angle);
}

// Takes the angle as an absolute value, in the same unit that getRotation returns, since neither
// native converts it. An absent argument sets the angle to 0.
PLObject* SpriteSetRotation(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    if (ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self))
        sprite->SetRotation(NativeNumber(args, count, 0, 0.0));
    return nullptr;
}

// The first three words serve both SpriteGetInteger and SpriteSetInteger. kPriority is for the
// getter alone: given to the setter it would land in the default branch and overwrite the second
// filter parameter. Priorities are changed through changePriority.
enum IntegerField : std::uintptr_t { kTransparency, kFilter, kFilter2, kPriority };

// getTransparency (unsigned), getFilterParameter, getFilter2Parameter and
// getPriority (signed) by the data word.
PLObject* SpriteGetInteger(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**, u32) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    i64 value = 0;
    {
        SpriteLock lock;
        const ZGLSprite::Parameter& block = sprite->GetParameter();
        switch (data) {
            case kTransparency:
                // Going through u32 keeps the value from being sign-extended into the 64-bit
                // script integer: a stored -1 reads as 4294967295. The filter parameters below
                // keep their sign, so -1 stays -1 there.
                value = static_cast<u32>(block.nTransparency);
                break;
            case kFilter:
                value = block.paramFilter;
                break;
            case kFilter2:
                value = block.paramFilter2;
                break;
            default:
                // The priority is asked of the sprite itself, as it is not taken from the
                // parameter block like the other three.
                value = sprite->GetPriority();
                break;
        }
    }
    return ctx->NewInteger(value, 7);
}

// setTransparency, setFilterParameter and setFilter2Parameter by the data
// word; the engine compares first and repaints only on a change.
PLObject* SpriteSetInteger(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                           u32 count) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    // A transparency that getTransparency reported as 4294967295 narrows back to -1 here, so a
    // value that was read can be stored again with the same bits.
    const i32 value = IntArgument(args, count, 0);
    switch (data) {
        case kTransparency:
            sprite->SetTransparency(value);
            break;
        case kFilter:
            sprite->SetFilterParameter(value);
            break;
        default:
            sprite->SetFilterParameter2(value);
            break;
    }
    return nullptr;
}

PLObject* SpriteIsVisible(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    bool visible = false;
    {
        SpriteLock lock;
        // Reports what the engine answers for this sprite at the moment of the lock; the boolean
        // object is made after the release.
        visible = sprite->IsVisible();
    }
    return ctx->NewBoolean(visible);
}

PLObject* SpriteSetVisible(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                           u32 count) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    PLObject* value = NativeArgument(args, count, 0);
    // An absent argument hides the sprite, because only a value that is present and true counts as
    // visible.
    sprite->SetVisible(value && value->IsTrue());
    return nullptr;
}

PLObject* SpriteGetID(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    // The text goes into a local while the lock keeps SpriteSetID from replacing it, and the
    // script string is made from that local.
    SSystem::SString id;
    {
        SpriteLock lock;
        id = sprite->GetID();
    }
    return ctx->NewString(id);
}

// The window thread compares IDs while it searches paths and dispatches
// commands: the text is replaced under the graphics lock.
PLObject* SpriteSetID(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    // The argument is converted before the lock is taken, so the lock covers only the exchange of
    // the ID. A missing argument gives the sprite an empty ID.
    const SSystem::SString id = NativeTextOrEmpty(args, count, 0);
    SpriteLock lock;
    sprite->SetID(id);
    return nullptr;
}

PLObject* SpriteGetRectangle(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    ::ZGLRect bounds{0, 0, -1, -1};
    // When the engine reports no rectangle the script receives null, not an empty Rect, so scripts
    // have to test the result.
    if (!sprite->GetRectangle(&bounds))
        return nullptr;
    return sprite_methods::NewRectResult(ctx, bounds);
}

PLObject* SpriteRegulateCenter(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                               u32 count) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    // The flags combine one horizontal and one vertical choice from the reg constants: regRight
    // with regBottom is 2 + 32 = 34. With no flags given the word is 0, which is regCenter and
    // regVCenter. The two numbers after it are the x and y offsets.
    const u32 flags = static_cast<u32>(IntArgument(args, count, 0));
    return ctx->NewBoolean(sprite->RegulateCenter(flags, NativeNumber(args, count, 1, 0.0),
                                                  NativeNumber(args, count, 2, 0.0)));
}

// Changes the priority through the engine's own method and not by writing a parameter block, so it
// stands apart from SpriteSetInteger. An absent argument means priority 0.
PLObject* SpriteChangePriority(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                               u32 count) {
    if (ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self))
        sprite->ChangePriority(IntArgument(args, count, 0));
    return nullptr;
}

// Lets a script request an update itself; the property setters here do not call PostUpdate, they
// leave repainting to the engine methods they use.
PLObject* SpritePostUpdate(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self))
        sprite->PostUpdate();
    return nullptr;
}

// ---- the tree ----

// addChild (data 0) and detachChild (1).
PLObject* SpriteChildOperation(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                               u32 count) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    // GetSprite raises nothing, so the null case gets its own error here. It also applies to a
    // value that is an object but has no sprite behind it. The message names the method the script
    // called, chosen by the data word.
    ZGLSprite* child = PLSpriteClass::GetSprite(NativeArgument(args, count, 0));
    if (!child) {
        ctx->RaiseError(data == 0 ? u"Sprite.addChild の引数が null です"
                                  : u"Sprite.detachChild の引数が null です");
        return nullptr;
    }
    // The engine reports the outcome of a detach, but the result is dropped: a script cannot tell
    // from this call whether the sprite was really a child.
    if (data == 0)
        sprite->AddChild(child);
    else
        static_cast<void>(sprite->DetachChild(child));
    return nullptr;
}

// Needs no argument check like the one in SpriteChildOperation, since it names no single child.
PLObject* SpriteDetachAllChildren(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self))
        sprite->DetachAllChildren();
    return nullptr;
}

PLObject* SpriteGetParent(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    // The lock is held through the return expression and released only after the wrapper is built.
    // Narrowing it to GetParent would let the parent die before the wrapper refers to it. A sprite
    // without a parent yields null.
    SpriteLock lock;
    return PLSpriteClass::NewBorrowedSprite(ctx, sprite->GetParent());
}

PLObject* SpriteGetItemAs(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                          u32 count) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    // The path is converted to text first, so only the search and the wrapping run under the lock.
    // A path that leads nowhere gives null and no error.
    const SSystem::SString path = NativeTextOrEmpty(args, count, 0);
    SpriteLock lock;
    return PLSpriteClass::NewBorrowedSprite(ctx, sprite->FindSprite(path));
}

PLObject* SpriteGetHitSpriteAt(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                               u32 count) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    // The point is a local because the engine takes it by address; nothing is read back from it.
    // As in getParent, finding and wrapping the sprite share one lock, and no hit yields null.
    ZGLSprite::Point point{NativeNumber(args, count, 0, 0.0), NativeNumber(args, count, 1, 0.0)};
    SpriteLock lock;
    return PLSpriteClass::NewBorrowedSprite(ctx, sprite->GetHitSpriteAt(&point));
}

PLObject* SpriteIsHitSprite(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    bool hit = false;
    {
        SpriteLock lock;
        // Answers for this sprite with a plain boolean, where getHitSpriteAt returns the sprite
        // that was hit. No wrapper is needed, so the lock ends with the test.
        hit = sprite->IsHitSprite(NativeNumber(args, count, 0, 0.0),
                                  NativeNumber(args, count, 1, 0.0));
    }
    return ctx->NewBoolean(hit);
}

PLObject* SpriteGetChildCount(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    return sprite ? ctx->NewInteger(sprite->GetChildCount(), 7) : nullptr;
}

PLObject* SpriteGetChildAt(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                           u32 count) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    // -1 compares as the largest index: outside the list.
    const u32 index = static_cast<u32>(IntArgument(args, count, 0));
    // Lookup and wrapping share the lock, so a child detached by another thread in the meantime
    // cannot leave the wrapper with a dead sprite. The index itself is left to the engine to
    // check.
    SpriteLock lock;
    return PLSpriteClass::NewBorrowedSprite(ctx, sprite->GetChildAt(index));
}

// A name and value pair for the constants that DeclareMembers sets on the class object.
struct Constant {
    const char16_t* name;
    i64 value;
};

// The reg values form two groups that can be added together, 1 and 2 for the horizontal side and
// 16 and 32 for the vertical; the centre values are 0 because they are the absence of a side. The
// scroll values are the directions that the scroll methods take, and the command values are
// ordered around commandNormal.
constexpr Constant kSpriteConstants[] = {
    {u"regCenter", 0},     {u"regLeft", 1},      {u"regRight", 2},    {u"regVCenter", 0},
    {u"regTop", 16},       {u"regBottom", 32},   {u"flagZScale", 1},  {u"scrollDefault", 0},
    {u"scrollHorz", 1},    {u"scrollVert", 2},   {u"commandLow", -5}, {u"commandBelow", -1},
    {u"commandNormal", 0}, {u"commandAbove", 1}, {u"commandHigh", 5},
};

// Construction, flags, placement and the tree, in declaration order.
const PLMethodEntry kSpriteMethods[] = {
    {u"<init>", 0, 0, SpriteInit, nullptr, u""},
    {u"getUIFlag", 0, kConstMethod, SpriteGetUIFlag, u"long", u""},
    {u"modifyUIFlag", 2, 0, SpriteModifyUIFlag, u"long", u"long nAddFlags, long nRemoveFlags = 0"},
    {u"getClickableRect", 0, kConstMethod, SpriteGetClickableRect, u"Rect", u""},
    {u"setClickableRect", 1, 0, SpriteSetClickableRect, nullptr, u"Rect rect"},
    {u"getParameter", 0, kConstMethod, SpriteGetParameter, u"Sprite.Parameter", u""},
    {u"getPosition", 0, kConstMethod, SpriteGetVector, u"Vector2D", u"", kSpritePosition},
    {u"getCenterPosition", 0, kConstMethod, SpriteGetVector, u"Vector2D", u"", kCenter},
    {u"getZoom", 0, kConstMethod, SpriteGetVector, u"Vector2D", u"", kZoom},
    {u"getRotation", 0, kConstMethod, SpriteGetRotation, u"double", u""},
    {u"getTransparency", 0, kConstMethod, SpriteGetInteger, u"int", u"", kTransparency},
    {u"getFilterParameter", 0, kConstMethod, SpriteGetInteger, u"int", u"", kFilter},
    {u"getFilter2Parameter", 0, kConstMethod, SpriteGetInteger, u"int", u"", kFilter2},
    {u"isVisible", 0, kConstMethod, SpriteIsVisible, u"boolean", u""},
    {u"getPriority", 0, kConstMethod, SpriteGetInteger, u"int", u"", kPriority},
    {u"getID", 0, kConstMethod, SpriteGetID, u"String", u""},
    {u"getRectangle", 0, kConstMethod, SpriteGetRectangle, u"Rect", u""},
    {u"setParameter", 1, 0, SpriteSetParameter, nullptr, u"Sprite.Parameter param"},
    {u"setPosition", 2, 0, SpriteSetVector, nullptr, u"double x, double y", kSpritePosition},
    {u"setCenterPosition", 2, 0, SpriteSetVector, nullptr, u"double x, double y", kCenter},
    {u"setZoom", 2, 0, SpriteSetVector, nullptr, u"double x, double y", kZoom},
    {u"setRotation", 1, 0, SpriteSetRotation, nullptr, u"double zAngle"},
    {u"setTransparency", 1, 0, SpriteSetInteger, nullptr, u"int nTransparency", kTransparency},
    {u"setFilterParameter", 1, 0, SpriteSetInteger, nullptr, u"int paramFilter", kFilter},
    {u"setFilter2Parameter", 1, 0, SpriteSetInteger, nullptr, u"int paramFilter", kFilter2},
    {u"regulateCenter", 3, 0, SpriteRegulateCenter, u"boolean",
     u"int nFlags = 0, double xOffset = 0.0, double yOffset = 0.0"},
    {u"setVisible", 1, 0, SpriteSetVisible, nullptr, u"boolean visible"},
    {u"changePriority", 1, 0, SpriteChangePriority, nullptr, u"int nPriority"},
    {u"setID", 1, 0, SpriteSetID, nullptr, u"String id"},
    {u"postUpdate", 0, 0, SpritePostUpdate, nullptr, u""},
    {u"addChild", 1, 0, SpriteChildOperation, nullptr, u"Sprite sprite", 0},
    {u"detachChild", 1, 0, SpriteChildOperation, nullptr, u"Sprite sprite", 1},
    {u"detachAllChildren", 0, 0, SpriteDetachAllChildren, nullptr, u""},
    {u"getParent", 0, kConstMethod, SpriteGetParent, u"Sprite", u""},
    {u"getItemAs", 1, kConstMethod, SpriteGetItemAs, u"Sprite", u"String id"},
    {u"getHitSpriteAt", 2, kConstMethod, SpriteGetHitSpriteAt, u"Sprite", u"double x, double y"},
    {u"isHitSprite", 2, kConstMethod, SpriteIsHitSprite, u"boolean", u"double x, double y"},
    {u"getChildCount", 0, kConstMethod, SpriteGetChildCount, u"int", u""},
    {u"getChildAt", 1, kConstMethod, SpriteGetChildAt, u"Sprite", u"int i"},
};

}  // namespace

namespace sprite_methods {

// Takes the lock itself, so callers such as getUIFlag need not. Because the lock is recursive, a
// caller that already holds it may call this too.
u64 UIFlagsOf(ZGLSprite* sprite) {
    SpriteLock lock;
    return sprite->GetUIFlags();
}

// Converts inclusive edges into a position and a size, for getRectangle and for
// getSpriteRectangle. Returns null when the Rect object cannot be made.
PLObject* NewRectResult(PLContext* ctx, const ::ZGLRect& bounds) {
    PLObject* rect = ctx->NewObjectOfClass(u"Rect");
    if (rect) {
        // Both edges belong to the rectangle, hence the 1: left 10 and right 19 give a width of
        // 10, and left 0 with right -1 gives 0. The first operand is widened to 64 bits so that
        // extreme edges cannot overflow the subtraction.
        const i64 w = i64{bounds.right} - bounds.left + 1;
        const i64 h = i64{bounds.bottom} - bounds.top + 1;
        NBX_IGNORE_STATUS(rect->SetMemberInteger(ctx, u"x", bounds.left), "Rect has x");
        NBX_IGNORE_STATUS(rect->SetMemberInteger(ctx, u"y", bounds.top), "Rect has y");
        NBX_IGNORE_STATUS(rect->SetMemberInteger(ctx, u"w", w), "Rect has w");
        NBX_IGNORE_STATUS(rect->SetMemberInteger(ctx, u"h", h), "Rect has h");
    }
    return rect;
}

}  // namespace sprite_methods

// The first step of the natives for a sprite. On null the script error is already raised, so the
// caller returns nullptr and must not raise another.
ZGLSprite* PLSpriteClass::CastThis(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<ZGLSprite>(ctx, self, u"this が Sprite ではありません");
}

// Meant for arguments, where null may be acceptable or deserves a message of its own; for `this`
// use CastThis.
ZGLSprite* PLSpriteClass::GetSprite(PLObject* value) {
    return PLNativeObject::NativeAs<ZGLSprite>(value);
}

// Takes no lock. The caller has to hold it from finding the sprite until this returns, as
// getParent, getItemAs, getHitSpriteAt and getChildAt do. Borrowing means that the script's
// wrapper does not keep the engine sprite alive.
PLObject* PLSpriteClass::NewBorrowedSprite(PLContext* ctx, ZGLSprite* sprite) {
    return sprite ? NewBorrowingWrapper(ctx, u"Sprite", sprite) : nullptr;
}

void PLSpriteClass::DeclareMembers(PLContext* ctx) {
    // The template carries no engine sprite. Giving it one would be wrong, since each constructed
    // object needs its own from SpriteInit.
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    // The nested class and the constants are in place before the methods are declared, whose
    // prototypes mention Sprite.Parameter as a type and Sprite.scrollDefault as a default value.
    DefineNestedClass<ParameterClass>(ctx, this, u"Parameter");
    for (const Constant& constant : kSpriteConstants)
        NBX_IGNORE_STATUS(DefineIntegerMember(ctx, constant.name, constant.value, 0x400),
                          "a class object takes its constants");
    // One tracer serves all three tables. A new group of methods needs its own DeclareMethods call
    // here, or scripts will not see it.
    SSystem::SParserErrorTracer tracer;
    DeclareMethods(ctx, &tracer, kSpriteMethods);
    DeclareMethods(ctx, &tracer, sprite_methods::ContentMethods());
    DeclareMethods(ctx, &tracer, sprite_methods::InputMethods());
}

}  // namespace Pellion
