// The operators of objects: unary, binary, assignments, truth and identity.
#include "script/builtins/memory/typed_pointer.h"
#include "script/class/class.h"
#include "script/compiler/runtime/native_words.h"
#include "script/compiler/runtime/runtime_natives.h"
#include "script/core/context.h"

namespace natives_operators {
using namespace Pellion;
using namespace Pellion::NativeWords;

namespace {

using Unary = PLObject* (PLObject::*)(PLContext*);
using Binary = PLObject* (PLObject::*)(PLContext*, PLObject*);

// A null operand gives null without error.
const char16_t* ApplyUnary(Context* c, const u64* a, Unary operation) {
    if (!Script(c))
        return NoScriptContext(c);
    PLObject* value = Object(a[0]);
    SetObject(c, value ? (value->*operation)(Script(c)) : nullptr);
    return nullptr;
}

// The right operand for the duration of an operation: a null one becomes a
// fresh null value, either holds one reference released afterwards.
class RightOperand {
public:
    RightOperand(PLContext* ctx, PLObject* value) : ctx_(ctx), value_(value) {
        if (value_)
            value_->AddRef();
        else
            value_ = ctx->NewPointer(nullptr, nullptr);
    }
    ~RightOperand() { ctx_->ReleaseObject(value_); }
    RightOperand(const RightOperand&) = delete;
    RightOperand& operator=(const RightOperand&) = delete;
    PLObject* Get() const { return value_; }

private:
    PLContext* ctx_;
    PLObject* value_;
};

const char16_t* ApplyBinary(Context* c, const u64* a, Binary operation) {
    if (!Script(c))
        return NoScriptContext(c);
    PLContext* ctx = Script(c);
    PLObject* left = Object(a[0]);
    PLObject* result = nullptr;
    if (left) {
        RightOperand right(ctx, Object(a[1]));
        result = (left->*operation)(ctx, right.Get());
    }
    SetObject(c, result);
    return nullptr;
}

const char16_t* ApplyAssignment(Context* c, const u64* a, Binary operation) {
    if (!Script(c))
        return NoScriptContext(c);
    PLContext* ctx = Script(c);
    PLObject* target = Object(a[0]);
    PLObject* result = nullptr;
    if (!target) {
        ctx->RaiseError(u"null への代入です");
    } else if (target->GetAttributes() & kAttributeConst) {
        ctx->RaiseError(u"const オブジェクトへの代入です");
        target->AddRef();
        result = target;
    } else {
        RightOperand value(ctx, Object(a[1]));
        result = (target->*operation)(ctx, value.Get());
    }
    SetObject(c, result);
    return nullptr;
}

bool IsTrue(PLObject* value) {
    return value && value->IsTrue();
}

PLObject* Target(PLObject* value) {
    return value ? value->Dereference() : nullptr;
}

}  // namespace
}  // namespace natives_operators

namespace natives_operators {
extern "C" {

#define NPL_UNARY(name, operation)                                             \
    const char16_t* npl_work___npl_operator_##name(Context* c, const u64* a) { \
        return ApplyUnary(c, a, &PLObject::operation);                         \
    }
#define NPL_BINARY(name, operation)                                            \
    const char16_t* npl_work___npl_operator_##name(Context* c, const u64* a) { \
        return ApplyBinary(c, a, &PLObject::operation);                        \
    }
#define NPL_ASSIGNMENT(name, operation)                                        \
    const char16_t* npl_work___npl_operator_##name(Context* c, const u64* a) { \
        return ApplyAssignment(c, a, &PLObject::operation);                    \
    }

NPL_UNARY(plus, UnaryPlus)
NPL_UNARY(negate, Negate)
NPL_UNARY(bit_not, BitNot)
NPL_UNARY(increment, Increment)
NPL_UNARY(decrement, Decrement)

NPL_BINARY(mul, Multiply)
NPL_BINARY(div, Divide)
NPL_BINARY(mod, Modulo)
NPL_BINARY(add, Add)
NPL_BINARY(sub, Subtract)
NPL_BINARY(shift_left, ShiftLeft)
NPL_BINARY(shift_right_arithmetic, ShiftRight)
NPL_BINARY(shift_right, ShiftRightUnsigned)
NPL_BINARY(bit_and, BitAnd)
NPL_BINARY(bit_or, BitOr)
NPL_BINARY(bit_xor, BitXor)
NPL_BINARY(grater_equal, IsGreaterOrEqual)
NPL_BINARY(grater_than, IsGreater)
NPL_BINARY(less_equal, IsLessOrEqual)
NPL_BINARY(less_than, IsLess)

NPL_ASSIGNMENT(move, Assign)
NPL_ASSIGNMENT(move_mul, MultiplyAssign)
NPL_ASSIGNMENT(move_div, DivideAssign)
NPL_ASSIGNMENT(move_mod, ModuloAssign)
NPL_ASSIGNMENT(move_add, AddAssign)
NPL_ASSIGNMENT(move_sub, SubtractAssign)
NPL_ASSIGNMENT(move_shift_left, ShiftLeftAssign)
// The name says left; the operation is the arithmetic right shift (>>=).
NPL_ASSIGNMENT(move_shift_left_arithmetic, ShiftRightAssign)
NPL_ASSIGNMENT(move_shift_right, ShiftRightUnsignedAssign)
NPL_ASSIGNMENT(move_bit_and, BitAndAssign)
NPL_ASSIGNMENT(move_bit_or, BitOrAssign)
NPL_ASSIGNMENT(move_bit_xor, BitXorAssign)

#undef NPL_UNARY
#undef NPL_BINARY
#undef NPL_ASSIGNMENT

// A null left operand compares with null: equal when the right one is null
// or refers to nothing.
const char16_t* npl_work___npl_operator_equal(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    if (!Object(a[0])) {
        SetObject(c, Script(c)->NewBoolean(!Target(Object(a[1]))));
        return nullptr;
    }
    return ApplyBinary(c, a, &PLObject::IsEqual);
}

const char16_t* npl_work___npl_operator_not_equal(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    if (!Object(a[0])) {
        SetObject(c, Script(c)->NewBoolean(Target(Object(a[1])) != nullptr));
        return nullptr;
    }
    return ApplyBinary(c, a, &PLObject::IsNotEqual);
}

const char16_t* npl_work___npl_operator_boolean(Context* c, const u64* a) {
    SetTruth(c, IsTrue(Object(a[0])));
    return nullptr;
}

const char16_t* npl_work___npl_operator_logical_not(Context* c, const u64* a) {
    SetTruth(c, !IsTrue(Object(a[0])));
    return nullptr;
}

const char16_t* npl_work___npl_operator_logical_and(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    SetObject(c, Script(c)->NewBoolean(IsTrue(Object(a[0])) && IsTrue(Object(a[1]))));
    return nullptr;
}

const char16_t* npl_work___npl_operator_logical_or(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    SetObject(c, Script(c)->NewBoolean(IsTrue(Object(a[0])) || IsTrue(Object(a[1]))));
    return nullptr;
}

const char16_t* npl_work___npl_operator_pointer_equal(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    SetObject(c, Script(c)->NewBoolean(Target(Object(a[0])) == Target(Object(a[1]))));
    return nullptr;
}

const char16_t* npl_work___npl_operator_pointer_not_equal(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    SetObject(c, Script(c)->NewBoolean(Target(Object(a[0])) != Target(Object(a[1]))));
    return nullptr;
}

namespace {

bool PointerEquals(const u64* a) {
    PLObject* left = Object(a[0]);
    if (left && left->DynamicCast(&PLTypedArrayPointer::classInfo))
        return left->Equals(Object(a[1]));
    return Object(a[1]) == nullptr;
}

}  // namespace

const char16_t* npl_work___npl_ptr_operator_equal(Context* c, const u64* a) {
    SetTruth(c, PointerEquals(a));
    return nullptr;
}

const char16_t* npl_work___npl_ptr_operator_not_equal(Context* c, const u64* a) {
    SetTruth(c, !PointerEquals(a));
    return nullptr;
}

const char16_t* npl_work___npl_operator_instance_of(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    PLObject* type = Target(Object(a[1]));
    if (!type || type->GetTypeCode() != kTypeClass) {
        Script(c)->RaiseError(u"instanceof の右辺が型指定ではありません");
        SetTruth(c, false);
        return nullptr;
    }
    PLObject* value = Object(a[0]);
    PLObject* answer = value ? value->IsInstanceOf(static_cast<PLClass*>(type)) : nullptr;
    SetTruth(c, answer != nullptr);
    return nullptr;
}

// `=` of an integer variable from a value that may not be integral, in one
// call: what PLInteger::Assign on a 64-bit holder and the holder's
// realisation give (the value's own integer, a text's digits and a real
// rounded included; a value that gives none is refused with
// "整数へ変換できません" and 0), without the holder. A null value is met as
// the fresh null value the assignment natives pass.
const char16_t* npl_work___npl_assign_integer(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    RightOperand value(Script(c), Object(a[0]));
    i64 out = 0;
    if (!value.Get()->GetInteger(out)) {
        out = 0;
        Script(c)->RaiseError(u"整数へ変換できません");
    }
    SetWord(c, static_cast<u64>(out));
    return nullptr;
}

// `=` of a boolean variable from any value: its truth as a boolean's
// integer (-1 or 0), as PLBoolean::Assign and its realisation give.
const char16_t* npl_work___npl_assign_boolean(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    RightOperand value(Script(c), Object(a[0]));
    SetWord(c, value.Get()->IsTrue() ? ~u64{0} : 0);
    return nullptr;
}

}  // extern "C"
}  // namespace natives_operators
