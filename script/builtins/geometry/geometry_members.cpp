// Size, Rect, Vector2D and Affine members by member name, and the vector and
// transform helpers. Arithmetic is in single precision where the records
// hold singles, so scripts see the same values as the engine's drawing.
#include "script/builtins/geometry/geometry_members.h"

#include <cmath>

#include "runtime/parse/parser_error.h"
#include "script/builtins/memory/element_type.h"
#include "script/builtins/memory/memory_arguments.h"
#include "script/builtins/memory/typed_pointer.h"
#include "script/builtins/native_arguments.h"
#include "script/class/class.h"
#include "script/core/context.h"

namespace Pellion::geometry {

namespace {

using ZerovaGL::ZGLAffine;

// The exception class named when an argument is null: transformVector and inverseOf raise it for a
// null object, mappingOf for a window it cannot use. transformVectors raises its error without a
// class name.
constexpr const char16_t* kNullPointerClass = u"NullPointerException";

// The member as a number; false when it is missing or gives none.
bool MemberNumber(PLContext* ctx, PLObject* object, PLName name, double& out) {
    // The number is read before the member is released, since the target is reached through that
    // member. Callers start `out` at their own default and use it when the result is true, so a
    // null object or a missing member leaves them with a known value.
    PLObject* member = object ? object->FindMember(ctx, name) : nullptr;
    PLObject* target = member ? member->Dereference() : nullptr;
    const bool read = target && target->GetNumber(out);
    ctx->ReleaseObject(member);
    return read;
}

// The member's double is rounded to single here, so 0.1 becomes about 0.100000001, the same value
// a 4-byte float cell would hold. This keeps vectors read by name equal to vectors read from a
// buffer.
float MemberSingle(PLContext* ctx, PLObject* object, PLName name) {
    double value = 0;
    return MemberNumber(ctx, object, name, value) ? static_cast<float>(value) : 0.0f;
}

// ---- Size and Rect ----

PLObject* IsEmpty(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    // h is read only when w is 0.
    const bool empty = self && self->GetMemberInteger(ctx, u"w", 0) == 0 &&
                       self->GetMemberInteger(ctx, u"h", 0) == 0;
    // A null `this` gives false. Both fields must be exactly 0: w 0 with h 5 is not empty, and
    // neither is a negative size.
    return ctx->NewBoolean(empty);
}

// A new object of the class with two integer members copied from `this`.
PLObject* NewPairFrom(PLContext* ctx, PLObject* self, PLName className, PLName first,
                      PLName second) {
    PLObject* pair = ctx->NewObjectOfClass(className);
    // With no `this` to copy from, the new object is returned with the values it was created with;
    // a failed creation is passed on as null.
    if (!pair || !self)
        return pair;
    // One name serves for reading and writing, so the source and the new class must both have it:
    // x and y for Rect and Point, w and h for Rect and Size.
    NBX_IGNORE_STATUS(pair->SetMemberInteger(ctx, first, self->GetMemberInteger(ctx, first, 0)),
                      "the new object has the member");
    NBX_IGNORE_STATUS(pair->SetMemberInteger(ctx, second, self->GetMemberInteger(ctx, second, 0)),
                      "the new object has the member");
    return pair;
}

// The result is a separate copy. Changing the returned Point does not move the rectangle;
// setPosition does that.
PLObject* RectGetPosition(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    return NewPairFrom(ctx, self, u"Point", u"x", u"y");
}

PLObject* RectGetSize(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    return NewPairFrom(ctx, self, u"Size", u"w", u"h");
}

// A missing argument is stored as 0, so setPosition and setSize replace both fields even when
// called with fewer values. An argument of 4294967297 keeps its low 32 bits and is stored as 1.
void SetPair(PLContext* ctx, PLObject* self, PLName first, PLName second, PLObject** args,
             u32 count) {
    if (!self)
        return;
    // Low 32 bits, as the record's int fields hold them.
    NBX_IGNORE_STATUS(
        self->SetMemberInteger(ctx, first, static_cast<i32>(NativeInteger(args, count, 0, 0))),
        "its own members take any integer");
    NBX_IGNORE_STATUS(
        self->SetMemberInteger(ctx, second, static_cast<i32>(NativeInteger(args, count, 1, 0))),
        "its own members take any integer");
}

PLObject* RectSetPosition(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                          u32 count) {
    SetPair(ctx, self, u"x", u"y", args, count);
    return nullptr;
}

PLObject* RectSetSize(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    SetPair(ctx, self, u"w", u"h", args, count);
    return nullptr;
}

// Clearing w and h is what makes isEmpty true afterwards; x and y are reset as well although
// isEmpty does not look at them.
PLObject* RectClear(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (self) {
        for (const char16_t* name : {u"x", u"y", u"w", u"h"})
            NBX_IGNORE_STATUS(self->SetMemberInteger(ctx, name, 0),
                              "its own members take any integer");
    }
    return nullptr;
}

// ---- Vector2D ----

PLObject* VectorEquals(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLObject* other = NativeArgument(args, count, 0);
    // A null argument gives a null result rather than false, so the result is not a boolean in
    // that case.
    if (!other)
        return nullptr;
    float a[2];
    float b[2];
    ReadVector2D(a, ctx, self);
    ReadVector2D(b, ctx, other);
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    // The tolerance is absolute and applies to each axis alone. Neighbouring singles just below 1
    // are about 6e-8 apart and compare equal, while from 1 upwards they are at least 1.19e-7
    // apart, so there the test amounts to exact equality. A NaN component makes the result false.
    return ctx->NewBoolean(std::fabs(dx) <= 1e-7f && std::fabs(dy) <= 1e-7f);
}

PLObject* VectorInnerProduct(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                             u32 count) {
    PLObject* other = NativeArgument(args, count, 0);
    if (!other)
        return nullptr;
    float a[2];
    float b[2];
    ReadVector2D(a, ctx, self);
    ReadVector2D(b, ctx, other);
    // The sum is rounded to single before it becomes a script number: (1, 2) and (3, 4) give 3 + 8
    // = 11.
    const float product = a[0] * b[0] + a[1] * b[1];
    return ctx->NewNumber(product);
}

// The squares are summed in single and the root alone is taken in double, then rounded back: (3,
// 4) gives 25 and then 5. A component above about 1.8e19 makes the sum infinite.
float Length(const float v[2]) {
    const float square = v[0] * v[0] + v[1] * v[1];
    return static_cast<float>(std::sqrt(static_cast<double>(square)));
}

PLObject* VectorAbsolute(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    float v[2];
    ReadVector2D(v, ctx, self);
    return ctx->NewNumber(Length(v));
}

PLObject* VectorNormalize(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    float v[2];
    ReadVector2D(v, ctx, self);
    const float length = Length(v);
    // A zero vector has no direction and stays as it is, which also avoids dividing by 0; a NaN
    // length fails the test too. For (3, 4) the inverse is 0.2 and `this` becomes about (0.6,
    // 0.8).
    if (length > 0) {
        const float inverse = 1.0f / length;
        const float unit[2] = {v[0] * inverse, v[1] * inverse};
        WriteVector2D(self, ctx, unit);
    }
    return nullptr;
}

// ---- Affine ----

PLObject* NewVector(PLContext* ctx, float x, float y) {
    // Goes through WriteVector2D, so the pair lands wherever ReadVector2D will later look for it.
    // A failed creation is returned as null to the script call.
    PLObject* vector = ctx->NewObjectOfClass(u"Vector2D");
    if (vector) {
        const float v[2] = {x, y};
        WriteVector2D(vector, ctx, v);
    }
    return vector;
}

PLObject* AffineTransformVector(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                u32 count) {
    PLObject* source = NativeArgument(args, count, 0);
    if (!source) {
        ctx->RaiseError(u"Affine.transformVector 引数が null です", kNullPointerClass);
        return nullptr;
    }
    // A null `this` reads as the identity, so the result is then a plain copy of the argument.
    const ZGLAffine m = ReadAffine(ctx, self);
    float v[2];
    ReadVector2D(v, ctx, source);
    // The products and sums are taken in double and rounded to single once, in the call to
    // NewVector. With a11 = a22 = 2, a12 = a21 = 0 and a translation of (10, 20), the vector (3,
    // 4) gives (2 * 3 + 10, 2 * 4 + 20) = (16, 28).
    const double x = static_cast<double>(m.a12) * v[1] + static_cast<double>(m.a11) * v[0] + m.a13;
    const double y = static_cast<double>(m.a22) * v[1] + static_cast<double>(m.a21) * v[0] + m.a23;
    return NewVector(ctx, static_cast<float>(x), static_cast<float>(y));
}

// The first `bytes` of both pointer arguments' windows (they may share
// bytes); false when either is no pointer with that many.
bool TwoWindows(PLObject** args, u32 count, u64 bytes, u8*& destination, u8*& source) {
    // The destination is the first script argument and the source the second. The source is not
    // looked up once the destination has failed, so neither output may be used after a false
    // result.
    return PointerBytes(NativeArgument(args, count, 0), bytes, destination) &&
           PointerBytes(NativeArgument(args, count, 1), bytes, source);
}

// The pair at `bytes` as two singles (the bytes need not be aligned).
void LoadPair(const u8* bytes, float pair[2]) {
    pair[0] = static_cast<float>(ReadRealCell(bytes, kElementFloat32));
    pair[1] = static_cast<float>(ReadRealCell(bytes + 4, kElementFloat32));
}

PLObject* AffineTransformVectors(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                 u32 count) {
    // The transform is read first: nothing may run between finding the
    // windows' bytes and writing them.
    const ZGLAffine m = ReadAffine(ctx, self);
    // The count is taken before the windows are looked up, for the same reason as the transform. A
    // missing count is 0.
    const i64 pairs = NativeInteger(args, count, 2, 0);
    u8* destination = nullptr;
    u8* source = nullptr;
    // A window holds at most 2^32 - 1 bytes, so a larger count fails before
    // its byte count could overflow.
    if (pairs < 0 || pairs > i64{0xFFFFFFFF} ||
        !TwoWindows(args, count, static_cast<u64>(pairs) * 8, destination, source)) {
        // Reached for a negative or too large count and for a window that is too short: 3 pairs
        // need 24 bytes in both windows. Nothing has been written at this point, so a failed call
        // leaves the destination untouched.
        ctx->RaiseError(u"Affine.transformVectors 引数が不正です");
        return nullptr;
    }
    // Pair by pair in order, as the transform walks them, so windows that
    // overlap see the same results; each pair passes through aligned
    // singles.
    for (i64 i = 0; i < pairs; ++i) {
        // Each pair is copied out before its result is stored, so source and destination may be
        // the same window. If the destination starts one pair after the source, pair 1 reads the
        // result of pair 0.
        float in[2];
        float out[2];
        LoadPair(source + 8 * i, in);
        m.TransformVectors(out, in, 1);
        WriteRealCell(destination + 8 * i, kElementFloat32, out[0]);
        WriteRealCell(destination + 8 * i + 4, kElementFloat32, out[1]);
    }
    return nullptr;
}

PLObject* AffineInverseOf(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                          u32 count) {
    PLObject* source = NativeArgument(args, count, 0);
    if (!source) {
        ctx->RaiseError(u"Affine.inverseOf 引数が null です", kNullPointerClass);
        return nullptr;
    }
    // The argument is read in full before `this` is written, so both may be the same object. The
    // former contents of `this` play no part.
    const ZGLAffine m = ReadAffine(ctx, source);
    const float det = m.a11 * m.a22 - m.a12 * m.a21;
    // A singular matrix keeps det itself (0 for an exact one), which makes
    // the linear part and the translation zero.
    const float e = det > 1e-8f || det < -1e-8f ? 1.0f / det : det;
    ZGLAffine inverse;
    // The linear part swaps the diagonal, negates the other two elements and scales all four by e.
    // For a scale of 2 by 4, det is 8 and e is 0.125, so a11 = 4 * 0.125 = 0.5 and a22 = 2 * 0.125
    // = 0.25.
    inverse.a11 = m.a22 * e;
    inverse.a21 = -(m.a21 * e);
    inverse.a12 = -(m.a12 * e);
    inverse.a22 = m.a11 * e;
    inverse.a13 = -(m.a13 * inverse.a22 + m.a23 * inverse.a12);
    inverse.a23 = -(m.a13 * inverse.a21 + m.a23 * inverse.a11);
    WriteAffine(self, ctx, inverse);
    return nullptr;
}

PLObject* AffineMappingOf(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                          u32 count) {
    u8* destination = nullptr;
    u8* source = nullptr;
    // Each window holds three points of 8 bytes, hence 24. The destination is an input as well:
    // its points are where the source points should land, and the result goes into `this`.
    if (!TwoWindows(args, count, 24, destination, source)) {
        ctx->RaiseError(u"Affine.mappingOf 引数が不正です", kNullPointerClass);
        return nullptr;
    }
    float s0[2], s1[2], s2[2], d0[2], d1[2], d2[2];
    LoadPair(source, s0);
    LoadPair(source + 8, s1);
    LoadPair(source + 16, s2);
    LoadPair(destination, d0);
    LoadPair(destination + 8, d1);
    LoadPair(destination + 16, d2);
    // The determinant of the two edges leaving s0, which is twice the signed area of the source
    // triangle. Points (0, 0), (1, 0), (0, 1) give 1. Points (0, 0), (1, 1), (2, 2) give 0, and
    // then the linear part is zero and the translation is d0.
    float h = (s2[1] - s0[1]) * (s1[0] - s0[0]) - (s2[0] - s0[0]) * (s1[1] - s0[1]);
    // Collinear source points keep h itself.
    if (std::fabs(h) > 1e-8f)
        h = 1.0f / h;
    ZGLAffine m;
    // The linear part carries the source edges s1 - s0 and s2 - s0 onto the matching destination
    // edges. Mapping (0, 0), (1, 0), (0, 1) to (10, 20), (12, 20), (10, 23) gives a11 = 2, a22 = 3
    // and zeros for a21 and a12.
    m.a11 = ((d1[0] - d0[0]) * (s2[1] - s0[1]) - (d2[0] - d0[0]) * (s1[1] - s0[1])) * h;
    m.a21 = ((d1[1] - d0[1]) * (s2[1] - s0[1]) - (d2[1] - d0[1]) * (s1[1] - s0[1])) * h;
    m.a12 = -((d1[0] - d0[0]) * (s2[0] - s0[0]) - (d2[0] - d0[0]) * (s1[0] - s0[0])) * h;
    m.a22 = -((d1[1] - d0[1]) * (s2[0] - s0[0]) - (d2[1] - d0[1]) * (s1[0] - s0[0])) * h;
    // The translation is whatever still separates the transformed s0 from d0, so the four linear
    // elements must be final first. In the example above s0 is the origin and the translation is
    // simply (10, 20).
    m.a13 = d0[0] - (m.a12 * s0[1] + m.a11 * s0[0]);
    m.a23 = d0[1] - (m.a22 * s0[1] + m.a21 * s0[0]);
    WriteAffine(self, ctx, m);
    return nullptr;
}

PLObject* AffineGetPosition(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    const ZGLAffine m = ReadAffine(ctx, self);
    return NewVector(ctx, m.a13, m.a23);
}

PLObject* AffineSetPosition(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    // All six elements are read, two replaced and all six written back, which keeps the linear
    // part. An element of `this` that gave no number is written back with its identity value.
    ZGLAffine m = ReadAffine(ctx, self);
    m.a13 = static_cast<float>(NativeNumber(args, count, 0, 0.0));
    m.a23 = static_cast<float>(NativeNumber(args, count, 1, 0.0));
    WriteAffine(self, ctx, m);
    return nullptr;
}

// A scale counts too: true whenever the linear part is not the identity.
PLObject* AffineIsRotation(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    const ZGLAffine m = ReadAffine(ctx, self);
    // The translation is ignored. The tolerance hides tiny angles: a turn of 0.000005 radians has
    // a sine of 5e-6 and reads as no rotation, and so does a full turn.
    const bool turned = std::fabs(m.a22 - 1.0f) > 1e-5f || std::fabs(m.a11 - 1.0f) > 1e-5f ||
                        std::fabs(m.a21) > 1e-5f || std::fabs(m.a12) > 1e-5f;
    return ctx->NewBoolean(turned);
}

PLObject* AffineSetRotation(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    ZGLAffine m = ReadAffine(ctx, self);
    const double angle = NativeNumber(args, count, 0, 0.0);
    const float c = static_cast<float>(std::cos(angle));
    const float s = static_cast<float>(std::sin(angle));
    // The four linear elements are overwritten, so any earlier scale or skew is lost and the angle
    // does not add to a previous one; the translation stays. A quarter turn gives c near 0 and s =
    // 1, which takes (1, 0) to (0, 1).
    m.a11 = c;
    m.a21 = s;
    m.a12 = -s;
    m.a22 = c;
    WriteAffine(self, ctx, m);
    return nullptr;
}

}  // namespace

void ReadVector2D(float out[2], PLContext* ctx, PLObject* value) {
    if (AsTypedPointer(value)) {
        // A window shorter than the pair reads as (0, 0).
        u8* data = nullptr;
        // The pair is taken whole or not at all: a window with 4 bytes left gives (0, 0), not its
        // x with a zero y.
        const bool whole = PointerBytes(value, 8, data);
        out[0] = whole ? static_cast<float>(ReadRealCell(data, kElementFloat32)) : 0.0f;
        out[1] = whole ? static_cast<float>(ReadRealCell(data + 4, kElementFloat32)) : 0.0f;
        return;
    }
    out[0] = MemberSingle(ctx, value, u"x");
    out[1] = MemberSingle(ctx, value, u"y");
}

void WriteVector2D(PLObject* value, PLContext* ctx, const float vector[2]) {
    if (!value)
        return;
    // The same test as in ReadVector2D picks between the buffer and the named members, so a value
    // is written where it would be read.
    if (AsTypedPointer(value)) {
        // Nothing is written into a window shorter than the pair.
        u8* data = nullptr;
        if (PointerBytes(value, 8, data)) {
            WriteRealCell(data, kElementFloat32, vector[0]);
            WriteRealCell(data + 4, kElementFloat32, vector[1]);
        }
        return;
    }
    NBX_IGNORE_STATUS(value->SetMemberNumber(ctx, u"x", vector[0]),
                      "the new object has the member");
    NBX_IGNORE_STATUS(value->SetMemberNumber(ctx, u"y", vector[1]),
                      "the new object has the member");
}

ZGLAffine ReadAffine(PLContext* ctx, PLObject* value) {
    // Starting from the identity lets a partial object work: one with just a13 = 5 reads as a
    // shift by 5 along x, and a null value as the identity itself.
    ZGLAffine m = kIdentity;
    // The two arrays run in parallel, so an element and its name must keep the same index.
    // WriteAffine uses the same order.
    float* elements[6] = {&m.a11, &m.a21, &m.a12, &m.a22, &m.a13, &m.a23};
    const char16_t* names[6] = {u"a11", u"a21", u"a12", u"a22", u"a13", u"a23"};
    for (int i = 0; i < 6; ++i) {
        double number = 0;
        if (MemberNumber(ctx, value, names[i], number))
            *elements[i] = static_cast<float>(number);
    }
    return m;
}

void WriteAffine(PLObject* value, PLContext* ctx, const ZGLAffine& affine) {
    if (!value)
        return;
    const float elements[6] = {affine.a11, affine.a21, affine.a12,
                               affine.a22, affine.a13, affine.a23};
    const char16_t* names[6] = {u"a11", u"a21", u"a12", u"a22", u"a13", u"a23"};
    for (int i = 0; i < 6; ++i)
        NBX_IGNORE_STATUS(value->SetMemberNumber(ctx, names[i], elements[i]),
                          "the new object has the member");
}

void DeclareSizeMembers(PLClass* cls, PLContext* ctx) {
    SSystem::SParserErrorTracer tracer;
    const PLMethodEntry methods[] = {
        {u"isEmpty", 0, kConstMethod, IsEmpty, u"boolean", u""},
    };
    cls->DeclareMethods(ctx, &tracer, methods);
}

void DeclareRectMembers(PLClass* cls, PLContext* ctx) {
    SSystem::SParserErrorTracer tracer;
    // kConstMethod marks the methods that leave `this` unchanged. The entries without a return
    // type are those whose functions return null.
    const PLMethodEntry methods[] = {
        {u"getPosition", 0, kConstMethod, RectGetPosition, u"Point", u""},
        {u"getSize", 0, kConstMethod, RectGetSize, u"Size", u""},
        {u"setPosition", 2, 0, RectSetPosition, nullptr, u"int x, int y"},
        {u"setSize", 2, 0, RectSetSize, nullptr, u"int w, int h"},
        {u"isEmpty", 0, kConstMethod, IsEmpty, u"boolean", u""},
        {u"clear", 0, 0, RectClear, nullptr, u""},
    };
    cls->DeclareMethods(ctx, &tracer, methods);
}

void DeclareVector2DMembers(PLClass* cls, PLContext* ctx) {
    // Overloads are tried in order of declaration, so the inherited
    // equals(Object) would answer every call: the record's comparison
    // replaces it.
    cls->RemoveMethod(u"equals");
    SSystem::SParserErrorTracer tracer;
    const PLMethodEntry methods[] = {
        {u"equals", 1, kConstMethod, VectorEquals, u"boolean", u"Vector2D v"},
        {u"innerProduct", 1, kConstMethod, VectorInnerProduct, u"double", u"Vector2D v"},
        {u"absolute", 0, kConstMethod, VectorAbsolute, u"double", u""},
        {u"normalize", 0, 0, VectorNormalize, nullptr, u""},
    };
    // This must come after RemoveMethod, which goes by name and could otherwise take out the new
    // equals as well.
    cls->DeclareMethods(ctx, &tracer, methods);
}

void DeclareAffineMembers(PLClass* cls, PLContext* ctx) {
    SSystem::SParserErrorTracer tracer;
    // transformVectors counts as const because it writes to the window of vDst and not to `this`.
    // inverseOf and mappingOf store their result in `this`, so they are not.
    const PLMethodEntry methods[] = {
        {u"transformVector", 1, kConstMethod, AffineTransformVector, u"Vector2D", u"Vector2D v"},
        {u"transformVectors", 3, kConstMethod, AffineTransformVectors, nullptr,
         u"Vector2D vDst, Vector2D vSrc, int count"},
        {u"inverseOf", 1, 0, AffineInverseOf, nullptr, u"Affine af"},
        {u"mappingOf", 2, 0, AffineMappingOf, nullptr, u"Vector2D vDst, Vector2D vSrc"},
        {u"getPosition", 0, kConstMethod, AffineGetPosition, u"Vector2D", u""},
        {u"setPosition", 2, 0, AffineSetPosition, nullptr, u"double x, double y"},
        {u"isRotation", 0, kConstMethod, AffineIsRotation, u"boolean", u""},
        {u"setRotation", 1, 0, AffineSetRotation, nullptr, u"double rad"},
    };
    cls->DeclareMethods(ctx, &tracer, methods);
}

}  // namespace Pellion::geometry
