// The class objects of numbers, integers and booleans: construction, the
// empty variable of the type, assignability and conversion.
#include "script/builtins/number_classes.h"

#include <cstring>

#include "runtime/parse/parser_error.h"
#include "script/builtins/number.h"
#include "script/core/context.h"

// Builds, checks and converts values for the script's number, integer and boolean classes.
// Construct takes at most one argument and raises an error for more or for an empty one; with none
// it gives the type's zero or false. CanAssign is a quick test that does not look at ranges, so
// ConvertValue can still answer null for a value that passed it. The number and integer classes
// also declare static methods that reinterpret the bits of floating-point values.
PL_IMPLEMENT_CLASS(PLNumberClass, PLClass);
PL_IMPLEMENT_CLASS(PLIntegerClass, PLClass);
PL_IMPLEMENT_CLASS(PLBooleanClass, PLClass);

namespace Pellion {

namespace {

// The constructor argument count, or -1 (raised) when there are too many.
int ArgumentCount(PLContext* ctx, PLClass* cls, PLObject* arguments) {
    // A null argument list counts as no arguments.
    const u32 count = arguments ? arguments->GetElementCount() : 0;
    if (count > 1) {
        SSystem::SString message(cls->GetName());
        message += u" の構築引数が多すぎます";
        ctx->RaiseError(message);
        return -1;
    }
    return static_cast<int>(count);
}

// Only raises the error; the caller still has to release what it holds and return null.
void RaiseBadInitial(PLContext* ctx, PLClass* cls) {
    SSystem::SString message(cls->GetName());
    message += u" の初期値が不正です";
    ctx->RaiseError(message);
}

i64 ArgumentInteger(PLObject** arguments, u32 count) {
    i64 value = 0;
    PLObject* argument = count && arguments[0] ? arguments[0]->Dereference() : nullptr;
    // A missing, empty or non-integer argument counts as 0 and raises nothing. The value is set
    // again because a failed read may have written to it.
    if (!argument || !argument->GetInteger(value))
        value = 0;
    return value;
}

double ArgumentNumber(PLObject** arguments, u32 count) {
    double value = 0;
    PLObject* argument = count && arguments[0] ? arguments[0]->Dereference() : nullptr;
    if (!argument || !argument->GetNumber(value))
        value = 0;
    return value;
}

PLObject* DoubleToLongBits(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    const double value = ArgumentNumber(args, count);
    i64 bits = 0;
    // Copying the bytes is the defined way to reinterpret a double; 1.0 gives 4607182418800017408.
    std::memcpy(&bits, &value, sizeof bits);
    return ctx->NewInteger(bits, kIntegerInt64);
}

PLObject* FloatToIntBits(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    // The argument is rounded to float precision before its bits are taken.
    const float value = static_cast<float>(ArgumentNumber(args, count));
    i32 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // The 32 bits widen with their sign, so -1.0 gives -1082130432 and not 3212836864.
    return ctx->NewInteger(bits, kIntegerInt64);
}

PLObject* LongBitsToDouble(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    const i64 bits = ArgumentInteger(args, count);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return ctx->NewNumber(value);
}

PLObject* IntBitsToFloat(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    // Only the low 32 bits count, so -1082130432 and 3212836864 both give -1.0.
    const u32 bits = static_cast<u32>(static_cast<u64>(ArgumentInteger(args, count)));
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return ctx->NewNumber(value);
}

void DeclareBitConversions(PLClass* cls, PLContext* ctx, bool withDoubleToBits) {
    SSystem::SParserErrorTracer tracer;
    // The number class declares both directions, the integer classes only the one from bits to
    // floating point.
    if (withDoubleToBits) {
        const PLMethodEntry staticMethods[] = {
            {u"doubleToLongBits", 1, 0, DoubleToLongBits, u"long", u"double a"},
            {u"floatToIntBits", 1, 0, FloatToIntBits, u"int", u"float a"},
        };
        cls->DeclareStaticMethods(ctx, &tracer, staticMethods);
    }
    const PLMethodEntry staticMethods[] = {
        {u"longBitsToDouble", 1, 0, LongBitsToDouble, u"double", u"long bits"},
        {u"intBitsToFloat", 1, 0, IntBitsToFloat, u"float", u"int bits"},
    };
    cls->DeclareStaticMethods(ctx, &tracer, staticMethods);
}

// False for null and also for a reference that leads to no object, so callers may dereference
// after a true answer.
bool HasValue(PLObject* value) {
    return value && value->Dereference();
}

}  // namespace

// ---- Number ----

void PLNumberClass::DeclareMembers(PLContext* ctx) {
    DeclareBitConversions(this, ctx, true);
}

PLObject* PLNumberClass::Construct(PLContext* ctx, PLObject* arguments) {
    const int count = ArgumentCount(ctx, this, arguments);
    if (count < 0)
        return nullptr;
    // The number is created before the argument is checked, so the failing path below has to
    // release it as well.
    PLObject* number = NewVariable(ctx);
    if (count == 1) {
        PLObject* argument = arguments->GetElementAt(ctx, 0);
        if (!HasValue(argument)) {
            ctx->ReleaseObject(argument);
            ctx->ReleaseObject(number);
            RaiseBadInitial(ctx, this);
            return nullptr;
        }
        // On success Assign returns the same number with an added reference; releasing it leaves
        // only the one that goes to the caller.
        ctx->ReleaseObject(number->Assign(ctx, argument));
        ctx->ReleaseObject(argument);
    }
    return number;
}

PLObject* PLNumberClass::NewVariable(PLContext* ctx) {
    PLObject* number = ctx->NewNumber(0.0);
    // Setting the own class ties the new zero to this class object, and PLNumber::Instantiate
    // passes that on to copies.
    number->SetOwnClass(this);
    return number;
}

bool PLNumberClass::CanAssign(PLObject* value, u32) {
    double d = 0;
    // `d` is only a place for GetNumber to write; whether it succeeds is what matters.
    return HasValue(value) && (value->IsInteger() || value->GetNumber(d));
}

PLObject* PLNumberClass::ConvertValue(PLContext* ctx, PLObject* value, u32 mode) {
    if (!HasValue(value))
        return nullptr;
    i64 integer = 0;
    if (value->IsInteger() && value->GetInteger(integer)) {
        // Implicitly, only values from -2147483647 to 2147483647 take the integer form, and others
        // go on as doubles, so 3000000000 keeps its value. An explicit conversion cuts to 32 bits
        // and gives -1294967296.
        if (mode == kConvertExplicit || (integer >= -2147483647 && integer <= 2147483647))
            return ctx->NewNumberInt32(
                static_cast<i32>(static_cast<u32>(static_cast<u64>(integer))));
    }
    double d = 0;
    return value->GetNumber(d) ? ctx->NewNumber(d) : nullptr;
}

// ---- Integer ----

void PLIntegerClass::DeclareMembers(PLContext* ctx) {
    DeclareBitConversions(this, ctx, false);
}

PLObject* PLIntegerClass::Construct(PLContext* ctx, PLObject* arguments) {
    const int count = ArgumentCount(ctx, this, arguments);
    if (count < 0)
        return nullptr;
    if (count == 0)
        return NewVariable(ctx);
    PLObject* argument = arguments->GetElementAt(ctx, 0);
    i64 value = 0;
    // The integer is read out before the argument is released, as the object may not outlive that.
    const bool ok = HasValue(argument) && argument->Dereference()->GetInteger(value);
    ctx->ReleaseObject(argument);
    if (!ok) {
        RaiseBadInitial(ctx, this);
        return nullptr;
    }
    // An argument outside the type wraps without an error: 200 for an int8 becomes -56. The
    // implicit conversion in ConvertValue refuses the same value.
    PLObject* integer = ctx->NewInteger(value, integerType_);
    integer->SetOwnClass(this);
    return integer;
}

PLObject* PLIntegerClass::NewVariable(PLContext* ctx) {
    PLObject* integer = ctx->NewInteger(0, integerType_);
    integer->SetOwnClass(this);
    return integer;
}

bool PLIntegerClass::CanAssign(PLObject* value, u32 mode) {
    double d = 0;
    // Reals and number-like text need an explicit conversion; integral values pass in every mode,
    // whatever their size.
    return HasValue(value) &&
           (value->IsInteger() || (mode == kConvertExplicit && value->GetNumber(d)));
}

PLObject* PLIntegerClass::ConvertValue(PLContext* ctx, PLObject* value, u32 mode) {
    if (!HasValue(value))
        return nullptr;
    i64 integer = 0;
    if (value->IsInteger() && value->GetInteger(integer)) {
        // A value fits when normalising leaves it unchanged. 200 for an int8 would turn into -56,
        // so the implicit conversion answers null, while other modes go on and wrap.
        if (NormalizeInteger(integer, integerType_) != integer && mode == kConvertImplicit)
            return nullptr;
    } else if (double d = 0; mode == kConvertExplicit && value->GetNumber(d)) {
        // 2.5 becomes 2 in the default rounding mode. NaN becomes INT64_MIN, which the narrower
        // types then reduce to 0.
        integer = RoundToInteger(d);
    } else {
        return nullptr;
    }
    PLObject* result = ctx->NewInteger(integer, integerType_);
    result->SetOwnClass(this);
    return result;
}

// ---- boolean ----

PLObject* PLBooleanClass::Construct(PLContext* ctx, PLObject* arguments) {
    const int count = ArgumentCount(ctx, this, arguments);
    if (count < 0)
        return nullptr;
    if (count == 0)
        return ctx->NewBoolean(false);
    PLObject* argument = arguments->GetElementAt(ctx, 0);
    if (!HasValue(argument)) {
        ctx->ReleaseObject(argument);
        RaiseBadInitial(ctx, this);
        return nullptr;
    }
    // The truth is taken while the argument is still held, then the reference is dropped.
    const bool truth = argument->IsTrue();
    ctx->ReleaseObject(argument);
    return ctx->NewBoolean(truth);
}

PLObject* PLBooleanClass::NewVariable(PLContext* ctx) {
    return ctx->NewBoolean(false);
}

bool PLBooleanClass::CanAssign(PLObject*, u32) {
    // Accepts everything, null included; ConvertValue may still refuse a value in an implicit
    // conversion.
    return true;
}

PLObject* PLBooleanClass::ConvertValue(PLContext* ctx, PLObject* value, u32 mode) {
    // An empty value converts to false here, where the number and integer classes answer null.
    if (!HasValue(value))
        return ctx->NewBoolean(false);
    PLObject* target = value->Dereference();
    // An explicit conversion, or a value already of this class, goes by IsTrue, which any object
    // can answer.
    if (mode == kConvertExplicit || target->GetOwnClass() == this)
        return ctx->NewBoolean(target->IsTrue());
    i64 integer = 0;
    // Implicitly, other values must be integral, and nonzero means true. A real such as 0.5 gets
    // null instead of a silent conversion.
    if (target->IsInteger() && target->GetInteger(integer))
        return ctx->NewBoolean(integer != 0);
    return nullptr;
}

}  // namespace Pellion
