// Point, Size, Rect, Vector2D and Affine: their fields, Affine's identity
// image, the constructors that store their arguments straight into a new
// element, and ReadRect.
#include "script/builtins/geometry/geometry_classes.h"

#include <initializer_list>

#include "runtime/parse/parser_error.h"
#include "script/builtins/geometry/geometry_members.h"
#include "script/builtins/memory/array_buffer.h"
#include "script/builtins/memory/element_type.h"
#include "script/builtins/memory/memory_arguments.h"
#include "script/builtins/memory/structured_pointer.h"
#include "script/builtins/native_arguments.h"
#include "script/core/context.h"

PL_IMPLEMENT_CLASS(PLPointClass, PLStructuredPointerClass);
PL_IMPLEMENT_CLASS(PLSizeClass, PLStructuredPointerClass);
PL_IMPLEMENT_CLASS(PLRectClass, PLStructuredPointerClass);
PL_IMPLEMENT_CLASS(PLVector2DClass, PLStructuredPointerClass);
PL_IMPLEMENT_CLASS(PLAffineClass, PLStructuredPointerClass);

namespace Pellion {

namespace geometry {

// A constructor: `this` gets a new one-element buffer, and the arguments go
// straight into its fields in order (absent or unreadable ones as 0).
void ConstructStructure(PLContext* ctx, PLObject* self, PLObject** args, u32 count,
                        const char16_t* message, u32 fields, bool reals) {
    // The cast accepts any structured pointer, not just the class whose constructor is running,
    // which is why the structure and its size are checked further down.
    auto* pointer =
        self ? static_cast<PLStructuredPointer*>(self->DynamicCast(&PLStructuredPointer::classInfo))
             : nullptr;
    if (!pointer) {
        ctx->RaiseError(message);
        return;
    }
    PLStructuredPointerClass* structure = pointer->GetStructure();
    if (!structure) {
        ctx->RaiseError(u"構造体情報がありません");
        return;
    }
    // The element comes from the structure of `this`, so its size and initial bytes follow that
    // class and not the `fields` argument.
    PLArrayBuffer* buffer = structure->CreateBuffer(ctx, 1);
    if (!buffer)
        return;
    // `this` is pointed at the new buffer before any field is written, so it has an element even
    // if the loop below writes nothing.
    pointer->Point(ctx, buffer, 0, -1);
    // A structure smaller than the record (a foreign `this`) is not written.
    u8* data = buffer->Window(0, u64{fields} * 4);
    // A null window ends the loop at once. Otherwise field i lies at byte 4 * i, so the third
    // field of a Rect is at byte 8. Real arguments are narrowed to single precision.
    for (u32 i = 0; data && i < fields; ++i) {
        if (reals)
            WriteRealCell(data + 4 * i, kElementFloat32,
                          static_cast<float>(NativeNumber(args, count, i, 0.0)));
        else
            WriteIntegerCell(data + 4 * i, kElementInt32, NativeInteger(args, count, i, 0));
    }
}

}  // namespace geometry

namespace {

// Adds the fields, each 4 bytes after the last, unless a former
// declaration already did (the layout is dropped only with the class).
void AddFields(PLStructuredPointerClass* cls, PLContext* ctx, u32 fieldClass,
               std::initializer_list<const char16_t*> names) {
    if (cls->GetFieldCount() != 0)
        return;
    // The order of the names is the memory layout. The constructors and ReadRect address fields by
    // position, so reordering a list would silently swap values.
    for (const char16_t* name : names)
        cls->AddField(ctx, name, ctx->GetCachedClass(fieldClass), 0, 0, nullptr);
}

// The field count passed here has to agree with the number of names given to AddFields in the
// class's DeclareMembers. The same holds for the constructors below.
PLObject* PointInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    geometry::ConstructStructure(ctx, self, args, count,
                                 u"Point 構築関数の this が Structure ではありません", 2, false);
    return nullptr;
}

PLObject* SizeInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    geometry::ConstructStructure(ctx, self, args, count,
                                 u"Size 構築関数の this が Structure ではありません", 2, false);
    return nullptr;
}

PLObject* RectInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    geometry::ConstructStructure(ctx, self, args, count,
                                 u"Rect 構築関数の this が Structure ではありません", 4, false);
    return nullptr;
}

// The only constructor here that passes true for `reals`, matching the kCacheFloat fields of its
// class. With false the cells would receive integer bit patterns that later read as meaningless
// floats.
PLObject* Vector2DInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    geometry::ConstructStructure(ctx, self, args, count,
                                 u"Vector2D 構築関数の this が Structure ではありません", 2, true);
    return nullptr;
}

}  // namespace

// The declarations below share this order: inherited members, then the field layout, then the
// constructor that fills it.
void PLPointClass::DeclareMembers(PLContext* ctx) {
    PLStructuredPointerClass::DeclareMembers(ctx);
    AddFields(this, ctx, kCacheInt, {u"x", u"y"});
    SSystem::SParserErrorTracer tracer;
    const PLMethodEntry methods[] = {
        {u"<init>", 2, 0, PointInit, nullptr, u"int x, int y"},
    };
    DeclareMethods(ctx, &tracer, methods);
}

void PLSizeClass::DeclareMembers(PLContext* ctx) {
    PLStructuredPointerClass::DeclareMembers(ctx);
    // Arguments are stored by position, so the constructor's first one lands in w and its second
    // in h.
    AddFields(this, ctx, kCacheInt, {u"w", u"h"});
    SSystem::SParserErrorTracer tracer;
    const PLMethodEntry methods[] = {
        {u"<init>", 2, 0, SizeInit, nullptr, u"int x, int y"},
    };
    DeclareMethods(ctx, &tracer, methods);
    geometry::DeclareSizeMembers(this, ctx);
}

void PLRectClass::DeclareMembers(PLContext* ctx) {
    PLStructuredPointerClass::DeclareMembers(ctx);
    // Four 4-byte fields make the 16 bytes that ReadRect asks for.
    AddFields(this, ctx, kCacheInt, {u"x", u"y", u"w", u"h"});
    SSystem::SParserErrorTracer tracer;
    const PLMethodEntry methods[] = {
        {u"<init>", 4, 0, RectInit, nullptr, u"int x, int y, int w, int h"},
    };
    DeclareMethods(ctx, &tracer, methods);
    geometry::DeclareRectMembers(this, ctx);
}

::Rect* PLRectClass::ReadRect(::Rect* out, PLObject* value) {
    // Accepts any structured pointer with 16 readable bytes, not only a Rect. On a null answer
    // `out` is untouched, so the caller has to test the result before using it.
    u8* data = nullptr;
    if (!AsStructuredPointer(value) || !PointerBytes(value, 16, data))
        return nullptr;
    out->x = static_cast<i32>(ReadIntegerCell(data, kElementInt32));
    out->y = static_cast<i32>(ReadIntegerCell(data + 4, kElementInt32));
    out->w = static_cast<i32>(ReadIntegerCell(data + 8, kElementInt32));
    out->h = static_cast<i32>(ReadIntegerCell(data + 12, kElementInt32));
    return out;
}

void PLVector2DClass::DeclareMembers(PLContext* ctx) {
    PLStructuredPointerClass::DeclareMembers(ctx);
    // Float cells, although the constructor takes doubles: a script value such as 0.1 reads back
    // as its nearest single-precision number.
    AddFields(this, ctx, kCacheFloat, {u"x", u"y"});
    SSystem::SParserErrorTracer tracer;
    const PLMethodEntry methods[] = {
        {u"<init>", 2, 0, Vector2DInit, nullptr, u"double x, double y"},
    };
    DeclareMethods(ctx, &tracer, methods);
    geometry::DeclareVector2DMembers(this, ctx);
}

// The answer is `out` in every case, so it says nothing about whether `value` could be read.
float* PLVector2DClass::ReadVector2D(float out[2], PLContext* ctx, PLObject* value) {
    geometry::ReadVector2D(out, ctx, value);
    return out;
}

void PLVector2DClass::WriteVector2D(PLObject* value, PLContext* ctx, const float vector[2]) {
    geometry::WriteVector2D(value, ctx, vector);
}

void PLAffineClass::DeclareMembers(PLContext* ctx) {
    PLStructuredPointerClass::DeclareMembers(ctx);
    // A second declaration skips the fields and the image together, because both last as long as
    // the class.
    if (GetFieldCount() == 0) {
        // The order is column by column: a11 and a21, then a12 and a22, then the translation a13
        // and a23.
        AddFields(this, ctx, kCacheFloat, {u"a11", u"a21", u"a12", u"a22", u"a13", u"a23"});
        // Every new element starts as the identity.
        if (GrowImage(ctx, sizeof(ZerovaGL::ZGLAffine))) {
            // Reached only when the image could be grown, since the loop writes 24 bytes straight
            // into it.
            const ZerovaGL::ZGLAffine& m = geometry::kIdentity;
            // Must list the elements in the same order as the field names above. The identity is
            // stored as 1, 0, 0, 1, 0, 0.
            const float elements[6] = {m.a11, m.a21, m.a12, m.a22, m.a13, m.a23};
            for (u32 i = 0; i < 6; ++i)
                WriteRealCell(image_.data() + 4 * i, kElementFloat32, elements[i]);
        }
    }
    // No constructor is declared in this method itself; the remaining members come from this call,
    // which runs on every declaration.
    geometry::DeclareAffineMembers(this, ctx);
}

ZerovaGL::ZGLAffine* PLAffineClass::ReadAffine(ZerovaGL::ZGLAffine* out, PLContext* ctx,
                                               PLObject* value) {
    *out = geometry::ReadAffine(ctx, value);
    // As with ReadVector2D, the returned pointer is `out` itself and not a sign of success.
    return out;
}

void PLAffineClass::WriteAffine(PLObject* value, PLContext* ctx,
                                const ZerovaGL::ZGLAffine& affine) {
    geometry::WriteAffine(value, ctx, affine);
}

}  // namespace Pellion
