// PaintContext: the engine's 2D painter for scripts (targets, the stack of
// transformations, paint flags, clears, shapes, lines and curves, images
// and mesh-warped images), with the PaintParam record of one drawing.
#include <cstring>

#include "raster/paint/draw_context_interface.h"
#include "raster/paint/paint_context.h"
#include "runtime/parse/parser_error.h"
#include "script/builtins/class_conventions.h"
#include "script/builtins/geometry/geometry_classes.h"
#include "script/builtins/memory/element_type.h"
#include "script/builtins/memory/memory_arguments.h"
#include "script/builtins/memory/typed_pointer.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/native_object.h"
#include "script/core/context.h"
#include "script/system/graphics/image_arguments.h"
#include "script/system/graphics/image_classes.h"

// Lets scripts drive the engine's 2D painter. A native resolves this to the painter through
// CastThis, reads its arguments, calls the painter and mostly answers with the status as a
// boolean. Related methods share a native and are told apart by the data word in the method table.
// Thin lines, curves, ellipses and arcs go through a second interface of the same object, found at
// run time. Attached target images are held as dependencies of the wrapper until they are replaced
// or detached, and image drawings first turn a script PaintParam record into the engine's
// parameter structure.
PL_IMPLEMENT_CLASS(PLPaintContextClass, PLClass);
PL_IMPLEMENT_CLASS(PLPaintContextClass::PaintParamClass, PLClass);

namespace Pellion {

using ZerovaGL::ZGLDrawContextInterface;
using ZerovaGL::ZGLPaintContextInterface;

namespace {

// Raises a NullPointerException whose text begins with the method, such as PaintContext.drawImage,
// and returns nullptr so that a native can return the call's result directly.
PLObject* RaiseNull(PLContext* ctx, const char16_t* method) {
    SSystem::SString message(u"PaintContext.");
    message += method;
    message += u" の引数が null です";
    ctx->RaiseError(message, u"NullPointerException");
    return nullptr;
}

// An object argument (not a null pointer), or null.
PLObject* ObjectArgument(PLObject** args, u32 count, u32 index) {
    // Also used by ReadPaintParam, which passes the address of a single member as an argument
    // array of length one to get the same null pointer test.
    PLObject* value = NativeArgument(args, count, index);
    return value && !IsNullPointerValue(value) ? value : nullptr;
}

// Narrowing keeps the low 32 bits, which is enough for colours: 0xFF000000 becomes -16777216 here,
// and the callers' cast to u32 restores the same bits.
i32 IntArgument(PLObject** args, u32 count, u32 index) {
    return static_cast<i32>(NativeInteger(args, count, index, 0));
}

float FloatArgument(PLObject** args, u32 count, u32 index) {
    return static_cast<float>(NativeNumber(args, count, index, 0.0));
}

// The float pairs of a typed pointer that addresses at least `pairs` of
// them (computed in 64 bits); null when it is none, holds fewer or is not
// aligned to a float.
const float* PairsArgument(PLObject* value, i64 pairs) {
    // A pair takes 8 bytes, so 3 pairs need 24. Negative counts are refused before the cast to
    // u64, which would turn them into enormous ones.
    u8* data = nullptr;
    // The painter reads the floats in place: they must be aligned.
    if (!value || pairs < 0 || !PointerBytes(value, static_cast<u64>(pairs) * 8, data) ||
        reinterpret_cast<std::uintptr_t>(data) % alignof(float) != 0)
        return nullptr;
    // Stands in when the test succeeds without an address, so that a null result keeps the single
    // meaning of a refused argument.
    static const float nothing[2] = {};
    return data ? reinterpret_cast<const float*>(data) : nothing;
}

// The concrete ZGLPaintContext is named only here; the other natives reach it through its
// interfaces.
PLObject* PaintInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLNativeObject* wrapper = PLNativeObject::CastInitThis(
        ctx, self, u"PaintContext.<init> の this が PaintContext ではありません");
    if (wrapper)
        wrapper->AttachNative(static_cast<SSystem::SObject*>(new ZerovaGL::ZGLPaintContext));
    return nullptr;
}

// getTargetImage (data 0) and getTargetZBuffer (1): borrowing wrappers.
PLObject* PaintGetTarget(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**, u32) {
    ZGLPaintContextInterface* paint = PLPaintContextClass::CastThis(ctx, self);
    if (!paint)
        return nullptr;
    // A painter without the requested image gives a null result, not a wrapper around nothing.
    ZerovaGL::ZGLImageObject* image =
        data == 0 ? paint->GetTargetImage() : paint->GetTargetZBuffer();
    return image ? NewBorrowingWrapper(ctx, u"Image", image) : nullptr;
}

PLObject* PaintGetViewPort(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                           u32 count) {
    ZGLPaintContextInterface* paint = PLPaintContextClass::CastThis(ctx, self);
    if (!paint)
        return nullptr;
    ::Rect view;
    // The painter is asked before the argument is examined, so a failure answers false even when
    // the script passed null. The exception for null is raised only once there is a view port to
    // store.
    if (paint->GetViewPort(&view) != 0)
        return ctx->NewBoolean(false);
    PLObject* rect = ObjectArgument(args, count, 0);
    if (!rect)
        return RaiseNull(ctx, u"getViewPort");
    // The members are set by name, so the argument need not be a Rect; whichever of x, y, w and h
    // it has are filled in.
    NBX_IGNORE_STATUS(rect->SetMemberInteger(ctx, u"x", view.x), "a member it lacks is skipped");
    NBX_IGNORE_STATUS(rect->SetMemberInteger(ctx, u"y", view.y), "a member it lacks is skipped");
    NBX_IGNORE_STATUS(rect->SetMemberInteger(ctx, u"w", view.w), "a member it lacks is skipped");
    NBX_IGNORE_STATUS(rect->SetMemberInteger(ctx, u"h", view.h), "a member it lacks is skipped");
    return ctx->NewBoolean(true);
}

// Lets go of the image wrappers kept for the painter's targets.
void ReleaseTargets(PLContext* ctx, PLObject* self) {
    // Removes the Image dependencies one at a time until none is found, which covers both the
    // target and the z-buffer. Dependencies of other classes stay. The wrapper is used without a
    // null test, so call this only after CastThis has accepted `self`.
    PLNativeObject* wrapper = PLNativeObject::AsWrapper(self);
    PLClass* imageClass = ctx->FindClass(u"Image");
    while (PLObject* image = imageClass ? wrapper->FindDependencyOfClass(imageClass) : nullptr)
        wrapper->RemoveDependency(image);
}

PLObject* PaintAttachTarget(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    ZGLPaintContextInterface* paint = PLPaintContextClass::CastThis(ctx, self);
    if (!paint)
        return nullptr;
    ::Rect view;
    // The rectangle is read into the local `view`, which therefore has to live until the attach
    // call below is over.
    const ::Rect* clip = ReadRectMembers(ctx, ObjectArgument(args, count, 2), view);
    PLObject* target = NativeArgument(args, count, 0);
    PLObject* zbuffer = NativeArgument(args, count, 1);
    ZerovaGL::ZGLImageObject* targetImage = PLImageClass::GetImageObject(target);
    ZerovaGL::ZGLImageObject* zImage = PLImageClass::GetImageObject(zbuffer);
    // This runs before ReleaseTargets, so the wrappers of previously attached images are still
    // held while the painter switches away from them. Releasing first could free an image the
    // painter still points to.
    const NBXError result = paint->AttachTargetImage(targetImage, zImage, clip);
    // The painter keeps plain pointers to its targets (and their locks):
    // the wrapper keeps the images' wrappers alive until they are detached.
    ReleaseTargets(ctx, self);
    PLNativeObject* wrapper = PLNativeObject::AsWrapper(self);
    // Only an argument that really produced an image is kept; null or an object of another kind
    // adds no dependency.
    if (targetImage)
        wrapper->AddDependency(target);
    if (zImage)
        wrapper->AddDependency(zbuffer);
    return StatusAnswer(ctx, result);
}

// addTransformation (data 0) and setTransformation (1).
PLObject* PaintTransform(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                         u32 count) {
    ZGLPaintContextInterface* paint = PLPaintContextClass::CastThis(ctx, self);
    if (!paint)
        return nullptr;
    PLObject* matrix = ObjectArgument(args, count, 0);
    if (!matrix)
        return RaiseNull(ctx, data == 0 ? u"addTransformation" : u"setTransformation");
    // The matrix is read into a local whose address goes to the painter, so both operations see a
    // plain engine structure and not the script object.
    ZerovaGL::ZGLAffine affine;
    PLAffineClass::ReadAffine(&affine, ctx, matrix);
    const u32 transparency = static_cast<u32>(NativeInteger(args, count, 1, 0));
    return StatusAnswer(ctx, data == 0 ? paint->AddTransformation(&affine, transparency)
                                       : paint->SetTransformation(&affine, transparency));
}

PLObject* PaintCurrentAffine(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                             u32 count) {
    ZGLPaintContextInterface* paint = PLPaintContextClass::CastThis(ctx, self);
    if (!paint)
        return nullptr;
    ZerovaGL::ZGLAffine affine{1, 0, 0, 1, 0, 0};
    // As in getViewPort, the painter's failure is answered with false before a null argument can
    // raise an exception.
    if (paint->CurrentAffine(&affine) != 0)
        return ctx->NewBoolean(false);
    PLObject* matrix = ObjectArgument(args, count, 0);
    if (!matrix)
        return RaiseNull(ctx, u"currentAffine");
    PLAffineClass::WriteAffine(matrix, ctx, affine);
    return ctx->NewBoolean(true);
}

PLObject* PaintCurrentTransparency(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**,
                                   u32) {
    ZGLPaintContextInterface* paint = PLPaintContextClass::CastThis(ctx, self);
    return paint ? ctx->NewInteger(static_cast<u32>(paint->CurrentTransparency()), 7) : nullptr;
}

// The result-code operations without arguments, by the data word.
enum PaintStep : std::uintptr_t {
    kDetach,
    kPush,
    kPop,
    kReset,
    kFlush,
    kFinish,
};

PLObject* PaintStepNative(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**, u32) {
    ZGLPaintContextInterface* paint = PLPaintContextClass::CastThis(ctx, self);
    if (!paint)
        return nullptr;
    switch (data) {
        case kDetach: {
            // The result is saved first and the image wrappers are released only after the painter
            // has let go of its pointers to them.
            const NBXError result = paint->DetachTargetImage();
            ReleaseTargets(ctx, self);
            return StatusAnswer(ctx, result);
        }
        case kPush:
            return StatusAnswer(ctx, paint->PushTransformation());
        case kPop:
            return StatusAnswer(ctx, paint->PopTransformation());
        case kReset:
            return StatusAnswer(ctx, paint->ResetTransformation());
        case kFlush:
            return StatusAnswer(ctx, paint->Flush());
        // This branch serves kFinish. A step added to the enumeration needs its own case, or it
        // would end up calling Finish.
        default:
            return StatusAnswer(ctx, paint->Finish());
    }
}

PLObject* PaintSetFlags(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                        u32 count) {
    // The flags keep all 64 bits, since the function codes are negative script values:
    // paintFunctionAdd arrives as 0xFFFFFFFF80000000. PaintGetFlags casts back to i64, so the bits
    // return with the same sign.
    if (ZGLPaintContextInterface* paint = PLPaintContextClass::CastThis(ctx, self))
        paint->SetPaintFlags(static_cast<u64>(NativeInteger(args, count, 0, 0)));
    return nullptr;
}

PLObject* PaintGetFlags(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLPaintContextInterface* paint = PLPaintContextClass::CastThis(ctx, self);
    return paint ? ctx->NewInteger(static_cast<i64>(paint->GetPaintFlags()), 7) : nullptr;
}

PLObject* PaintFillClear(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                         u32 count) {
    ZGLPaintContextInterface* paint = PLPaintContextClass::CastThis(ctx, self);
    // The colour is cut to 32 bits while the clear flags are passed on as 64.
    return paint ? StatusAnswer(ctx, paint->FillClearTarget(
                                         static_cast<u32>(IntArgument(args, count, 0)),
                                         static_cast<u64>(NativeInteger(args, count, 1, 0))))
                 : nullptr;
}

// The paint context's draw-context side, or null.
ZGLDrawContextInterface* DrawSide(ZGLPaintContextInterface* paint) {
    // The painter is asked at run time, by class info, whether it has the drawing interface.
    // Callers test for null and then return nullptr to the script, without raising an error.
    return static_cast<ZGLDrawContextInterface*>(
        static_cast<SSystem::SObject*>(paint)->DynamicCast(&ZGLDrawContextInterface::classInfo));
}

// fillRectangle (data 0) and drawThinLine (1): four ints, argb, z, flags.
PLObject* PaintFourInts(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                        u32 count) {
    ZGLPaintContextInterface* paint = PLPaintContextClass::CastThis(ctx, self);
    if (!paint)
        return nullptr;
    // Shortens the reads below; a missing argument reads as 0.
    const auto i = [&](u32 index) { return IntArgument(args, count, index); };
    const u32 argb = static_cast<u32>(i(4));
    const double z = NativeNumber(args, count, 5, 0.0);
    const u32 flags = static_cast<u32>(i(6));
    if (data == 0)
        return StatusAnswer(ctx, paint->FillRectangle(i(0), i(1), i(2), i(3), argb, z, flags));
    // Only the thin line needs the drawing interface, so fillRectangle above works on a painter
    // that lacks it.
    ZGLDrawContextInterface* draw = DrawSide(paint);
    if (!draw)
        return nullptr;
    // The script passes whole coordinates, but this interface takes floats.
    return StatusAnswer(ctx, draw->DrawThinLine(static_cast<float>(i(0)), static_cast<float>(i(1)),
                                                static_cast<float>(i(2)), static_cast<float>(i(3)),
                                                argb, z, flags));
}

// drawThinLines (0), drawBezier (1) and fillPolygon (2): (points, count,
// argb, z, flags); the points must hold count pairs.
PLObject* PaintPoints(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                      u32 count) {
    ZGLPaintContextInterface* paint = PLPaintContextClass::CastThis(ctx, self);
    if (!paint)
        return nullptr;
    // Indexed by the data word, so the order must match the values given to these three methods in
    // the table.
    static const char16_t* const kNames[] = {u"drawThinLines", u"drawBezier", u"fillPolygon"};
    // Kept in 64 bits so that doubling it for lines does not wrap at 32. With a count of 3,
    // drawThinLines needs 6 pairs, 48 bytes, while drawBezier and fillPolygon need 3 pairs, 24
    // bytes.
    const i64 n = NativeInteger(args, count, 1, 0);
    // drawThinLines counts lines: two points each.
    const float* points = PairsArgument(NativeArgument(args, count, 0), data == 0 ? 2 * n : n);
    // Counts beyond 32 bits are refused because the cast below would shorten them: 4294967296
    // would become 0. A negative count has already made `points` null, so it raises the same
    // exception as a missing pointer.
    if (!points || n > 0xFFFFFFFF)
        return RaiseNull(ctx, kNames[data]);
    const u32 argb = static_cast<u32>(IntArgument(args, count, 2));
    const double z = NativeNumber(args, count, 3, 0.0);
    const u32 flags = static_cast<u32>(IntArgument(args, count, 4));
    const u32 items = static_cast<u32>(n);
    // The polygon is filled through the paint interface, so it is handled before the drawing
    // interface is looked up.
    if (data == 2)
        return StatusAnswer(ctx, paint->FillPolygon(points, items, argb, z, flags));
    ZGLDrawContextInterface* draw = DrawSide(paint);
    if (!draw)
        return nullptr;
    return StatusAnswer(ctx, data == 0 ? draw->DrawThinLines(points, items, argb, z, flags)
                                       : draw->DrawBezier(points, items, argb, z, flags));
}

// drawEllipse (0) and fillEllipse (1): four reals, argb, z, flags.
PLObject* PaintEllipse(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                       u32 count) {
    ZGLPaintContextInterface* paint = PLPaintContextClass::CastThis(ctx, self);
    if (!paint)
        return nullptr;
    // Both the outline and the filled form belong to the drawing interface, so nothing is read
    // from the arguments until it has been found.
    ZGLDrawContextInterface* draw = DrawSide(paint);
    if (!draw)
        return nullptr;
    // Coordinates and radii are script doubles narrowed to float; z stays a double.
    const auto f = [&](u32 index) { return FloatArgument(args, count, index); };
    const u32 argb = static_cast<u32>(IntArgument(args, count, 4));
    const double z = NativeNumber(args, count, 5, 0.0);
    const u32 flags = static_cast<u32>(IntArgument(args, count, 6));
    return StatusAnswer(ctx, data == 0 ? draw->DrawEllipse(f(0), f(1), f(2), f(3), argb, z, flags)
                                       : draw->FillEllipse(f(0), f(1), f(2), f(3), argb, z, flags));
}

// drawArc (0) and fillArc (1): six reals, argb, z, flags.
PLObject* PaintArc(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                   u32 count) {
    ZGLPaintContextInterface* paint = PLPaintContextClass::CastThis(ctx, self);
    if (!paint)
        return nullptr;
    ZGLDrawContextInterface* draw = DrawSide(paint);
    if (!draw)
        return nullptr;
    // Reads arguments 0 to 5, the four of an ellipse plus the start and end angles, which moves
    // colour, z and flags to 6, 7 and 8.
    const auto f = [&](u32 index) { return FloatArgument(args, count, index); };
    const u32 argb = static_cast<u32>(IntArgument(args, count, 6));
    const double z = NativeNumber(args, count, 7, 0.0);
    const u32 flags = static_cast<u32>(IntArgument(args, count, 8));
    return StatusAnswer(
        ctx, data == 0 ? draw->DrawArc(f(0), f(1), f(2), f(3), f(4), f(5), argb, z, flags)
                       : draw->FillArc(f(0), f(1), f(2), f(3), f(4), f(5), argb, z, flags));
}

PLObject* PaintDrawImage(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                         u32 count) {
    ZGLPaintContextInterface* paint = PLPaintContextClass::CastThis(ctx, self);
    if (!paint)
        return nullptr;
    PLObject* record = ObjectArgument(args, count, 0);
    if (!record)
        return RaiseNull(ctx, u"drawImage");
    ZerovaGL::ZGLPaintParameter parameter;
    // `parameter` may point into `storage` for its matrix and vertices, so both are locals that
    // last until DrawImage has returned.
    PLPaintContextClass::PaintParamStorage storage;
    PLPaintContextClass::ReadPaintParam(ctx, record, parameter, storage);
    ::Rect rect;
    // The clip is read into `rect`, which must likewise stay in scope for the draw call.
    const ::Rect* clip = PLRectClass::ReadRect(&rect, NativeArgument(args, count, 2));
    return StatusAnswer(
        ctx, paint->DrawImage(&parameter,
                              PLImageClass::GetImageObject(NativeArgument(args, count, 1)), clip));
}

PLObject* PaintDrawMesh(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                        u32 count) {
    ZGLPaintContextInterface* paint = PLPaintContextClass::CastThis(ctx, self);
    if (!paint)
        return nullptr;
    const i64 w = NativeInteger(args, count, 2, 0);
    const i64 h = NativeInteger(args, count, 3, 0);
    // Negative sizes address nothing; the point count is worked out in 64
    // bits so that no size wraps around to a small one.
    if (w < 0 || h < 0 || w > 0xFFFFFFFE || h > 0xFFFFFFFE)
        return nullptr;
    // A mesh of w by h cells has one more point than cells in each direction: 4 by 3 gives 5 * 4 =
    // 20 points, or 160 bytes. With both sizes at their limit the product is 0xFFFFFFFF squared,
    // which still fits in 64 unsigned bits.
    const u64 points = static_cast<u64>(w + 1) * static_cast<u64>(h + 1);
    // Capping the points at 2 to the 40th keeps the cast to i64 exact and the byte size, 8 times
    // as large, far from overflow.
    if (points > (u64{1} << 40))
        return nullptr;
    // The destination mesh is compulsory, and an unsuitable one ends the call with a null result.
    // This differs from the missing record below, which raises an exception.
    const float* dstMesh = PairsArgument(NativeArgument(args, count, 0), static_cast<i64>(points));
    if (!dstMesh)
        return nullptr;
    // The source mesh is not tested: when it is absent, too short or misaligned, the painter
    // receives null in its place.
    const float* srcMesh = PairsArgument(NativeArgument(args, count, 1), static_cast<i64>(points));
    PLObject* record = ObjectArgument(args, count, 4);
    if (!record)
        return RaiseNull(ctx, u"drawMesh");
    ZerovaGL::ZGLPaintParameter parameter;
    // Holds what `parameter` points to, as in PaintDrawImage, and must not go out of scope before
    // DrawMesh returns.
    PLPaintContextClass::PaintParamStorage storage;
    PLPaintContextClass::ReadPaintParam(ctx, record, parameter, storage);
    ::Rect rect;
    const ::Rect* clip = PLRectClass::ReadRect(&rect, NativeArgument(args, count, 6));
    return StatusAnswer(
        ctx, paint->DrawMesh(dstMesh, srcMesh, static_cast<u32>(w), static_cast<u32>(h), &parameter,
                             PLImageClass::GetImageObject(NativeArgument(args, count, 5)), clip));
}

struct PaintConstant {
    const char16_t* name;
    // Signed and 64 bits wide so that the negative function codes keep their sign.
    i64 value;
};

// The function codes sit in bits 24 to 31 and are negative as 64-bit
// values.
constexpr i64 Function(u32 code) {
    // The cast to i32 makes bit 31 the sign, and the return widens it: 0x82000000 becomes
    // -2113929216. Returning the u32 directly would give the positive 2181038080.
    return static_cast<i32>(code);
}

// The shifters relate the two groups of codes: 0x82 shifted by 16 is paintApplyColorMul, and
// shifted by 24 it has the bits of paintFunctionMul. Values are not unique, as paintFunctionMove
// and paintNoBlendAlpha are equal, so a value cannot be mapped back to one name.
constexpr PaintConstant kPaintConstants[] = {
    {u"paintApplyColorAdd", 0x800000},
    {u"paintApplyColorMul", 0x820000},
    {u"paintApplyAlphaMul", 0x880000},
    {u"paintApplyColorMask", 0x890000},
    {u"paintMaskApply", 0xFF0000},
    {u"paintApplyShifter", 16},
    {u"paintFunctionAdd", Function(0x80000000)},
    {u"paintFunctionSub", Function(0x81000000)},
    {u"paintFunctionMul", Function(0x82000000)},
    {u"paintFunctionDiv", Function(0x83000000)},
    {u"paintFunctionMax", Function(0x84000000)},
    {u"paintFunctionMin", Function(0x85000000)},
    {u"paintFunctionMove", Function(0x88000000)},
    {u"paintMultipleByAlpha", Function(0x89000000)},
    {u"paintDstAlphaMask", Function(0x8A000000)},
    {u"paintMaskFunction", Function(0xFF000000)},
    {u"paintFunctionShifter", 24},
    {u"paintNoBlendAlpha", Function(0x88000000)},
    {u"paintNoProductOfAlpha", 0x880000},
    {u"paintWithZOrder", 2},
    {u"paintWithZOrderNoWrite", 4},
    {u"paintSmoothStretch", 16},
    {u"paintUnsmoothStretch", 32},
    {u"paintFixedPosition", 64},
    {u"paintPolygonShaped", 128},
    {u"paintDelayable", 256},
    {u"paintOrderNoCare", 512},
    {u"clearTargetColor", 1},
    {u"clearTargetZBuffer", 2},
};

}  // namespace

// Casts to the interface and not to the class that PaintInit creates, so the natives depend only
// on the interface.
ZGLPaintContextInterface* PLPaintContextClass::CastThis(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<ZGLPaintContextInterface>(
        ctx, self, u"this が PaintContext ではありません");
}

// Translates a script record into the engine's parameter structure, member by member and by name.
// The matrix and vertices go into `storage`, to which `out` then points, so the caller must keep
// `storage` alive and unchanged for as long as it uses `out`.
void PLPaintContextClass::ReadPaintParam(PLContext* ctx, PLObject* record,
                                         ZerovaGL::ZGLPaintParameter& out,
                                         PaintParamStorage& storage) {
    // Resetting first means that a null record leaves plain defaults and nothing from an earlier
    // use.
    out = ZerovaGL::ZGLPaintParameter();
    PLObject* object = record ? record->Dereference() : nullptr;
    if (!object)
        return;
    out.nFlags = static_cast<u32>(object->GetMemberInteger(ctx, u"nFlags", 0));
    // A member obtained from FindMember has to be released again, which happens below whether or
    // not it held a usable object.
    if (PLObject* point = object->FindMember(ctx, u"ptPaint")) {
        if (PLObject* target = ObjectArgument(&point, 1, 0)) {
            out.ptPaint.x = static_cast<i32>(target->GetMemberInteger(ctx, u"x", 0));
            out.ptPaint.y = static_cast<i32>(target->GetMemberInteger(ctx, u"y", 0));
        }
        ctx->ReleaseObject(point);
    }
    out.nTransparency = static_cast<i32>(object->GetMemberInteger(ctx, u"nTransparency", 0));
    double z = 0;
    if (PLObject* member = object->FindMember(ctx, u"zOrder")) {
        PLObject* value = member->Dereference();
        // A member that holds no number counts as 0, and z is set again in case the failed read
        // changed it.
        if (!value || !value->GetNumber(z))
            z = 0;
        ctx->ReleaseObject(member);
    }
    out.zOrder = static_cast<float>(z);
    out.rgbColorParam = static_cast<u32>(object->GetMemberInteger(ctx, u"rgbColorParam", 0));
    if (PLObject* member = object->FindMember(ctx, u"pAffine")) {
        // A null pointer, the value a new record starts with, is skipped here, so the drawing gets
        // no matrix from the record.
        if (PLObject* matrix = ObjectArgument(&member, 1, 0)) {
            PLAffineClass::ReadAffine(&storage.affine, ctx, matrix);
            out.pAffine = &storage.affine;
        }
        ctx->ReleaseObject(member);
    }
    const i64 vertexCount = object->GetMemberInteger(ctx, u"countVertex", 0);
    // A negative count becomes a huge one, -1 giving 4294967295. The outline would then need
    // 34359738360 bytes, and a shorter pointer is refused below.
    out.countVertex = static_cast<u32>(vertexCount);
    if (PLObject* member = object->FindMember(ctx, u"pVertices")) {
        // Only a pointer that really holds every pair is copied; one that
        // holds fewer gives no outline at all.
        const float* pairs =
            out.countVertex ? PairsArgument(member->Dereference(), out.countVertex) : nullptr;
        if (pairs) {
            // Two floats for each vertex, so 3 vertices copy 6 floats. The copy is made before the
            // member is released, so the outline no longer depends on the script's memory.
            storage.vertices.assign(pairs, pairs + 2 * static_cast<size_t>(out.countVertex));
            out.pVertices = storage.vertices.data();
        }
        ctx->ReleaseObject(member);
    }
}

// Builds the record that new PaintParam objects start from. The member names must stay the same as
// those ReadPaintParam looks up, since a name that is not found there is treated as absent and
// raises no error.
void PLPaintContextClass::PaintParamClass::DeclareMembers(PLContext* ctx) {
    auto* record = new PLGenericObject(this, kTypeGenericObject);
    NBX_IGNORE_STATUS(record->DefineIntegerMember(ctx, u"nFlags", 0, 0), "a new record takes it");
    // DefineMember returns a reference this code does not need, so it is released at once; the
    // same goes for the two pointer members below.
    ctx->ReleaseObject(record->DefineMember(ctx, u"ptPaint", ctx->NewPointerToObject(u"Point")));
    NBX_IGNORE_STATUS(record->DefineIntegerMember(ctx, u"nTransparency", 0, 0),
                      "a new record takes it");
    NBX_IGNORE_STATUS(record->DefineNumberMember(ctx, u"zOrder", 0, 0.0), "a new record takes it");
    NBX_IGNORE_STATUS(record->DefineIntegerMember(ctx, u"rgbColorParam", 0, 0),
                      "a new record takes it");
    ctx->ReleaseObject(
        record->DefineMember(ctx, u"pAffine", ctx->NewPointer(nullptr, ctx->FindClass(u"Affine"))));
    // Starts as a null float pointer with a vertex count of 0, so a fresh record describes no
    // outline.
    ctx->ReleaseObject(record->DefineMember(
        ctx, u"pVertices", ctx->NewTypedArrayPointer(nullptr, kElementFloat32, 0, -1)));
    NBX_IGNORE_STATUS(record->DefineIntegerMember(ctx, u"countVertex", 0, 0),
                      "a new record takes it");
    // The record becomes the template only after all its members are defined.
    SetInstanceTemplate(ctx, record);
}

void PLPaintContextClass::DeclareMembers(PLContext* ctx) {
    // The template has no painter attached; PaintInit supplies one for the instance being
    // constructed.
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    // The signatures of drawImage and drawMesh below refer to this nested class as
    // PaintContext.PaintParam.
    DefineNestedClass<PaintParamClass>(ctx, this, u"PaintParam");
    for (const PaintConstant& constant : kPaintConstants)
        NBX_IGNORE_STATUS(DefineIntegerMember(ctx, constant.name, constant.value, 0x400),
                          "a class object takes its constants");
    SSystem::SParserErrorTracer tracer;
    // Shared by the draw and fill forms, which take the same parameters; the arc text below serves
    // its two methods in the same way.
    const char16_t* const ellipse =
        u"double xCenter, double yCenter, double rWidth, double rHeight, "
        u"int argb, double z = 0.0, int flags = 0";
    const char16_t* const arc =
        u"double xCenter, double yCenter, double rWidth, double rHeight, double radFirst, "
        u"double radEnd, int argb, double z = 0.0, int flags = 0";
    // The parameter order is the contract with the natives, which read by position: drawArc
    // declares 9 and PaintArc reads 0 to 8. The last column must match the meaning its native
    // gives the data word; exchanging the 0 and 1 of fillRectangle and drawThinLine, for example,
    // would make each perform the other's drawing.
    const PLMethodEntry methods[] = {
        {u"<init>", 0, 0, PaintInit, nullptr, u""},
        {u"getTargetImage", 0, kConstMethod, PaintGetTarget, u"Image", u"", 0},
        {u"getTargetZBuffer", 0, kConstMethod, PaintGetTarget, u"Image", u"", 1},
        {u"getViewPort", 1, kConstMethod, PaintGetViewPort, u"boolean", u"Rect rctView"},
        {u"attachTargetImage", 3, 0, PaintAttachTarget, u"boolean",
         u"Image pImage, Image pZBuffer, Rect pView = null"},
        {u"detachTargetImage", 0, 0, PaintStepNative, u"boolean", u"", kDetach},
        {u"addTransformation", 2, 0, PaintTransform, u"boolean", u"Affine af, int nTransparency",
         0},
        {u"setTransformation", 2, 0, PaintTransform, u"boolean", u"Affine af, int nTransparency",
         1},
        {u"currentAffine", 1, kConstMethod, PaintCurrentAffine, u"boolean", u"Affine af"},
        {u"currentTransparency", 0, kConstMethod, PaintCurrentTransparency, u"int", u""},
        {u"pushTransformation", 0, 0, PaintStepNative, u"boolean", u"", kPush},
        {u"popTransformation", 0, 0, PaintStepNative, u"boolean", u"", kPop},
        {u"resetTransformation", 0, 0, PaintStepNative, u"boolean", u"", kReset},
        {u"setPaintFlags", 1, 0, PaintSetFlags, nullptr, u"long nFlags"},
        {u"getPaintFlags", 0, 0, PaintGetFlags, u"long", u""},
        {u"fillClearTarget", 2, 0, PaintFillClear, u"boolean",
         u"int argb = 0xFF000000, long flags = 0"},
        {u"drawThinLine", 7, 0, PaintFourInts, u"boolean",
         u"int x0, int y0, int x1, int y1, int argb, double z = 0.0, int flags = 0", 1},
        {u"drawThinLines", 5, 0, PaintPoints, u"boolean",
         u"Vector2D pLines, int nLines, int argb, double z = 0.0, int flags = 0", 0},
        {u"drawEllipse", 7, 0, PaintEllipse, u"boolean", ellipse, 0},
        {u"drawArc", 9, 0, PaintArc, u"boolean", arc, 0},
        {u"drawBezier", 5, 0, PaintPoints, u"boolean",
         u"Vector2D pPoints, int nPoints, int argb, double z = 0.0, int flags = 0", 1},
        {u"fillRectangle", 7, 0, PaintFourInts, u"boolean",
         u"int x, int y, int width, int height, int argb, double z = 0.0, int flags = 0", 0},
        {u"fillPolygon", 5, 0, PaintPoints, u"boolean",
         u"Vector2D vertices, int count, int argb, double z = 0.0, int flags = 0", 2},
        {u"fillEllipse", 7, 0, PaintEllipse, u"boolean", ellipse, 1},
        {u"fillArc", 9, 0, PaintArc, u"boolean", arc, 1},
        {u"drawImage", 3, 0, PaintDrawImage, u"boolean",
         u"PaintContext.PaintParam ppPaint, Image pSrcImage, Rect pSrcClip = null"},
        {u"drawMesh", 7, 0, PaintDrawMesh, u"boolean",
         u"Vector2D pDstMesh, Vector2D pSrcMesh, int widthMesh, int heightMesh, "
         u"PaintContext.PaintParam ppPaint, Image pSrcImage, Rect pSrcClip = null"},
        {u"flush", 0, 0, PaintStepNative, u"boolean", u"", kFlush},
        {u"finish", 0, 0, PaintStepNative, u"boolean", u"", kFinish},
    };
    DeclareMethods(ctx, &tracer, methods);
}

}  // namespace Pellion
