// SpriteAction: target methods build one eased segment from the sprite's
// current value; curve methods take their points from a float array.
//
// An action handed to a sprite is played, and at its end deleted, by the
// window thread's update pass under the graphics lock: every native holds
// that lock from its this-check to its last change.
#include "script/ui/sprite_action_class.h"

#include <array>
#include <cstring>
#include <vector>

#include "graphics/math/bezier.h"
#include "runtime/parse/parser_error.h"
#include "script/builtins/class_conventions.h"
#include "script/builtins/memory/typed_pointer.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/native_object.h"
#include "script/ui/sprite_class.h"
#include "sprite/core/sprite_lock.h"

// Turns script calls into the curves of an engine sprite action. Two natives serve all the
// setters: SetTarget works out a segment that starts at a sprite's present state, and SetCurve
// stores points copied from a script buffer. The data word in each method-table entry tells them
// which channel is meant. A curve goes together with channel bits in the action's absolute or
// offset flags, so both have to be set in the same step. A new channel needs an enum value, a
// switch case and a table entry, and for a target method also a message.
PL_IMPLEMENT_CLASS(PLSpriteActionClass, PLClass);

namespace Pellion {

namespace {

using ZerovaGL::ZGLSprite;
using ZerovaGL::ZGLSpriteAction;

PLObject* ActionInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLNativeObject* wrapper = PLNativeObject::CastInitThis(
        ctx, self, u"SpriteAction.<init> の this が SpriteAction ではありません");
    if (wrapper)
        wrapper->AttachNative(static_cast<NBXObject*>(new ZGLSpriteAction));
    return nullptr;
}

// The sprite of the first argument, or null after raising the method's
// null-argument message.
ZGLSprite* TargetSprite(PLContext* ctx, PLObject** args, u32 count, const char16_t* message) {
    // Whatever makes GetSprite return null, the script sees the text of the method it called,
    // which is why the caller passes the message in.
    ZGLSprite* sprite = PLSpriteClass::GetSprite(NativeArgument(args, count, 0));
    if (!sprite)
        ctx->RaiseError(message);
    return sprite;
}

// The target methods: the sprite's parameters are read, and the action
// may be playing.
enum class Target : std::uintptr_t { kMove, kZoom, kRotation, kTransparency, kFilter, kFilter2 };

// Indexed by the Target value, so the order has to follow the enum: kZoom is 1 and picks the
// setZoomTo text. A Target without an entry would read past the end.
constexpr const char16_t* kTargetMessages[] = {
    u"SpriteAction.setMoveTo の引数が null です",
    u"SpriteAction.setZoomTo の引数が null です",
    u"SpriteAction.setRotationTo の引数が null です",
    u"SpriteAction.setTransparencyTo の引数が null です",
    u"SpriteAction.setFilterTo の引数が null です",
    u"SpriteAction.setFilter2To の引数が null です",
};

PLObject* SetTarget(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                    u32 count) {
    // Besides guarding the action, the lock keeps the sprite's parameters steady while they are
    // read as the start of the segment.
    ZerovaGL::SpriteLock lock;
    ZGLSpriteAction* action = PLSpriteActionClass::CastThis(ctx, self);
    if (!action)
        return nullptr;
    ZGLSprite* sprite = TargetSprite(ctx, args, count, kTargetMessages[data]);
    if (!sprite)
        return nullptr;
    // Index 0 is the sprite, so a method's own values start at 1.
    const auto number = [&](u32 index) { return NativeNumber(args, count, index, 0.0); };
    const auto integer = [&](u32 index) {
        return static_cast<i32>(NativeInteger(args, count, index, 0));
    };
    switch (static_cast<Target>(data)) {
        case Target::kMove:
            // The engine takes a0 and a1 before the position, while scripts give the position
            // first. A script's setMoveTo(s, 100, 50, 0.2, 0.8) therefore becomes
            // SetMoveTo(sprite, 0.2, 0.8, 100, 50).
            action->SetMoveTo(sprite, number(3), number(4), number(1), number(2));
            break;
        case Target::kZoom: {
            // The zoom segment is built here and not by a setter of the action. With the sprite at
            // zoom (1, 1), setZoomTo(s, 2, 3) gives a curve from (1, 1) to (2, 3) with a0 and a1
            // both 0.
            const ZGLSprite::Parameter& p = sprite->GetParameter();
            action->zoomCurve = ZerovaGL::zglBezierEased<2>(
                {p.vZoom.x, p.vZoom.y}, {number(1), number(2)}, number(3), number(4));
            // Since the curve was written directly, its channel bits have to be added by hand as
            // well.
            action->absoluteFlags |= ZGLSpriteAction::channelZoomX | ZGLSpriteAction::channelZoomY;
            break;
        }
        case Target::kRotation:
            action->SetRotationTo(sprite, number(1), number(2), number(3));
            break;
        case Target::kTransparency:
            action->SetTransparencyTo(sprite, integer(1));
            break;
        case Target::kFilter:
            action->SetFilterTo(sprite, integer(1));
            break;
        case Target::kFilter2:
            action->SetFilter2To(sprite, integer(1));
            break;
    }
    return nullptr;
}

// The floats of a curve argument: its window's bytes as the buffer holds
// them now, read as 32-bit floats (a remainder of bytes ignored).
std::vector<float> CurveFloats(PLObject** args, u32 count) {
    // A null argument or one that is no typed pointer raises nothing: it gives an empty list, and
    // SetCurve then stores an empty curve.
    PLObject* value = NativeArgument(args, count, 0);
    auto* pointer =
        value
            ? static_cast<PLTypedArrayPointer*>(value->DynamicCast(&PLTypedArrayPointer::classInfo))
            : nullptr;
    u32 available = 0;
    const u8* data = pointer ? pointer->GetData(available) : nullptr;
    // The division rounds down, so a window of 22 bytes gives 5 floats and its last 2 bytes are
    // dropped.
    std::vector<float> floats(data ? available / 4 : 0);
    // An empty vector may have a null data pointer, which memcpy does not allow even for a length
    // of 0.
    if (!floats.empty())
        std::memcpy(floats.data(), data, floats.size() * 4);
    return floats;
}

// Points of `Width` floats each, widened; position points get z = 0.
template <size_t Components, size_t Width>
std::vector<std::array<double, Components>> CurvePoints(const std::vector<float>& floats) {
    // Floats that do not fill a point are dropped: 7 floats at Width 2 make 3 points. With 3
    // components, {10, 20, 30, 40} becomes (10, 20, 0) and (30, 40, 0). Width must not exceed
    // Components, or the inner loop would write past the point.
    std::vector<std::array<double, Components>> points(floats.size() / Width);
    for (size_t i = 0; i < points.size(); ++i) {
        points[i].fill(0.0);
        for (size_t k = 0; k < Width; ++k)
            points[i][k] = floats[i * Width + k];
    }
    return points;
}

// These values are only switched on and index no table, so unlike Target their order is free.
enum class Curve : std::uintptr_t {
    kPosition,
    kCenter,
    kZoom,
    kAngle,
    kTransparency,
    kFilter,
    kFilter2
};

PLObject* SetCurve(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                   u32 count) {
    // Copying the floats needs only the script's buffer, so it is done before the lock to keep the
    // window thread's wait short. The action itself may not be looked up until the lock is held.
    const std::vector<float> floats = CurveFloats(args, count);
    ZerovaGL::SpriteLock lock;
    ZGLSpriteAction* action = PLSpriteActionClass::CastThis(ctx, self);
    if (!action)
        return nullptr;
    PLObject* offsetArgument = NativeArgument(args, count, 1);
    const bool offset = offsetArgument && offsetArgument->IsTrue();
    // Each case stores its curve and names the matching bits; the offset argument then decides
    // which set receives them. For example, setAngleCurve(p, true) adds channelAngle to
    // offsetFlags and leaves absoluteFlags alone.
    u32 bits = 0;
    switch (static_cast<Curve>(data)) {
        case Curve::kPosition:
            // Script points have only x and y, but the engine's position curve has three
            // components, so channelZ is claimed too, with a constant 0.
            action->bezierCurve = CurvePoints<3, 2>(floats);
            bits =
                ZGLSpriteAction::channelX | ZGLSpriteAction::channelY | ZGLSpriteAction::channelZ;
            break;
        case Curve::kCenter:
            action->centerCurve = CurvePoints<2, 2>(floats);
            bits = ZGLSpriteAction::channelCenterX | ZGLSpriteAction::channelCenterY;
            break;
        case Curve::kZoom:
            action->zoomCurve = CurvePoints<2, 2>(floats);
            bits = ZGLSpriteAction::channelZoomX | ZGLSpriteAction::channelZoomY;
            break;
        case Curve::kAngle:
            action->angleCurve = CurvePoints<1, 1>(floats);
            bits = ZGLSpriteAction::channelAngle;
            break;
        case Curve::kTransparency:
            action->transparencyCurve = CurvePoints<1, 1>(floats);
            bits = ZGLSpriteAction::channelTransparency;
            break;
        case Curve::kFilter:
            action->filterParamCurve = CurvePoints<1, 1>(floats);
            bits = ZGLSpriteAction::channelFilter;
            break;
        case Curve::kFilter2:
            action->filter2ParamCurve = CurvePoints<1, 1>(floats);
            bits = ZGLSpriteAction::channelFilter2;
            break;
    }
    (offset ? action->offsetFlags : action->absoluteFlags) |= bits;
    return nullptr;
}

// The table stores a plain number, so the compiler cannot catch an enum paired with the wrong
// native: Data(Curve::kZoom) is 2, which SetTarget would take for kRotation.
constexpr std::uintptr_t Data(Target target) {
    return static_cast<std::uintptr_t>(target);
}
constexpr std::uintptr_t Data(Curve curve) {
    return static_cast<std::uintptr_t>(curve);
}

}  // namespace

ZGLSpriteAction* PLSpriteActionClass::CastThis(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<ZGLSpriteAction>(ctx, self,
                                                     u"this が SpriteAction ではありません");
}

void PLSpriteActionClass::DeclareMembers(PLContext* ctx) {
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    SSystem::SParserErrorTracer tracer;
    // SetCurve sees raw floats, not the declared type, so these prototypes have to agree with the
    // Width in its cases: two floats a point for Vector2D, one for Float32Pointer.
    constexpr const char16_t* kVectorCurve = u"Vector2D bzCurve, boolean fOffset = false";
    constexpr const char16_t* kFloatCurve = u"Float32Pointer bzCurve, boolean fOffset = false";
    // Entries that share a native differ only in name, prototype and data word, so the last column
    // alone selects the channel.
    const PLMethodEntry methods[] = {
        {u"<init>", 0, 0, ActionInit, nullptr, u""},
        {u"setMoveTo", 5, 0, SetTarget, nullptr,
         u"Sprite sprite, double x, double y, double a0 = 0.0, double a1 = 0.0",
         Data(Target::kMove)},
        {u"setZoomTo", 5, 0, SetTarget, nullptr,
         u"Sprite sprite, double x, double y, double a0 = 0.0, double a1 = 0.0",
         Data(Target::kZoom)},
        {u"setRotationTo", 4, 0, SetTarget, nullptr,
         u"Sprite sprite, double z, double a0 = 0.0, double a1 = 0.0", Data(Target::kRotation)},
        {u"setTransparencyTo", 2, 0, SetTarget, nullptr, u"Sprite sprite, int nTransparency",
         Data(Target::kTransparency)},
        {u"setFilterTo", 2, 0, SetTarget, nullptr, u"Sprite sprite, int paramFilter",
         Data(Target::kFilter)},
        {u"setFilter2To", 2, 0, SetTarget, nullptr, u"Sprite sprite, int paramFilter",
         Data(Target::kFilter2)},
        {u"setBezierCurve", 2, 0, SetCurve, nullptr, kVectorCurve, Data(Curve::kPosition)},
        {u"setCenterCurve", 2, 0, SetCurve, nullptr, kVectorCurve, Data(Curve::kCenter)},
        {u"setZoomCurve", 2, 0, SetCurve, nullptr, kVectorCurve, Data(Curve::kZoom)},
        {u"setAngleCurve", 2, 0, SetCurve, nullptr, kFloatCurve, Data(Curve::kAngle)},
        {u"setTransparencyCurve", 2, 0, SetCurve, nullptr, kFloatCurve, Data(Curve::kTransparency)},
        {u"setFilterParamCurve", 2, 0, SetCurve, nullptr, kFloatCurve, Data(Curve::kFilter)},
        {u"setFilter2ParamCurve", 2, 0, SetCurve, nullptr, kFloatCurve, Data(Curve::kFilter2)},
    };
    DeclareMethods(ctx, &tracer, methods);
}

}  // namespace Pellion
