// Number, Boolean and Integer values. Integer arithmetic wraps on 64 bits
// without undefined behaviour; out-of-range conversions are explicit.
#include "script/builtins/number.h"

#include <cmath>
#include <limits>

#include "script/core/context.h"

// Implements arithmetic, comparison, conversion and assignment for the script's scalar values.
// Multiply, Add and Subtract first ask OtherInteger for an exact 64-bit operand and fall back to
// OtherNumber and double arithmetic; an operand that gives neither makes the operator answer null.
// Comparisons take the same two steps in CompareTruth, which DecideNumberOrder shares so that a
// caller can have the plain truth without a Boolean object. Binary operators put their result in a
// new object from the context, while increments and successful assignments change the object
// itself and return it with an added reference. Arithmetic on Number and Integer yields a 64-bit
// Integer from integral operands, whatever the width of the left one.
PL_IMPLEMENT_CLASS(PLNumber, PLObject);
PL_IMPLEMENT_CLASS(PLBoolean, PLNumber);
PL_IMPLEMENT_CLASS(PLInteger, PLObject);

namespace Pellion {

namespace {

// The other operand's integer, when it is integral. An Integer or a Number
// (their type codes name exactly these classes) is read directly, as its
// IsInteger and GetInteger answer.
bool OtherInteger(PLObject* other, i64& value) {
    value = 0;
    if (!other)
        return false;
    if (DirectInteger(other, value))
        return true;
    // DirectInteger has already taken the integer form, so a Number that gets here holds a double
    // and is not integral, even when its value is whole.
    if (other->GetTypeCode() == kTypeNumber)
        return false;
    // Booleans come this way and answer -1 for true, so an integer-form Number 5 plus true is 4.
    // IsInteger alone decides the result; the status of GetInteger is dropped.
    return other->IsInteger() && (other->GetInteger(value) || true);
}

// The same for GetNumber.
bool OtherNumber(PLObject* other, double& value) {
    value = 0;
    if (!other)
        return false;
    if (other->GetTypeCode() == kTypeInteger) {
        value = static_cast<double>(static_cast<PLInteger*>(other)->GetValue());
        return true;
    }
    if (other->GetTypeCode() == kTypeNumber) {
        value = static_cast<PLNumber*>(other)->Value();
        return true;
    }
    // Whatever is neither Integer nor Number decides for itself whether it has a numeric reading,
    // and a false here becomes a null operator result in the callers.
    return other->GetNumber(value);
}

// Keeps the low 32 bits and reads them as signed: 4294967297 becomes 1 and 2147483648 becomes
// -2147483648. Going through unsigned types makes the narrowing a plain cut of the bits.
i32 Low32(i64 value) {
    return static_cast<i32>(static_cast<u32>(static_cast<u64>(value)));
}

// -1, 0 or 1 for a signed comparison; doubles with a NaN answer 2.
int Order(i64 a, i64 b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}
int Order(double a, double b) {
    // NaN has to be caught first, because both tests below are false for it and it would come out
    // as 0, equal to everything.
    if (std::isnan(a) || std::isnan(b))
        return 2;
    return a < b ? -1 : (a > b ? 1 : 0);
}

enum Comparison { kEqual, kNotEqual, kGreaterOrEqual, kGreater, kLessOrEqual, kLess };

bool Decide(int order, Comparison op) {
    // Unordered operands fail every test but "not equal", so NaN == NaN is false and NaN != NaN is
    // true.
    if (order == 2)
        return op == kNotEqual;
    switch (op) {
        case kEqual:
            return order == 0;
        case kNotEqual:
            return order != 0;
        case kGreaterOrEqual:
            return order >= 0;
        case kGreater:
            return order > 0;
        case kLessOrEqual:
            return order <= 0;
        default:
            return order < 0;
    }
}

// Joins in operand order, self first. Both operands must be non-null; the callers test `other`
// before coming here.
PLObject* Concatenate(PLContext* ctx, PLObject* self, PLObject* other) {
    SSystem::SString left, right;
    NBX_IGNORE_STATUS(self->ToString(left),
                      "a value without a text form joins as its placeholder text");
    NBX_IGNORE_STATUS(other->ToString(right),
                      "a value without a text form joins as its placeholder text");
    // Without memory for the joined text the operator gives no value.
    if (!left.Append(right))
        return nullptr;
    return ctx->NewString(left);
}

// Truncates toward zero, so -7 / 2 is -3. The divisor must not be 0, which PLInteger::Divide rules
// out beforehand.
i64 Divide64(i64 a, i64 b) {
    // INT64_MIN / -1 overflows a signed division and can trap on the processor, so -1 is handled
    // as an unsigned negation.
    if (b == -1)
        return static_cast<i64>(u64{0} - static_cast<u64>(a));  // INT64_MIN / -1 wraps
    return a / b;
}

// The remainder takes the sign of the dividend: -7 by 3 gives -1. Callers exclude a zero divisor;
// -1 is answered directly because INT64_MIN % -1 is as undefined as the quotient.
i64 Modulo64(i64 a, i64 b) {
    return b == -1 ? 0 : a % b;
}

// Compares a number (integer form when isInteger) with the other operand:
// false when the other gives no number.
bool CompareTruth(bool isInteger, i64 integer, double real, PLObject* other, Comparison op,
                  bool& truth) {
    i64 otherInteger = 0;
    // Two integers are compared exactly. As doubles, 9007199254740993 and 9007199254740992 would
    // round to the same value and count as equal.
    if (isInteger && OtherInteger(other, otherInteger)) {
        truth = Decide(Order(integer, otherInteger), op);
        return true;
    }
    double otherReal = 0;
    // On failure `truth` keeps what the caller put there, so it may be read only after a true
    // result.
    if (!OtherNumber(other, otherReal))
        return false;
    truth = Decide(Order(isInteger ? static_cast<double>(integer) : real, otherReal), op);
    return true;
}

// The same as the operator's Boolean, or null.
PLObject* CompareNumber(PLContext* ctx, bool isInteger, i64 integer, double real, PLObject* other,
                        Comparison op) {
    bool truth = false;
    // An operand without a number gives null for every comparison, "not equal" included; null is
    // not the same as a false Boolean.
    return CompareTruth(isInteger, integer, real, other, op, truth) ? ctx->NewBoolean(truth)
                                                                    : nullptr;
}

}  // namespace

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
// PLNumber::GetInteger and the explicit conversion to an integer type both rely on this rule.
i64 RoundToInteger(double value) {
    const double rounded = std::nearbyint(value);
    // Outside the range (or NaN) the answer is INT64_MIN, as the processor's
    // conversion gives, without relying on undefined behaviour.
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0))
        return std::numeric_limits<i64>::min();
    // The test above makes this cast defined. Its upper bound is exclusive since 2^63 is a double
    // but not an i64, and its negated form also catches NaN.
    return static_cast<i64>(rounded);
}

// The low 64 bits of a product are the same for signed and unsigned factors, so multiplying
// unsigned gives the wrapped signed result.
i64 WrappingMultiply(i64 a, i64 b) {
    return static_cast<i64>(static_cast<u64>(a) * static_cast<u64>(b));
}
i64 ShiftLeft64(i64 value, i64 count) {
    // A count of 257 shifts by 1 and 256 leaves the value alone, while -1 becomes 255 and clears
    // it. The test against 64 is needed because C++ leaves shifts by the full width or more
    // undefined.
    const u32 n = static_cast<u32>(count) & 0xFF;
    return n >= 64 ? 0 : static_cast<i64>(static_cast<u64>(value) << n);
}
i64 ShiftRight64(i64 value, i64 count) {
    const u32 n = static_cast<u32>(count) & 0xFF;
    if (n >= 64)
        return value < 0 ? -1 : 0;
    // The sign bit is copied in from the left, so -8 shifted by 1 is -4; this rounds down where
    // Divide64 truncates.
    return value >> n;
}
i64 ShiftRightUnsigned64(i64 value, i64 count) {
    const u32 n = static_cast<u32>(count) & 0xFF;
    // Works on all 64 bits even for a narrower Integer: an int32 holding -1 shifted by 1 gives
    // 9223372036854775807, not 2147483647.
    return n >= 64 ? 0 : static_cast<i64>(static_cast<u64>(value) >> n);
}

// ---- Number ----

PLObject* PLNumber::IsInstanceOfName(PLName name) {
    // Returns the object without adding a reference, unlike the operators that return `this`.
    return name == PLName(u"Number") ? this : nullptr;
}

bool PLNumber::GetInteger(i64& out) {
    // A real is rounded and then cut to 32 bits: 2.7 gives 3, 4294967298.0 gives 2, and NaN gives
    // 0, the low half of INT64_MIN. There is no failing case, which is why callers in this class
    // ignore the status.
    out = isInteger_ ? int_ : Low32(RoundToInteger(real_));
    return true;
}

bool PLNumber::GetNumber(double& out) {
    out = Value();
    return true;
}

bool PLNumber::IsTrue() {
    // NaN differs from 0 and so counts as true; -0.0 counts as false.
    return isInteger_ ? int_ != 0 : real_ != 0;
}

bool PLNumber::ToString(SSystem::SString& out) {
    if (isInteger_)
        return out.SetInteger(int_, 0, 10);
    return out.SetReal(real_, 0);
}

bool PLNumber::Equals(PLObject* other) {
    PLObject* target = other ? other->Dereference() : nullptr;
    if (!target)
        return false;
    if (auto* number = static_cast<PLNumber*>(target->DynamicCast(&PLNumber::classInfo))) {
        // Equals is stricter than the == operator: integer-form 1 and real 1.0 differ here,
        // whereas IsEqual compares them as doubles and answers true.
        if (isInteger_ != number->isInteger_)
            return false;
        return isInteger_ ? int_ == number->int_ : real_ == number->real_;
    }
    double value = 0;
    // Values of other classes are compared by number, so an Integer 3 equals a Number 3.0.
    return OtherNumber(target, value) && value == Value();
}

void PLNumber::Reset(PLContext*) {
    // Only the attributes are cleared; the stored value and its form stay.
    SetAttributes(0);
}

PLObject* PLNumber::Instantiate(PLContext* ctx) {
    PLObject* copy = ctx->NewNumber(Value());
    // The copy takes over the declared class, so a value of a particular class object keeps
    // belonging to it.
    copy->SetOwnClass(GetOwnClass());
    return copy;
}

PLObject* PLNumber::UnaryPlus(PLContext* ctx) {
    return Instantiate(ctx);
}

PLObject* PLNumber::Negate(PLContext* ctx) {
    // The 64-bit result has room for the one value that 32 bits cannot negate: -2147483648 becomes
    // 2147483648.
    if (isInteger_)
        return ctx->NewInteger(WrappingSubtract(0, int_), kIntegerInt64);
    return ctx->NewNumber(-real_);
}

PLObject* PLNumber::BitNot(PLContext* ctx) {
    i64 value = 0;
    NBX_IGNORE_STATUS(GetInteger(value), "a number always answers an integer");
    // Inverts 32 bits and then widens with the sign, so 2 gives -3. For an inherited call on a
    // Boolean, GetInteger supplies -1 or 0, and the inverse is again 0 or -1.
    return ctx->NewInteger(static_cast<i32>(~static_cast<u32>(value)), kIntegerInt64);
}

PLObject* PLNumber::Increment(PLContext*) {
    i64 value = 0;
    NBX_IGNORE_STATUS(GetInteger(value), "a number always answers an integer");
    // The object changes in place and ends in integer form: 2.7 is rounded to 3 and becomes 4.
    // 2147483647 wraps to -2147483648.
    SetInteger(Low32(WrappingAdd(value, 1)));
    // The result is the object itself, so it needs a reference of its own for the caller to
    // release.
    AddRef();
    return this;
}

PLObject* PLNumber::Decrement(PLContext*) {
    i64 value = 0;
    NBX_IGNORE_STATUS(GetInteger(value), "a number always answers an integer");
    SetInteger(Low32(WrappingSubtract(value, 1)));
    AddRef();
    return this;
}

PLObject* PLNumber::Multiply(PLContext* ctx, PLObject* other) {
    i64 b = 0;
    // 65536 * 65536 gives 4294967296, since the product is a 64-bit Integer and is not cut back to
    // 32 bits.
    if (isInteger_ && OtherInteger(other, b))
        return ctx->NewInteger(WrappingMultiply(int_, b), kIntegerInt64);
    double d = 0;
    return OtherNumber(other, d) ? ctx->NewNumber(Value() * d) : nullptr;
}

PLObject* PLNumber::Divide(PLContext* ctx, PLObject* other) {
    double d = 0;
    // Divides as doubles even for two integers: 7 / 2 is 3.5, and a zero divisor gives an infinity
    // or NaN without raising an error. PLInteger::Divide differs on both points.
    return OtherNumber(other, d) ? ctx->NewNumber(Value() / d) : nullptr;
}

PLObject* PLNumber::Modulo(PLContext* ctx, PLObject* other) {
    i64 a = 0;
    i64 b = 0;
    NBX_IGNORE_STATUS(GetInteger(a), "a number always answers an integer");
    // Both sides are reduced to integers first, so 7.6 by 3 is computed as 8 by 3 and gives 2.
    if (!other || !other->GetInteger(b))
        return nullptr;
    if (b == 0) {
        ctx->RaiseError(u"零除算エラー");
        return nullptr;
    }
    return ctx->NewInteger(Modulo64(a, b), kIntegerInt64);
}

PLObject* PLNumber::Add(PLContext* ctx, PLObject* other) {
    i64 b = 0;
    if (isInteger_ && OtherInteger(other, b))
        return ctx->NewInteger(WrappingAdd(int_, b), kIntegerInt64);
    // Text is tested before OtherNumber so that text which also reads as a number is joined, not
    // added. Subtract has no such case.
    if (other && other->IsString())
        return Concatenate(ctx, this, other);
    double d = 0;
    return OtherNumber(other, d) ? ctx->NewNumber(Value() + d) : nullptr;
}

PLObject* PLNumber::Subtract(PLContext* ctx, PLObject* other) {
    i64 b = 0;
    if (isInteger_ && OtherInteger(other, b))
        return ctx->NewInteger(WrappingSubtract(int_, b), kIntegerInt64);
    double d = 0;
    return OtherNumber(other, d) ? ctx->NewNumber(Value() - d) : nullptr;
}

// The shifts and bit operations of numbers and integers, as X(Name,
// Expression) over the 64-bit operands a and b.
#define PL_INTEGER_OPERATIONS(X)                      \
    X(ShiftLeft, ShiftLeft64(a, b))                   \
    X(ShiftRight, ShiftRight64(a, b))                 \
    X(ShiftRightUnsigned, ShiftRightUnsigned64(a, b)) \
    X(BitAnd, a& b)                                   \
    X(BitOr, a | b)                                   \
    X(BitXor, a ^ b)

namespace {

// operation(a, other's integer) as a 64-bit Integer; null when other has
// no integer.
template <class Operation>
PLObject* IntegerOperation(PLContext* ctx, i64 a, PLObject* other, Operation operation) {
    i64 b = 0;
    // Any operand that yields an integer is accepted, not only integral ones: 6 & 2.6 uses 3 and
    // gives 2.
    if (!other || !other->GetInteger(b))
        return nullptr;
    return ctx->NewInteger(operation(a, b), kIntegerInt64);
}

}  // namespace

// The left operand comes from the virtual GetInteger, not from int_, so a real is rounded to 32
// bits first and a true Boolean takes part as -1, with all bits set.
#define PL_NUMBER_INTEGER_OP(Name, Expression)                                               \
    PLObject* PLNumber::Name(PLContext* ctx, PLObject* other) {                              \
        i64 value = 0;                                                                       \
        NBX_IGNORE_STATUS(GetInteger(value), "a number always answers an integer");          \
        return IntegerOperation(ctx, value, other, [](i64 a, i64 b) { return Expression; }); \
    }
PL_INTEGER_OPERATIONS(PL_NUMBER_INTEGER_OP)
#undef PL_NUMBER_INTEGER_OP

PLObject* PLNumber::IsEqual(PLContext* ctx, PLObject* other) {
    // Both stored forms are handed over and isInteger_ tells which one counts; the other may hold
    // a stale value from before the last SetInteger or SetReal.
    return CompareNumber(ctx, isInteger_, int_, real_, other, kEqual);
}
PLObject* PLNumber::IsNotEqual(PLContext* ctx, PLObject* other) {
    return CompareNumber(ctx, isInteger_, int_, real_, other, kNotEqual);
}
PLObject* PLNumber::IsGreaterOrEqual(PLContext* ctx, PLObject* other) {
    return CompareNumber(ctx, isInteger_, int_, real_, other, kGreaterOrEqual);
}
PLObject* PLNumber::IsGreater(PLContext* ctx, PLObject* other) {
    return CompareNumber(ctx, isInteger_, int_, real_, other, kGreater);
}
PLObject* PLNumber::IsLessOrEqual(PLContext* ctx, PLObject* other) {
    return CompareNumber(ctx, isInteger_, int_, real_, other, kLessOrEqual);
}
PLObject* PLNumber::IsLess(PLContext* ctx, PLObject* other) {
    return CompareNumber(ctx, isInteger_, int_, real_, other, kLess);
}

PLObject* PLNumber::Assign(PLContext* ctx, PLObject* value) {
    i64 b = 0;
    double d = 0;
    // The number takes the form of what is assigned. Integral values are cut to 32 bits, so
    // 4294967297 is stored as 1, while reals are kept whole. If neither reading works, the old
    // value stays and an error is raised.
    if (OtherInteger(value, b)) {
        SetInteger(Low32(b));
    } else if (OtherNumber(value, d)) {
        SetReal(d);
    } else {
        ctx->RaiseError(u"数値へ変換できません");
        return nullptr;
    }
    AddRef();
    return this;
}

// ---- Boolean ----

PLObject* PLBoolean::IsInstanceOfName(PLName name) {
    // A Boolean also passes as a Number, in line with its base class.
    return name == PLName(u"Boolean") || name == PLName(u"Number") ? this : nullptr;
}

bool PLBoolean::GetInteger(i64& out) {
    // True reads as -1 although int_ holds 1. All bits are then set, so true & 6 gives 6 and false
    // & 6 gives 0. GetNumber must answer the same value.
    out = int_ ? -1 : 0;
    return true;
}

bool PLBoolean::GetNumber(double& out) {
    out = int_ ? -1.0 : 0.0;
    return true;
}

bool PLBoolean::ToString(SSystem::SString& out) {
    out = int_ ? u"true" : u"false";
    return true;
}

bool PLBoolean::Equals(PLObject* other) {
    PLObject* target = other ? other->Dereference() : nullptr;
    // Only another Boolean can be equal; a Number 1 or -1 is not equal to true.
    return target && target->GetTypeCode() == kTypeBoolean &&
           static_cast<PLBoolean*>(target)->GetTruth() == GetTruth();
}

PLObject* PLBoolean::Instantiate(PLContext* ctx) {
    return ctx->NewBoolean(GetTruth());
}

PLObject* PLBoolean::UnaryPlus(PLContext* ctx) {
    return Instantiate(ctx);
}

// Truth values compare as truth values: true equals true.
PLObject* PLBoolean::IsEqual(PLContext* ctx, PLObject* other) {
    // Null or a value of another class gives a false Boolean here, where the numeric comparison
    // could answer null.
    return ctx->NewBoolean(Equals(other));
}

PLObject* PLBoolean::IsNotEqual(PLContext* ctx, PLObject* other) {
    return ctx->NewBoolean(!Equals(other));
}

PLObject* PLBoolean::Assign(PLContext*, PLObject* value) {
    // Every value is accepted by its truth, null counting as false, so this assignment raises no
    // error of its own.
    SetTruth(value && value->IsTrue());
    AddRef();
    return this;
}

// ---- Integer ----

PLObject* PLInteger::IsInstanceOfName(PLName name) {
    return name == PLName(u"Integer") ? this : nullptr;
}

bool PLInteger::GetInteger(i64& out) {
    out = value_;
    return true;
}

bool PLInteger::GetNumber(double& out) {
    // Beyond 2^53 not every integer has a double, so the result may be rounded.
    out = static_cast<double>(value_);
    return true;
}

bool PLInteger::ToString(SSystem::SString& out) {
    return out.SetInteger(value_, 0, 10);
}

bool PLInteger::Equals(PLObject* other) {
    PLObject* target = other ? other->Dereference() : nullptr;
    i64 b = 0;
    // Integral operands are compared exactly, and only others go through a double. A null target
    // is fine, as both helpers answer false for it.
    if (OtherInteger(target, b))
        return value_ == b;
    double d = 0;
    return OtherNumber(target, d) && d == static_cast<double>(value_);
}

void PLInteger::Reset(PLContext*) {
    SetAttributes(0);
}

PLObject* PLInteger::Instantiate(PLContext* ctx) {
    // Width and declared class both carry over to the copy.
    PLObject* copy = ctx->NewInteger(value_, type_);
    copy->SetOwnClass(GetOwnClass());
    return copy;
}

PLObject* PLInteger::UnaryPlus(PLContext* ctx) {
    return Instantiate(ctx);
}

PLObject* PLInteger::Negate(PLContext* ctx) {
    // The result keeps the type and wraps within it: an int8 -128 stays -128, and a uint8 1
    // becomes 255.
    return ctx->NewInteger(WrappingSubtract(0, value_), type_);
}

PLObject* PLInteger::BitNot(PLContext* ctx) {
    return ctx->NewInteger(~value_, type_);
}

PLObject* PLInteger::Increment(PLContext*) {
    // Wraps at the width of the type: a uint8 255 becomes 0 and an int8 127 becomes -128.
    AddInPlace(1);
    AddRef();
    return this;
}

PLObject* PLInteger::Decrement(PLContext*) {
    SubtractInPlace(1);
    AddRef();
    return this;
}

PLObject* PLInteger::Multiply(PLContext* ctx, PLObject* other) {
    i64 b = 0;
    // The result is 64-bit whatever the operand types, so two int8 values of 100 give 10000.
    if (OtherInteger(other, b))
        return ctx->NewInteger(WrappingMultiply(value_, b), kIntegerInt64);
    double d = 0;
    return OtherNumber(other, d) ? ctx->NewNumber(static_cast<double>(value_) * d) : nullptr;
}

PLObject* PLInteger::Divide(PLContext* ctx, PLObject* other) {
    i64 b = 0;
    if (OtherInteger(other, b)) {
        // Zero must be caught before Divide64, where it would be undefined. Only integral zeros
        // raise; a real 0.0 takes the double path below and gives an infinity or NaN.
        if (b == 0) {
            ctx->RaiseError(u"零除算エラー");
            return nullptr;
        }
        return ctx->NewInteger(Divide64(value_, b), kIntegerInt64);
    }
    double d = 0;
    return OtherNumber(other, d) ? ctx->NewNumber(static_cast<double>(value_) / d) : nullptr;
}

PLObject* PLInteger::Modulo(PLContext* ctx, PLObject* other) {
    i64 b = 0;
    if (OtherInteger(other, b)) {
        if (b == 0) {
            ctx->RaiseError(u"零除算エラー");
            return nullptr;
        }
        return ctx->NewInteger(Modulo64(value_, b), kIntegerInt64);
    }
    double d = 0;
    // A real divisor keeps its fraction, so 7 by 2.5 gives 2.0; PLNumber::Modulo rounds both
    // operands instead.
    return OtherNumber(other, d) ? ctx->NewNumber(std::fmod(static_cast<double>(value_), d))
                                 : nullptr;
}

PLObject* PLInteger::Add(PLContext* ctx, PLObject* other) {
    i64 b = 0;
    if (OtherInteger(other, b))
        return ctx->NewInteger(WrappingAdd(value_, b), kIntegerInt64);
    if (other && other->IsString())
        return Concatenate(ctx, this, other);
    double d = 0;
    return OtherNumber(other, d) ? ctx->NewNumber(static_cast<double>(value_) + d) : nullptr;
}

PLObject* PLInteger::Subtract(PLContext* ctx, PLObject* other) {
    i64 b = 0;
    if (OtherInteger(other, b))
        return ctx->NewInteger(WrappingSubtract(value_, b), kIntegerInt64);
    double d = 0;
    return OtherNumber(other, d) ? ctx->NewNumber(static_cast<double>(value_) - d) : nullptr;
}

// Unlike the Number version, the left operand enters with its full 64-bit value and is not cut to
// 32 bits.
#define PL_INTEGER_OP(Name, Expression)                                                       \
    PLObject* PLInteger::Name(PLContext* ctx, PLObject* other) {                              \
        return IntegerOperation(ctx, value_, other, [](i64 a, i64 b) { return Expression; }); \
    }
PL_INTEGER_OPERATIONS(PL_INTEGER_OP)
#undef PL_INTEGER_OP
#undef PL_INTEGER_OPERATIONS

PLObject* PLInteger::IsEqual(PLContext* ctx, PLObject* other) {
    // The real argument is a filler: CompareTruth does not read it when isInteger is true.
    return CompareNumber(ctx, true, value_, 0, other, kEqual);
}
PLObject* PLInteger::IsNotEqual(PLContext* ctx, PLObject* other) {
    return CompareNumber(ctx, true, value_, 0, other, kNotEqual);
}
PLObject* PLInteger::IsGreaterOrEqual(PLContext* ctx, PLObject* other) {
    return CompareNumber(ctx, true, value_, 0, other, kGreaterOrEqual);
}
PLObject* PLInteger::IsGreater(PLContext* ctx, PLObject* other) {
    return CompareNumber(ctx, true, value_, 0, other, kGreater);
}
PLObject* PLInteger::IsLessOrEqual(PLContext* ctx, PLObject* other) {
    return CompareNumber(ctx, true, value_, 0, other, kLessOrEqual);
}
PLObject* PLInteger::IsLess(PLContext* ctx, PLObject* other) {
    return CompareNumber(ctx, true, value_, 0, other, kLess);
}

bool DecideNumberOrder(PLObject* value, PLObject* other, PLNumberOrder order, bool& truth) {
    Comparison op = kLess;
    switch (order) {
        case kOrderLess:
            op = kLess;
            break;
        case kOrderLessOrEqual:
            op = kLessOrEqual;
            break;
        case kOrderGreater:
            op = kGreater;
            break;
        case kOrderGreaterOrEqual:
            op = kGreaterOrEqual;
            break;
    }
    if (!value)
        return false;
    i64 a = 0;
    i64 b = 0;
    // The quick path for two integers. `other` is tested here because DirectInteger reads its type
    // code at once; the paths below accept a null `other` and answer false.
    if (other && DirectInteger(value, a) && DirectInteger(other, b)) {
        truth = IntegerOrderTruth(a, b, order);
        return true;
    }
    if (value->GetTypeCode() == kTypeInteger)
        return CompareTruth(true, static_cast<PLInteger*>(value)->GetValue(), 0, other, op, truth);
    if (value->GetTypeCode() == kTypeNumber) {
        auto* number = static_cast<PLNumber*>(value);
        return CompareTruth(number->IsIntegerForm(), number->GetIntegerValue(),
                            number->GetRealValue(), other, op, truth);
    }
    // Booleans and all other left operands end here, and the caller has to use the ordinary
    // operator for them.
    return false;
}

PLObject* PLInteger::AddAssign(PLContext* ctx, PLObject* other) {
    i64 b = 0;
    // A real or text operand is left to the base class, since the sum is then no longer an integer
    // to be kept in place.
    if (!OtherInteger(other, b))
        return PLObject::AddAssign(ctx, other);
    // The type is kept, unlike with Add: a uint8 250 plus 10 is stored as 4.
    AddInPlace(b);
    AddRef();
    return this;
}

PLObject* PLInteger::SubtractAssign(PLContext* ctx, PLObject* other) {
    i64 b = 0;
    if (!OtherInteger(other, b))
        return PLObject::SubtractAssign(ctx, other);
    SubtractInPlace(b);
    AddRef();
    return this;
}

// Any value that gives an integer is taken (a text by its digits, a real
// rounded), not only integral ones.
PLObject* PLInteger::Assign(PLContext* ctx, PLObject* value) {
    i64 b = 0;
    if (!value || !value->GetInteger(b)) {
        ctx->RaiseError(u"整数へ変換できません");
        return nullptr;
    }
    // The variable's own type decides, not that of the value: 300 stored in a uint8 becomes 44,
    // and 200 in an int8 becomes -56.
    value_ = NormalizeInteger(b, type_);
    AddRef();
    return this;
}

}  // namespace Pellion
