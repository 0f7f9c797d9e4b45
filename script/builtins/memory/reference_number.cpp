// PLReferenceNumber: reads, writes and arithmetic of one buffer cell.
#include "script/builtins/memory/reference_number.h"

#include <limits>

#include "script/class/class.h"
#include "script/core/context.h"

// Lets a script use one cell of a buffer as if it were a number. The object keeps a buffer
// reference, an offset and an element type, and looks the cell's address up again for each
// operation instead of storing it. Plain queries report an unreachable cell by returning false,
// while operations that take a context go through Access, which can raise. Arithmetic reads the
// cell and returns a new value; Step and Assign write into the buffer and return this object with
// an added reference.
PL_IMPLEMENT_CLASS(PLReferenceNumber, PLObject);

namespace Pellion {

namespace {

constexpr const char16_t* kOutsideMessage = u"ポインタが領域を超えています";

// Callers compute in u64, where overflow wraps by definition, and come back to i64 here. Signed
// overflow would be undefined.
i64 Wrap(u64 value) {
    return static_cast<i64>(value);
}

}  // namespace

PLReferenceNumber::~PLReferenceNumber() {
    PLObject::Release(owner_);
}

// Takes over the caller's reference to owner and adds none itself, so a caller that wants to keep
// the buffer must add one first. A null owner leaves the cell unbound.
void PLReferenceNumber::Bind(PLContext* ctx, PLArrayBuffer* owner, u64 offset, u32 elementType) {
    PLArrayBuffer* old = owner_;
    owner_ = owner;
    offset_ = offset;
    // Types above float64, structures among them, fall back to uint8, so later reads and writes
    // have a numeric type to work with.
    elementType_ = elementType <= kElementFloat64 ? elementType : kElementUint8;
    // The old buffer is released only after the fields name the new one, so nothing that happens
    // during the release can find the old buffer through this object.
    if (ctx)
        ctx->ReleaseObject(old);
    else
        PLObject::Release(old);
}

// Finds the cell for an operation that may raise. Null has two meanings: an unbound cell gives
// null silently, while a bound one whose cell lies outside its buffer also raises, provided there
// is a context. Callers that need an error for the unbound case must raise it themselves, as
// Assign does.
u8* PLReferenceNumber::Access(PLContext* ctx) const {
    if (!owner_)
        return nullptr;
    u8* cell = Cell();
    if (!cell && ctx)
        ctx->RaiseError(kOutsideMessage, u"IndexOutOfBoundsException");
    return cell;
}

// The built-in name is tested before the class chain, so it matches even when no class is
// attached. The result is this object without an added reference.
PLObject* PLReferenceNumber::IsInstanceOfName(PLName name) {
    if (name == PLName(u"ReferenceNumber"))
        return this;
    PLClass* cls = GetOwnClass();
    return cls && cls->IsKindOfClassName(name) ? this : nullptr;
}

bool PLReferenceNumber::GetInteger(i64& out) {
    const u8* cell = Cell();
    if (!cell)
        return false;
    out = ReadIntegerCell(cell, elementType_);
    return true;
}

bool PLReferenceNumber::GetNumber(double& out) {
    const u8* cell = Cell();
    if (!cell)
        return false;
    out = ReadRealCell(cell, elementType_);
    return true;
}

bool PLReferenceNumber::IsTrue() {
    const u8* cell = Cell();
    if (!cell)
        return false;
    // Real cells are tested as reals, because rounding first could turn 0.25 into a false 0. NaN
    // counts as true, since it differs from 0.
    return IsRealElement(elementType_) ? ReadRealCell(cell, elementType_) != 0.0
                                       : ReadIntegerCell(cell, elementType_) != 0;
}

bool PLReferenceNumber::ToString(SSystem::SString& out) {
    const u8* cell = Cell();
    if (!cell)
        return false;
    if (IsRealElement(elementType_))
        return out.SetReal(ReadRealCell(cell, elementType_), 0);
    return out.SetInteger(ReadIntegerCell(cell, elementType_), 0, 10);
}

bool PLReferenceNumber::Equals(PLObject* other) {
    PLObject* target = other ? other->Dereference() : nullptr;
    // Null equals an unbound cell only; a bound cell holding 0 is not equal to null.
    if (!target)
        return owner_ == nullptr;
    // The kinds must match here: an integer cell holding 1 equals the integer 1 but not the real
    // 1.0. IsEqual goes through Binary instead, which compares such a mixed pair as doubles.
    if (target->IsInteger()) {
        i64 mine = 0;
        i64 theirs = 0;
        return IsIntegerElement(elementType_) && GetInteger(mine) && target->GetInteger(theirs) &&
               mine == theirs;
    }
    double mine = 0;
    double theirs = 0;
    return IsRealElement(elementType_) && GetNumber(mine) && target->GetNumber(theirs) &&
           mine == theirs;
}

void PLReferenceNumber::Dump(SSystem::SFileInterface* stream, int, const SSystem::SString&) {
    SSystem::SString text;
    if (ToString(text))
        WriteDumpText(stream, text);
}

void PLReferenceNumber::Reset(PLContext* ctx) {
    // The element type survives the reset; only the buffer and the offset are dropped.
    Bind(ctx, nullptr, 0, elementType_);
    PLObject::Reset(ctx);
}

PLObject* PLReferenceNumber::Clone(PLContext* ctx) {
    if (!owner_)
        return nullptr;
    // The copy needs its own reference to the buffer. It refers to the same cell, so a write
    // through either one shows in both; Instantiate is the way to a detached value.
    owner_->AddRef();
    return ctx->NewReferenceNumber(owner_, offset_, elementType_);
}

PLObject* PLReferenceNumber::Instantiate(PLContext* ctx) {
    const u8* cell = Access(ctx);
    if (!cell)
        return nullptr;
    if (IsRealElement(elementType_))
        return ctx->NewNumber(ReadRealCell(cell, elementType_));
    return ctx->NewInteger(ReadIntegerCell(cell, elementType_), 7);
}

PLObject* PLReferenceNumber::Negate(PLContext* ctx) {
    const u8* cell = Access(ctx);
    if (!cell)
        return nullptr;
    if (IsRealElement(elementType_))
        return ctx->NewNumber(-ReadRealCell(cell, elementType_));
    // The cell is widened before it is negated, so a uint8 5 gives -5 and not 251. The lowest
    // int64 wraps back to itself.
    return ctx->NewInteger(Wrap(0 - static_cast<u64>(ReadIntegerCell(cell, elementType_))), 7);
}

PLObject* PLReferenceNumber::BitNot(PLContext* ctx) {
    const u8* cell = Access(ctx);
    if (!cell)
        return nullptr;
    // The complement covers all 64 bits: a uint8 cell holding 15 gives -16, not 240. A real cell
    // is rounded to an integer first.
    return ctx->NewInteger(~ReadIntegerCell(cell, elementType_), 7);
}

PLObject* PLReferenceNumber::Step(PLContext* ctx, i64 delta) {
    u8* cell = Access(ctx);
    if (!cell)
        return nullptr;
    const i64 value = ReadIntegerCell(cell, elementType_);
    // The sum is cut to the cell's width on writing: a uint8 255 stepped by 1 stores 0.
    WriteIntegerCell(cell, elementType_, Wrap(static_cast<u64>(value) + static_cast<u64>(delta)));
    AddRef();
    return this;
}

// Does the work of the binary operators in three stages: text joining, then 64-bit integer
// arithmetic, then doubles. The cell must be reachable in all of them. An operand that cannot be
// converted gives null with no error raised here.
PLObject* PLReferenceNumber::Binary(PLContext* ctx, PLObject* other, Operation operation) {
    const u8* cell = Access(ctx);
    if (!cell)
        return nullptr;
    using Op = Operation;
    // A cell joins a text as its value does (the value's text first).
    if (operation == Op::kAdd && other && other->IsString()) {
        SSystem::SString left, right;
        if (!ToString(left) || !other->ToString(right) || !left.Append(right))
            return nullptr;
        return ctx->NewString(left);
    }
    const bool integerOnly = operation == Op::kModulo || operation == Op::kShiftLeft ||
                             operation == Op::kShiftRight || operation == Op::kShiftRightUnsigned ||
                             operation == Op::kAnd || operation == Op::kOr || operation == Op::kXor;
    // Bit operations, shifts and modulo force integers even on a real cell, which is rounded.
    // Other operators stay integer only if both sides are: an int32 cell holding 7 divided by the
    // integer 2 gives 3, but divided by 2.0 it gives 3.5.
    const bool integerPair =
        integerOnly || (IsIntegerElement(elementType_) && other && other->IsInteger());
    if (integerPair) {
        // The cell is read before the operand is asked for its value, so the address is not used
        // after that call.
        const i64 a = ReadIntegerCell(cell, elementType_);
        i64 b = 0;
        if (!other || !other->GetInteger(b))
            return nullptr;
        const u64 ua = static_cast<u64>(a);
        const u64 ub = static_cast<u64>(b);
        // Only the low six bits count, which keeps the shift in the range C++ defines: 65 shifts
        // by 1, and -1 shifts by 63.
        const u32 shift = static_cast<u32>(b) & 63;
        switch (operation) {
            case Op::kMultiply:
                return ctx->NewInteger(Wrap(ua * ub), 7);
            case Op::kAdd:
                return ctx->NewInteger(Wrap(ua + ub), 7);
            case Op::kSubtract:
                return ctx->NewInteger(Wrap(ua - ub), 7);
            case Op::kDivide:
            case Op::kModulo:
                if (b == 0) {
                    // The first pending exception is kept, as everywhere.
                    ctx->RaiseError(u"零除算エラー");
                    return nullptr;
                }
                if (b == -1)  // the one quotient that overflows wraps
                    return ctx->NewInteger(operation == Op::kDivide ? Wrap(0 - ua) : 0, 7);
                return ctx->NewInteger(operation == Op::kDivide ? a / b : a % b, 7);
            case Op::kShiftLeft:
                return ctx->NewInteger(Wrap(ua << shift), 7);
            case Op::kShiftRight:
                return ctx->NewInteger(a >> shift, 7);
            case Op::kShiftRightUnsigned:
                // The shift works on the value widened to 64 bits, not on the cell's width: an
                // int8 cell holding -1, shifted by 1, gives 9223372036854775807.
                return ctx->NewInteger(Wrap(ua >> shift), 7);
            case Op::kAnd:
                return ctx->NewInteger(a & b, 7);
            case Op::kOr:
                return ctx->NewInteger(a | b, 7);
            case Op::kXor:
                return ctx->NewInteger(a ^ b, 7);
            case Op::kEqual:
                return ctx->NewBoolean(a == b);
            case Op::kNotEqual:
                return ctx->NewBoolean(a != b);
            case Op::kGreaterOrEqual:
                return ctx->NewBoolean(a >= b);
            case Op::kGreater:
                return ctx->NewBoolean(a > b);
            case Op::kLessOrEqual:
                return ctx->NewBoolean(a <= b);
            case Op::kLess:
                return ctx->NewBoolean(a < b);
        }
        return nullptr;
    }
    const double a = ReadRealCell(cell, elementType_);
    double b = 0;
    if (!other || !other->GetNumber(b))
        return nullptr;
    switch (operation) {
        case Op::kMultiply:
            return ctx->NewNumber(a * b);
        case Op::kAdd:
            return ctx->NewNumber(a + b);
        case Op::kSubtract:
            return ctx->NewNumber(a - b);
        case Op::kDivide:
            // There is no zero test here, unlike in the integer branch; a zero divisor follows
            // floating-point rules and gives an infinity or NaN.
            return ctx->NewNumber(a / b);
        case Op::kEqual:
            return ctx->NewBoolean(a == b);
        case Op::kNotEqual:
            return ctx->NewBoolean(!(a == b));
        case Op::kGreaterOrEqual:
            return ctx->NewBoolean(a >= b);
        case Op::kGreater:
            return ctx->NewBoolean(a > b);
        case Op::kLessOrEqual:
            return ctx->NewBoolean(a <= b);
        case Op::kLess:
            return ctx->NewBoolean(a < b);
        default:
            return nullptr;
    }
}

// The operators from here on only choose the operation; conversion, errors and null results are
// decided in Binary.
PLObject* PLReferenceNumber::Multiply(PLContext* ctx, PLObject* other) {
    return Binary(ctx, other, Operation::kMultiply);
}
PLObject* PLReferenceNumber::Divide(PLContext* ctx, PLObject* other) {
    return Binary(ctx, other, Operation::kDivide);
}
PLObject* PLReferenceNumber::Modulo(PLContext* ctx, PLObject* other) {
    return Binary(ctx, other, Operation::kModulo);
}
PLObject* PLReferenceNumber::Add(PLContext* ctx, PLObject* other) {
    return Binary(ctx, other, Operation::kAdd);
}
PLObject* PLReferenceNumber::Subtract(PLContext* ctx, PLObject* other) {
    return Binary(ctx, other, Operation::kSubtract);
}
PLObject* PLReferenceNumber::ShiftLeft(PLContext* ctx, PLObject* other) {
    return Binary(ctx, other, Operation::kShiftLeft);
}
PLObject* PLReferenceNumber::ShiftRight(PLContext* ctx, PLObject* other) {
    return Binary(ctx, other, Operation::kShiftRight);
}
PLObject* PLReferenceNumber::ShiftRightUnsigned(PLContext* ctx, PLObject* other) {
    return Binary(ctx, other, Operation::kShiftRightUnsigned);
}
PLObject* PLReferenceNumber::BitAnd(PLContext* ctx, PLObject* other) {
    return Binary(ctx, other, Operation::kAnd);
}
PLObject* PLReferenceNumber::BitOr(PLContext* ctx, PLObject* other) {
    return Binary(ctx, other, Operation::kOr);
}
PLObject* PLReferenceNumber::BitXor(PLContext* ctx, PLObject* other) {
    return Binary(ctx, other, Operation::kXor);
}
// The comparisons return a script boolean, or null when the operand has no number, so null must
// not be taken for false.
PLObject* PLReferenceNumber::IsEqual(PLContext* ctx, PLObject* other) {
    return Binary(ctx, other, Operation::kEqual);
}
PLObject* PLReferenceNumber::IsNotEqual(PLContext* ctx, PLObject* other) {
    return Binary(ctx, other, Operation::kNotEqual);
}
PLObject* PLReferenceNumber::IsGreaterOrEqual(PLContext* ctx, PLObject* other) {
    return Binary(ctx, other, Operation::kGreaterOrEqual);
}
PLObject* PLReferenceNumber::IsGreater(PLContext* ctx, PLObject* other) {
    return Binary(ctx, other, Operation::kGreater);
}
PLObject* PLReferenceNumber::IsLessOrEqual(PLContext* ctx, PLObject* other) {
    return Binary(ctx, other, Operation::kLessOrEqual);
}
PLObject* PLReferenceNumber::IsLess(PLContext* ctx, PLObject* other) {
    return Binary(ctx, other, Operation::kLess);
}

// Writes through to the buffer instead of rebinding the cell, so other pointers and cells over the
// same bytes see the new value. The value must convert to the cell's kind, real or integer, before
// anything is written; on failure the buffer is left unchanged.
PLObject* PLReferenceNumber::Assign(PLContext* ctx, PLObject* value) {
    if (!owner_) {
        ctx->RaiseError(u"ヌルポインタへの代入です", u"NullPointerException");
        return nullptr;
    }
    // The value is read before the cell is found: reading it may run code.
    bool converted = false;
    i64 integer = 0;
    double real = 0;
    if (IsRealElement(elementType_))
        converted = value && value->GetNumber(real);
    else
        converted = value && value->GetInteger(integer);
    if (!converted) {
        ctx->RaiseError(u"バッファへ書き込めないオブジェクトです");
        return nullptr;
    }
    // The lookup comes last because the conversion above may have resized or dropped the view,
    // which would leave an earlier address stale.
    u8* cell = Access(ctx);
    if (!cell)
        return nullptr;
    if (IsRealElement(elementType_))
        WriteRealCell(cell, elementType_, real);
    else
        WriteIntegerCell(cell, elementType_, integer);
    AddRef();
    return this;
}

}  // namespace Pellion
