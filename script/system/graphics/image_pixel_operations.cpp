// The pixel operations of Image: each locks this image read/write, then
// the source read-only, hands the locked records to the pixel primitive and
// unlocks the source, then this image, on every path.
#include "graphics/codec/image_filters.h"
#include "pixel/pixel_convert.h"
#include "runtime/parse/parser_error.h"
#include "script/builtins/class_conventions.h"
#include "script/builtins/geometry/geometry_classes.h"
#include "script/builtins/memory/memory_arguments.h"
#include "script/builtins/memory/typed_pointer.h"
#include "script/builtins/native_arguments.h"
#include "script/core/context.h"
#include "script/system/graphics/image_arguments.h"
#include "script/system/graphics/image_classes.h"

namespace Pellion {

using ZerovaGL::ZGLImageObject;

namespace {

// The least length accepted for a tone table. Both ToneTableArgument and ImageMakeToneFilter test
// against it, so the two must go on agreeing on one size.
constexpr u32 kToneTableBytes = 256;

// The primitives of the (Image imgSrc, int x, int y, Rect rctSrc) methods,
// by the data word.
using TwoBufferOperation = NBXError (*)(ZGLImageBuffer*, ZGLImageBuffer*, int, int, const Rect*);
// The index is the data word given in DeclarePixelOperations: 0 copies, 1 blends, 2 half-blends, 3
// converts. TwoBufferNative uses that word as a subscript without a range test, so a new row here
// needs a method entry with the matching number, and reordering rows changes what the script
// methods do.
constexpr TwoBufferOperation kTwoBufferOperations[] = {
    zglCopyImageBuffer,
    zglBlendImageBuffer,
    zglHalfBlendImageBuffer,
    zglConvertImageBuffer,
};

// The shared steps of the methods with a source image: this image checked,
// the source unwrapped (none: false, nothing locked), this image locked
// read/write, then the source read-only; the operation reads the other
// arguments and runs; the locks end in the reverse order.
template <class Operation>
PLObject* WithSource(PLContext* ctx, PLObject* self, PLObject** args, u32 count,
                     Operation operation) {
    // A wrong `this` ends with nullptr, while an unusable source ends with the boolean false, so
    // the two failures stay apart for the caller.
    ZGLImageObject* image = PLImageClass::CastThis(ctx, self);
    if (!image)
        return nullptr;
    // The source is argument 0 for every method that comes through here, which is why the
    // operations passed in read their own arguments from index 1 on.
    ZGLImageObject* source = PLImageClass::GetImageObject(NativeArgument(args, count, 0));
    if (!source)
        return ctx->NewBoolean(false);
    // The guards are locals, so C++ destroys them in the reverse order of their declaration.
    // Swapping these two lines would swap both the order of locking and the order of unlocking.
    LockedImageBuffer target(image, ZGLImageObject::lockReadWrite);
    LockedImageBuffer from(source, ZGLImageObject::lockRead);
    // The operation runs and its status is turned into the script's answer before the guards go
    // out of scope, so the buffers are still locked while the pixels are being worked on.
    return StatusAnswer(ctx, operation(target.Get(), from.Get()));
}

// Serves four script methods. For example, halfBlendImage is declared with data 2, so the call
// ends in zglHalfBlendImageBuffer.
PLObject* TwoBufferNative(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                          u32 count) {
    // Capturing by reference is sound because WithSource calls the operation before it returns and
    // does not keep it.
    return WithSource(ctx, self, args, count, [&](ZGLImageBuffer* target, ZGLImageBuffer* from) {
        ::Rect rect;
        // The clip pointer may refer to the local rect, so rect has to stay in scope until the
        // primitive has returned.
        const ::Rect* clip = PLRectClass::ReadRect(&rect, NativeArgument(args, count, 3));
        // An absent x or y counts as 0, the same default as the declared parameter list gives.
        const int y = static_cast<int>(NativeInteger(args, count, 2, 0));
        const int x = static_cast<int>(NativeInteger(args, count, 1, 0));
        return kTwoBufferOperations[data](target, from, x, y, clip);
    });
}

// There is no source image here, so this method does not go through WithSource and takes just the
// one lock.
PLObject* ImageFillImage(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                         u32 count) {
    ZGLImageObject* image = PLImageClass::CastThis(ctx, self);
    if (!image)
        return nullptr;
    LockedImageBuffer target(image, ZGLImageObject::lockReadWrite);
    ::Rect rect;
    const ::Rect* clip = PLRectClass::ReadRect(&rect, NativeArgument(args, count, 1));
    // The cast keeps the low 32 bits, so a script value of -1 becomes the colour 0xFFFFFFFF. The
    // colour needs a named variable because the primitive takes its address.
    const u32 argb = static_cast<u32>(NativeInteger(args, count, 0, 0));
    return StatusAnswer(ctx, zglFillImageBuffer(target.Get(), &argb, clip));
}

PLObject* ImageMultiplyRGBAlpha(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLImageObject* image = PLImageClass::CastThis(ctx, self);
    if (!image)
        return nullptr;
    LockedImageBuffer target(image, ZGLImageObject::lockReadWrite);
    // Changes the locked image in place; with no rectangle to pass, the script cannot limit the
    // area.
    return StatusAnswer(ctx, zglMultiplyImageRGBAlpha(target.Get()));
}

PLObject* ImageBlendWithAlphaChannel(PLContext* ctx, std::uintptr_t, PLObject* self,
                                     PLObject** args, u32 count) {
    return WithSource(ctx, self, args, count, [&](ZGLImageBuffer* target, ZGLImageBuffer* alpha) {
        ::Rect rect;
        const ::Rect* clip = PLRectClass::ReadRect(&rect, NativeArgument(args, count, 5));
        // The fallback is 0 for all four integers. The 0x100 for fxCoefficient stands only in the
        // declared parameter list, so a call that got here without argument 1 would use 0 as its
        // coefficient.
        const auto arg = [&](u32 index) {
            return static_cast<int>(NativeInteger(args, count, index, 0));
        };
        const int y = arg(4);
        const int x = arg(3);
        const int intercept = arg(2);
        const int coefficient = arg(1);
        // The arguments were read from the last to the first but are passed in the script's order,
        // with the clip at the end.
        return zglBlendWithAlphaChannel(target, alpha, coefficient, intercept, x, y, clip);
    });
}

// A tone table argument: null when absent or null. A pointer that holds
// fewer than 256 bytes refuses the whole call (`refused`), so that no
// table is read past its end.
const u8* ToneTableArgument(PLObject** args, u32 count, u32 index, bool& refused) {
    PLObject* value = NativeArgument(args, count, index);
    // Leaving a channel's table out is allowed: null goes on to the filter and `refused` stays as
    // it was.
    if (!value || IsNullPointerValue(value))
        return nullptr;
    u8* bytes = nullptr;
    // A null address counts as a refusal even when the length test passes. The flag is set here
    // and never cleared, so one flag can collect the result of several calls.
    if (!PointerBytes(value, kToneTableBytes, bytes) || !bytes)
        refused = true;
    return bytes;
}

PLObject* ImageFilterToneTable(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                               u32 count) {
    ZGLImageObject* image = PLImageClass::CastThis(ctx, self);
    if (!image)
        return nullptr;
    bool refused = false;
    const u8* red = ToneTableArgument(args, count, 0, refused);
    const u8* green = ToneTableArgument(args, count, 1, refused);
    const u8* blue = ToneTableArgument(args, count, 2, refused);
    const u8* alpha = ToneTableArgument(args, count, 3, refused);
    // Tested before the lock is taken, so a refused call leaves the image alone. With a red table
    // of 256 bytes and a green one of 100, the answer is false and red is not applied either.
    if (refused)
        return ctx->NewBoolean(false);
    LockedImageBuffer target(image, ZGLImageObject::lockReadWrite);
    ::Rect rect;
    const ::Rect* clip = PLRectClass::ReadRect(&rect, NativeArgument(args, count, 4));
    // The script passes the rectangle after the tables, as argument 4, but the primitive takes the
    // clip before them.
    return StatusAnswer(ctx, zglApplyToneImageFilter(target.Get(), clip, red, green, blue, alpha));
}

// A static method: it uses no image and fills the caller's table in place. It returns nullptr on
// every path, as the entry declares no return type; what tells a null table apart is the
// exception.
PLObject* ImageMakeToneFilter(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args,
                              u32 count) {
    PLObject* value = NativeArgument(args, count, 0);
    u8* table = nullptr;
    u32 available = 0;
    // A missing argument and one that is not a typed pointer both leave table null and end in the
    // same error below. GetData also fills in `available`, which the length test needs.
    if (PLTypedArrayPointer* pointer = value ? AsTypedPointer(value) : nullptr)
        table = pointer->GetData(available);
    if (!table) {
        // An exception that is already pending is kept, so the script sees the first cause and not
        // this more general message.
        if (!ctx->HasPendingException())
            ctx->RaiseError(u"Image.makeToneFilter 引数が null です", u"NullPointerException");
        return nullptr;
    }
    // A table shorter than 256 bytes is left untouched.
    if (available < kToneTableBytes)
        return nullptr;
    const int value1 = static_cast<int>(NativeInteger(args, count, 1, 0));
    // An nType that matches none of the four cases falls to the default and builds a brightness
    // table, so no type is rejected.
    switch (NativeInteger(args, count, 2, 0)) {
        case toneMultiple:
            zglMakeMultipleToneTable(table, value1);
            break;
        case toneAdditional:
            zglMakeAdditionalToneTable(table, value1);
            break;
        case toneOffsetMultiple:
            zglMakeOffsetMultipleToneTable(table, value1);
            break;
        case toneGamma:
            zglMakeGammaToneTable(table, value1);
            break;
        default:
            zglMakeBrightnessToneTable(table, value1);
            break;
    }
    return nullptr;
}

PLObject* ImageEnlargeHalf(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                           u32 count) {
    // The lambda captures nothing because the two buffers are all the primitive needs.
    return WithSource(ctx, self, args, count, [](ZGLImageBuffer* target, ZGLImageBuffer* from) {
        return zglEnlargeHalfImageBuffer(target, from);
    });
}

PLObject* ImageOrthogonalRotate(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                u32 count) {
    return WithSource(ctx, self, args, count, [&](ZGLImageBuffer* target, ZGLImageBuffer* from) {
        // The angle is passed on as read, with 0 when absent; which angles are accepted is up to
        // the primitive, whose status becomes the answer.
        return zglOrthogonalRotateImageBuffer(target, from,
                                              static_cast<int>(NativeInteger(args, count, 1, 0)));
    });
}

}  // namespace

void PLImageClass::DeclarePixelOperations(PLContext* ctx) {
    SSystem::SParserErrorTracer tracer;
    // One parameter list for the four methods served by TwoBufferNative; its order must match the
    // indices 0 to 3 read there.
    const char16_t* const sourceAt = u"Image imgSrc, int x = 0, int y = 0, Rect rctSrc = null";
    // The number after each name is the count of declared parameters, such as 6 for
    // blendWithAlphaChannel, and has to change together with the parameter text. The last number,
    // where given, is the data word handed to the native function.
    const PLMethodEntry methods[] = {
        {u"fillImage", 2, 0, ImageFillImage, u"boolean", u"int argb, Rect rect = null"},
        {u"copyImage", 4, 0, TwoBufferNative, u"boolean", sourceAt, 0},
        {u"blendImage", 4, 0, TwoBufferNative, u"boolean", sourceAt, 1},
        {u"halfBlendImage", 4, 0, TwoBufferNative, u"boolean", sourceAt, 2},
        {u"convertImage", 4, 0, TwoBufferNative, u"boolean", sourceAt, 3},
        {u"multiplyImageRGBAlpha", 0, 0, ImageMultiplyRGBAlpha, u"boolean", u""},
        {u"blendWithAlphaChannel", 6, 0, ImageBlendWithAlphaChannel, u"boolean",
         u"Image imgAlpha, int fxCoefficient = 0x100, int fxIntercept = 0, int x = 0, int y = 0, "
         u"Rect rctSrc = null"},
        {u"filterToneTable", 5, 0, ImageFilterToneTable, u"boolean",
         u"Uint8Pointer pRedTone, Uint8Pointer pGreenTone, Uint8Pointer pBlueTone, "
         u"Uint8Pointer pAlphaTone, Rect rect = null"},
    };
    DeclareMethods(ctx, &tracer, methods);
    const PLMethodEntry statics[] = {
        {u"makeToneFilter", 3, 0, ImageMakeToneFilter, nullptr,
         u"Uint8Pointer pTone, int nValue, int nType"},
    };
    // Declared as static because the native function ignores `this`.
    DeclareStaticMethods(ctx, &tracer, statics);
    const PLMethodEntry rest[] = {
        {u"enlargeHalfImage", 1, 0, ImageEnlargeHalf, u"boolean", u"Image imgSrc"},
        {u"orthogonalRotate", 2, 0, ImageOrthogonalRotate, u"boolean",
         u"Image imgSrc, int degAngle"},
    };
    DeclareMethods(ctx, &tracer, rest);
}

}  // namespace Pellion
