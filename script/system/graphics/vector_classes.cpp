// Vector3D, Vector3D4 and Color3D: structures whose bytes the engine reads
// as they are, with the vector arithmetic and the colour transformation.
#include <cmath>
#include <cstring>

#include "render3d/color3d.h"
#include "runtime/parse/parser_error.h"
#include "script/builtins/geometry/geometry_classes.h"
#include "script/builtins/memory/memory_arguments.h"
#include "script/builtins/memory/structured_pointer.h"
#include "script/builtins/native_arguments.h"
#include "script/core/context.h"
#include "script/system/graphics/model_classes.h"

// Implements the natives and member tables of three script structures whose fields are raw bytes
// in memory. A native first gets the bytes of `this`, then those of its argument, and returns null
// once either step has raised. Values are copied into local structs, computed there and written
// back, or put into a new instance. Most methods that change `this` return it with an extra
// reference so that calls can be chained. The field order declared at the end must match the local
// structs, because bytes are copied between them without conversion.
PL_IMPLEMENT_CLASS(PLVector3DClass, PLStructuredPointerClass);
PL_IMPLEMENT_CLASS(PLVector3D4Class, PLStructuredPointerClass);
PL_IMPLEMENT_CLASS(PLColor3DClass, PLStructuredPointerClass);

namespace Pellion {

namespace {

// What a structure class's natives need to know of it.
struct StructureKind {
    const char16_t* name;  // the class, for new instances
    // Serves both as the least number of bytes a pointer must hold and as the number copied, so it
    // has to equal the sum of the declared fields: three floats give 12, four give 16, two 32-bit
    // integers give 8.
    u32 size;
    const char16_t* notStructure;  // "this が ... ではありません"
    const char16_t* invalid;       // "... の this ポインタが有効ではありません"
};

constexpr StructureKind kVector3D = {u"Vector3D", 12, u"this が Vector3D ではありません",
                                     u"Vector3D の this ポインタが有効ではありません"};
constexpr StructureKind kVector3D4 = {u"Vector3D4", 16, u"this が Vector3D4 ではありません",
                                      u"Vector3D4 の this ポインタが有効ではありません"};
constexpr StructureKind kColor3D = {u"Color3D", 8, u"this が Color3D ではありません",
                                    u"Color3D の this ポインタが有効ではありません"};

// Keeps the first exception: if an earlier call has already raised one, its message is not
// replaced by this more general one.
void Raise(PLContext* ctx, const char16_t* message) {
    if (!ctx->HasPendingException())
        ctx->RaiseError(message);
}

// The bytes of `this`, or null after raising.
u8* ThisBytes(PLContext* ctx, PLObject* self, const StructureKind& kind) {
    // A null `this` and an object that is no structured pointer share one message, while a
    // structure without enough bytes gets the other one below.
    PLObject* value = self ? self->Dereference() : nullptr;
    if (!value || !AsStructuredPointer(value)) {
        Raise(ctx, kind.notStructure);
        return nullptr;
    }
    u8* data = nullptr;
    if (!PointerBytes(value, kind.size, data) || !data) {
        Raise(ctx, kind.invalid);
        return nullptr;
    }
    return data;
}

// The bytes of a structure or typed pointer argument holding at least
// `size` bytes, or null after raising `message`.
u8* ArgumentBytes(PLContext* ctx, PLObject** args, u32 count, u32 size, const char16_t* message) {
    // Only the first argument is looked at, and only its byte count is tested, not its class.
    // Where 12 bytes are asked for, a 16-byte Vector3D4 passes and its first three floats are
    // used.
    PLObject* value = NativeArgument(args, count, 0);
    u8* data = nullptr;
    if (!value || !PointerBytes(value, size, data) || !data) {
        Raise(ctx, message);
        return nullptr;
    }
    return data;
}

// `this` as the method's result (one reference more).
PLObject* Self(PLObject* self) {
    // Callers reach this only after ThisBytes has succeeded, so neither `self` nor the
    // dereferenced value is null here.
    PLObject* value = self->Dereference();
    value->AddRef();
    return value;
}

// A new instance of the structure holding the bytes, or null.
PLObject* NewInstance(PLContext* ctx, const StructureKind& kind, const void* bytes) {
    // Creates one element by class name, then overwrites its bytes. `bytes` must hold at least
    // kind.size bytes; a null instance is handed on to the caller with nothing copied.
    PLObject* instance = ctx->NewStructure(kind.name, 1);
    u8* data = nullptr;
    if (instance && PointerBytes(instance, kind.size, data) && data)
        std::memcpy(data, bytes, kind.size);
    return instance;
}

// Mirrors the x, y, z fields of the script structure, 12 bytes in the same order. Adding or
// reordering a member here would break Load, Store and the copy in VectorExteriorProduct.
struct Vec3 {
    float x, y, z;
};

// Copies instead of casting the pointer, because a script pointer may start at any byte and a
// float read needs alignment.
Vec3 Load(const u8* bytes) {
    Vec3 v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

// Writes 12 bytes and no more, so the w of a Vector3D4 that follows them is left as it was.
void Store(u8* bytes, const Vec3& v) {
    std::memcpy(bytes, &v, sizeof v);
}

// Computed in single precision; (3, 0, 4) gives the root of 9 + 16, which is 5.
float Length(const Vec3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// ---- Vector3D ----

PLObject* Vector3DInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    geometry::ConstructStructure(ctx, self, args, count,
                                 u"Vector3D 構築関数の this が Structure ではありません", 3, true);
    return nullptr;
}

PLObject* Vector3D4Init(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                        u32 count) {
    geometry::ConstructStructure(ctx, self, args, count,
                                 u"Vector3D4 構築関数の this が Structure ではありません", 4, true);
    return nullptr;
}

// clone of Vector3D (data 0) and Vector3D4 (1).
PLObject* VectorClone(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**, u32) {
    // The data word selects the kind, and with it the size demanded of `this` and the class of the
    // new instance.
    const StructureKind& kind = data == 0 ? kVector3D : kVector3D4;
    const u8* bytes = ThisBytes(ctx, self, kind);
    return bytes ? NewInstance(ctx, kind, bytes) : nullptr;
}

// copy of Vector3D (data 0) and Vector3D4 (1).
PLObject* VectorCopy(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                     u32 count) {
    const StructureKind& kind = data == 0 ? kVector3D : kVector3D4;
    u8* bytes = ThisBytes(ctx, self, kind);
    if (!bytes)
        return nullptr;
    const u8* source = ArgumentBytes(
        ctx, args, count, kind.size,
        data == 0 ? u"Vector3D.copy 関数の引数が不正です" : u"Vector3D4.copy 関数の引数が不正です");
    if (!source)
        return nullptr;
    // memmove rather than memcpy, because the source may overlap `this`: a vector can be copied
    // onto itself, or both can point into one buffer.
    std::memmove(bytes, source, kind.size);
    return Self(self);
}

// add (data 0) and sub (1).
PLObject* VectorAddSub(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                       u32 count) {
    // Uses the 12-byte kind even when called on a Vector3D4, which inherits this method; its w
    // takes no part in the sum.
    u8* bytes = ThisBytes(ctx, self, kVector3D);
    if (!bytes)
        return nullptr;
    const u8* other = ArgumentBytes(
        ctx, args, count, 12,
        data == 0 ? u"Vector3D.add 関数の引数が不正です" : u"Vector3D.sub 関数の引数が不正です");
    if (!other)
        return nullptr;
    // Both operands are loaded before anything is stored, so v.add(v) doubles v and v.sub(v) gives
    // zeros for finite values.
    Vec3 a = Load(bytes);
    const Vec3 b = Load(other);
    // One formula serves both methods: with sign -1, (1, 2, 3) and (1, 1, 1) give (0, 1, 2).
    const float sign = data == 0 ? 1.0f : -1.0f;
    a = {a.x + sign * b.x, a.y + sign * b.y, a.z + sign * b.z};
    Store(bytes, a);
    return Self(self);
}

// mul (data 0) and div (1) by a number.
PLObject* VectorScale(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                      u32 count) {
    u8* bytes = ThisBytes(ctx, self, kVector3D);
    if (!bytes)
        return nullptr;
    // The number is narrowed to float before use, and a missing one counts as 0. Division by 0
    // raises no exception; the components become infinite or NaN.
    const float factor = static_cast<float>(NativeNumber(args, count, 0, 0.0));
    Vec3 v = Load(bytes);
    if (data == 0)
        v = {v.x * factor, v.y * factor, v.z * factor};
    else
        v = {v.x / factor, v.y / factor, v.z / factor};
    Store(bytes, v);
    return Self(self);
}

PLObject* VectorAbsolute(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    const u8* bytes = ThisBytes(ctx, self, kVector3D);
    // The length is worked out in float first and only then turned into a script number.
    return bytes ? ctx->NewNumber(Length(Load(bytes))) : nullptr;
}

PLObject* VectorNormalize(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    u8* bytes = ThisBytes(ctx, self, kVector3D);
    if (!bytes)
        return nullptr;
    Vec3 v = Load(bytes);
    const float length = Length(v);
    // A zero vector is left unchanged, which avoids dividing 0 by 0. The test is also false for a
    // NaN length. Otherwise (3, 0, 4) becomes (0.6, 0, 0.8).
    if (length > 0)
        Store(bytes, {v.x / length, v.y / length, v.z / length});
    // Unlike add or mul, this gives no result even on success, which is why its table entry has no
    // return type and it cannot be chained.
    return nullptr;
}

PLObject* VectorInnerProduct(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                             u32 count) {
    const u8* bytes = ThisBytes(ctx, self, kVector3D);
    if (!bytes)
        return nullptr;
    const u8* other =
        ArgumentBytes(ctx, args, count, 12, u"Vector3D.innerProduct 関数の引数が不正です");
    if (!other)
        return nullptr;
    const Vec3 a = Load(bytes);
    const Vec3 b = Load(other);
    // The sum is formed in float: (1, 2, 3) with (4, 5, 6) gives 4 + 10 + 18 = 32.
    return ctx->NewNumber(a.x * b.x + a.y * b.y + a.z * b.z);
}

PLObject* VectorExteriorProduct(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                u32 count) {
    const u8* bytes = ThisBytes(ctx, self, kVector3D);
    if (!bytes)
        return nullptr;
    const u8* other =
        ArgumentBytes(ctx, args, count, 12, u"Vector3D.exteriorProduct 関数の引数が不正です");
    if (!other)
        return nullptr;
    const Vec3 a = Load(bytes);
    const Vec3 b = Load(other);
    // `this` is the left operand, and swapping the two flips every sign. With (1, 0, 0) and (0, 1,
    // 0) only the last term is non-zero, giving (0, 0, 1).
    const Vec3 product = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    // The result is a separate Vector3D even when `this` is a Vector3D4, and neither operand is
    // changed.
    return NewInstance(ctx, kVector3D, &product);
}

// ---- Color3D ----

ZerovaGL::S3DColor LoadColor(const u8* bytes) {
    // Relies on S3DColor having the same layout as the script fields: the multiplier first, then
    // the addend, each 32 bits.
    ZerovaGL::S3DColor colour;
    std::memcpy(&colour, bytes, sizeof colour);
    return colour;
}

// Writes sizeof colour bytes, while callers have only asked for 8, so the struct must not grow
// without the sizes here growing too.
void StoreColor(u8* bytes, const ZerovaGL::S3DColor& colour) {
    std::memcpy(bytes, &colour, sizeof colour);
}

// The two arguments, each ANDed with 0xFFFFFF.
ZerovaGL::S3DColor ColorArguments(PLObject** args, u32 count) {
    // The mask drops the top byte, so 0xFF102030 is stored as 0x102030. A missing argument counts
    // as 0.
    return {static_cast<u32>(NativeInteger(args, count, 0, 0)) & 0xFFFFFF,
            static_cast<u32>(NativeInteger(args, count, 1, 0)) & 0xFFFFFF};
}

PLObject* Color3DInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    // The shared constructor gets no arguments, so that the two values can be stored below through
    // ColorArguments and pass its mask.
    geometry::ConstructStructure(ctx, self, nullptr, 0,
                                 u"Color3D 構築関数の this が Structure ではありません", 2, false);
    u8* bytes = nullptr;
    // ConstructStructure reports failure only through the pending exception, so that is tested
    // before the bytes are touched.
    if (!ctx->HasPendingException() && self && PointerBytes(self->Dereference(), 8, bytes) && bytes)
        StoreColor(bytes, ColorArguments(args, count));
    return nullptr;
}

PLObject* Color3DSet(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    u8* bytes = ThisBytes(ctx, self, kColor3D);
    if (!bytes)
        return nullptr;
    StoreColor(bytes, ColorArguments(args, count));
    return Self(self);
}

PLObject* Color3DCopy(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    u8* bytes = ThisBytes(ctx, self, kColor3D);
    if (!bytes)
        return nullptr;
    const u8* source = ArgumentBytes(ctx, args, count, 8, u"Color3D.copy 関数の引数が不正です");
    if (!source)
        return nullptr;
    // Takes the 8 bytes as they are, without the mask that set applies, so top bytes present in
    // the source are kept.
    std::memmove(bytes, source, 8);
    return Self(self);
}

// blend (Color3D): the composition, first the argument's transformation,
// then this one's.
PLObject* Color3DBlendColor(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    const u8* bytes = ThisBytes(ctx, self, kColor3D);
    if (!bytes)
        return nullptr;
    const u8* other = ArgumentBytes(ctx, args, count, 8, u"Color3D.blend 関数の引数が不正です");
    if (!other)
        return nullptr;
    // The order of the operands counts: the receiver of Composed is applied last, and exchanging
    // the two would reverse the composition.
    const ZerovaGL::S3DColor composed = LoadColor(bytes).Composed(LoadColor(other));
    return NewInstance(ctx, kColor3D, &composed);
}

// blend (int): this transformation applied to the colour.
PLObject* Color3DBlendInteger(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                              u32 count) {
    const u8* bytes = ThisBytes(ctx, self, kColor3D);
    if (!bytes)
        return nullptr;
    // The colour goes to Apply with all 32 bits, unlike the constructor's arguments, which lose
    // their top byte.
    const u32 colour = static_cast<u32>(NativeInteger(args, count, 0, 0));
    return ctx->NewInteger(LoadColor(bytes).Apply(colour), 7);
}

// Adds the fields once (a former declaration keeps its layout).
void AddFloatFields(PLStructuredPointerClass* cls, PLContext* ctx,
                    std::initializer_list<const char16_t*> names) {
    // Fields are added in list order and that order fixes their offsets, so the list must follow
    // the local struct that reads the bytes.
    for (const char16_t* name : names)
        if (!cls->FindField(name))
            cls->AddField(ctx, name, ctx->GetCachedClass(kCacheFloat), 0, 0, nullptr);
}

}  // namespace

void PLVector3DClass::DeclareMembers(PLContext* ctx) {
    PLStructuredPointerClass::DeclareMembers(ctx);
    AddFloatFields(this, ctx, {u"x", u"y", u"z"});
    SSystem::SParserErrorTracer tracer;
    // The last column is the data word handed to the native. It is what makes add and sub, or mul
    // and div, differ although they share a function.
    const PLMethodEntry methods[] = {
        {u"<init>", 3, 0, Vector3DInit, nullptr, u"double x, double y, double z"},
        {u"clone", 0, kConstMethod, VectorClone, u"Vector3D", u"", 0},
        {u"copy", 1, 0, VectorCopy, u"Vector3D", u"Vector3D v", 0},
        {u"add", 1, 0, VectorAddSub, u"Vector3D", u"Vector3D v", 0},
        {u"sub", 1, 0, VectorAddSub, u"Vector3D", u"Vector3D v", 1},
        {u"mul", 1, 0, VectorScale, u"Vector3D", u"double v", 0},
        {u"div", 1, 0, VectorScale, u"Vector3D", u"double v", 1},
        {u"absolute", 0, kConstMethod, VectorAbsolute, u"double", u""},
        {u"normalize", 0, 0, VectorNormalize, nullptr, u""},
        {u"innerProduct", 1, kConstMethod, VectorInnerProduct, u"double", u"Vector3D v"},
        {u"exteriorProduct", 1, kConstMethod, VectorExteriorProduct, u"Vector3D", u"Vector3D v"},
    };
    DeclareMethods(ctx, &tracer, methods);
}

void PLVector3D4Class::Initialize(PLContext* ctx) {
    if (IsInitialized())
        return;
    // The superclass must be set before the members are declared: w has to follow the inherited x,
    // y, z, and the inherited clone and copy must be there to be removed. Vector3D therefore has
    // to be registered first.
    if (!GetSuperClass())
        SetSuperStructure(ctx, ctx->FindClass(u"Vector3D"));
    DeclareMembers(ctx);
    SetInitialized();
}

void PLVector3D4Class::DeclareMembers(PLContext* ctx) {
    PLStructuredPointerClass::DeclareMembers(ctx);
    // Follows the three inherited floats at byte 12, which brings the total to the 16 bytes given
    // in kVector3D4.
    AddFloatFields(this, ctx, {u"w"});
    // Its own clone and copy replace the inherited ones: a copy from a
    // 12-byte Vector3D is refused.
    RemoveMethod(u"clone");
    RemoveMethod(u"copy");
    SSystem::SParserErrorTracer tracer;
    // Data word 1 makes the shared clone and copy natives use 16 bytes. Arithmetic such as add is
    // not declared again, so the inherited versions work on the first 12 bytes.
    const PLMethodEntry methods[] = {
        {u"<init>", 4, 0, Vector3D4Init, nullptr, u"double x, double y, double z, double w"},
        {u"clone", 0, kConstMethod, VectorClone, u"Vector3D4", u"", 1},
        {u"copy", 1, 0, VectorCopy, u"Vector3D4", u"Vector3D4 v", 1},
    };
    DeclareMethods(ctx, &tracer, methods);
}

void PLColor3DClass::DeclareMembers(PLContext* ctx) {
    PLStructuredPointerClass::DeclareMembers(ctx);
    // One test guards both fields, as they are added together. rgbMul has to come first to match
    // S3DColor, and it starts as white, while rgbAdd has no initial value given.
    if (!FindField(u"rgbMul")) {
        PLObject* white = ctx->NewInteger(0xFFFFFF, 7);
        AddField(ctx, u"rgbMul", ctx->GetCachedClass(kCacheInt), 0, 0, white);
        ctx->ReleaseObject(white);
        AddField(ctx, u"rgbAdd", ctx->GetCachedClass(kCacheInt), 0, 0, nullptr);
    }
    SSystem::SParserErrorTracer tracer;
    // The two blend entries have the same name and parameter count; the type in the signature
    // text, Color3D or int, is what tells them apart.
    const PLMethodEntry methods[] = {
        {u"<init>", 2, 0, Color3DInit, nullptr, u"int rgbMul, int rgbAdd"},
        {u"set", 2, 0, Color3DSet, u"Color3D", u"int rgbMul, int rgbAdd"},
        {u"copy", 1, 0, Color3DCopy, u"Color3D", u"Color3D color"},
        {u"blend", 1, kConstMethod, Color3DBlendColor, u"Color3D", u"Color3D color"},
        {u"blend", 1, kConstMethod, Color3DBlendInteger, u"int", u"int color"},
    };
    DeclareMethods(ctx, &tracer, methods);
}

}  // namespace Pellion
