// Pieces the expression compiler's files share: opcodes of the instructions
// it writes through the generic writers, operand kinds, result classes of
// machine values, and the small code shapes several operators use.
#pragma once

#include "base/types.h"
#include "runtime/string/string.h"
#include "script/compiler/compiler.h"
#include "script/compiler/emit/module_maker.h"
#include "script/parse/code.h"

namespace Pellion::Expressions {

using Operand = PLCompiler::Operand;

namespace Op = ULCZerova2::Op;

// Sub-codes of the double-precision function group.
namespace Extended {
inline constexpr u32 kAbs = 0x00;
inline constexpr u32 kLog = 0x01;
inline constexpr u32 kPow = 0x02;
inline constexpr u32 kSqrt = 0x03;
inline constexpr u32 kSin = 0x04;
inline constexpr u32 kCos = 0x05;
inline constexpr u32 kTan = 0x06;
inline constexpr u32 kAsin = 0x07;
inline constexpr u32 kAcos = 0x08;
inline constexpr u32 kAtan2 = 0x09;
}  // namespace Extended

// Preset registers holding the masks of the unsigned integer widths.
inline constexpr u32 kMaskFFFFFFFF = 243;
inline constexpr u32 kMaskFFFF = 244;
inline constexpr u32 kMaskFF = 245;
u32 MaskRegisterOf(i32 type);

// Memory operand type "64" of loads and stores.
inline constexpr u32 kWidth64 = 0;

inline bool IsIntegerType(i32 type) {
    return type >= PLCompiler::kTypeInt8 && type <= PLCompiler::kTypeInt64;
}
inline bool IsFloatType(i32 type) {
    return type == PLCompiler::kTypeFloat || type == PLCompiler::kTypeDouble;
}
// A machine number (not an object, not a pointer).
inline bool IsNumber(const Operand& op) {
    return !op.isPointer && op.valueType >= 0;
}
inline bool IsObjectValue(const Operand& op) {
    return !op.isPointer && op.valueType == PLCompiler::kTypeObject;
}
// A truth value in a register (0 or all bits set), not a boolean object.
inline bool IsMachineBoolean(const Operand& op, PLClass* booleanClass) {
    return IsNumber(op) && !op.IsConstant() && booleanClass && op.valueClass == booleanClass;
}
// An error was raised or the compiler met something it does not compile.
bool Failed(const PLCompiler& c);

// The operator's text for messages ("?" for an unknown code).
SSystem::SString OperatorText(u32 op);
// Raises prefix + the operator's text + suffix.
void RaiseOperatorMessage(PLCompiler& c, const char16_t* prefix, u32 op, const char16_t* suffix);

// The constant value of a constant operand (borrowed; dereferenced), or
// null.
PLObject* ConstantValue(const Operand& op);
// The class of a constant class operand, or null.
PLClass* ConstantClass(const Operand& op);
bool IsFunctionClass(const PLCompiler& c, PLClass* cls);

// Makes the operand a constant (takes over the reference); its class and
// value type come from the object.
void MakeConstant(PLCompiler& c, Operand& op, PLObject* value);
// Makes the operand a machine value of the class in register r (no code).
void MakeValue(PLCompiler& c, Operand& op, i32 r, PLClass* cls);
// The cache register of a machine-integer variable, pinned, for one
// instruction that reads it at once: the register LoadVariableTo would
// copy from. -1 (nothing emitted) when the operand is no such variable or
// no cache register is free.
i32 PinnedCacheRegister(PLCompiler& c, const Operand& op);
// Makes the operand an object of the class in r owning that reference.
void MakeOwnedObject(Operand& op, i32 r, PLClass* cls);

// Makes the operand a reference to the variable (no code).
void MakeVariableReference(PLCompiler& c, Operand& op, PLCompiler::Variable* v);
// Frees the operand and forgets its constant: an empty record again.
void ResetOperand(PLCompiler& c, Operand& op);
// Reads a member at run time: p = the object (loaded by `loadObject` into
// the scratch register it is given), p + 1 = the name's text;
// "__npl_get_member_as"; the result, an owned object of the class, goes to
// a new temporary.
template <typename LoadObject>
[[nodiscard]] bool EmitGetMember(PLCompiler& c, Operand& result, PLName name, PLClass* cls,
                                 u32 attributes, LoadObject loadObject);
// push p, 2; "__npl_get_member_as"; the result into a new temporary.
void EmitMemberRead(PLCompiler& c, Operand& result, u32 p, PLClass* cls, u32 attributes);
// Moves a host address into a register (64-bit immediate).
void EmitMoveAddress(PLCompiler& c, u32 r, const void* address);

// The class of a machine value type: int8 byte, uint8 and uint16 char,
// int16 short, int32 int, uint32 and int64 long, float, double.
PLClass* ClassOfType(const PLCompiler& c, i32 type);
PLClass* BooleanClass(const PLCompiler& c);

// op D, S.
void EmitRegisterOp(PLCompiler& c, u32 opcode, u32 d, u32 s);
// Keeps the low bits of an integer of the type, sign- or zero-extended,
// from s into d (nothing for int64 and for other types when d = s is
// already exact).
void EmitNarrow(PLCompiler& c, i32 type, u32 d, u32 s);
// Converts the operand's register between integer and floating kinds (the
// operand must be in a temporary).
void ConvertToFloat(PLCompiler& c, Operand& op);
void ConvertToInteger(PLCompiler& c, Operand& op);

// Loads, unboxes and, when the value is still an object, realises it as an
// integer or a double ("__npl_realize_integer" / "__npl_realize_real_number")
// in a temporary. False when the operand is no number after that.
[[nodiscard]] bool LoadNumber(PLCompiler& c, Operand& op, bool wantFloat);

// Stores register s to the operand's storage place (a variable through the
// cache, else the memory location at the width of its type); integer values
// are narrowed to the place's type first (through acc), so a variable held
// in a cache register reads back as the interpreter's value does.
void StoreToPlace(PLCompiler& c, Operand& place, u32 s);

// The native's two-word call on left and right (both boxed); the result,
// an owned object of the class, replaces left. With the operator's code,
// a result of nothing without a pending exception raises the interpreter's
// "<operator> 演算子は評価されませんでした" and returns from the function.
[[nodiscard]] bool CallObjectNative(PLCompiler& c, Operand& left, Operand& right,
                                    const char16_t* native, PLClass* resultClass,
                                    u32 op = kOperatorCount);

// True when the value may be a number that is not integral (a machine
// float, a real constant, an object of no integer class): an integer
// variable takes it as the interpreter's integer does, through an integer
// object's assignment, which refuses a fraction.
bool MayBeFraction(const PLCompiler& c, const Operand& op);
// True when an integer or boolean variable takes the value only through
// an object of its own kind: an integer variable a value that may be a
// fraction, a boolean variable any value that is not already a truth value
// (the interpreter's boolean takes the truth of whatever it is given).
bool NeedsObjectAssignment(const PLCompiler& c, const Operand& target, const Operand& value);
// `=` or a compound assignment (its native) of an integer variable from
// such a value: the variable's value as an integer object, the native on
// it, the result realised and stored back.
[[nodiscard]] bool AssignIntegerVariableThroughObject(PLCompiler& c, Operand& target,
                                                      Operand& value, const char16_t* native,
                                                      u32 op);

// "<operator> 演算子は評価されませんでした", kept for the life of the
// program (compiled code holds the text's address); null for operators
// whose natives always give a value.
const char16_t* UnevaluatedMessage(u32 op);
// The plain operator under a compound assignment (`+=` gives `+`; any
// other operator itself).
u32 PlainOperator(u32 op);
// The native of an operator on objects ("__npl_operator_add" for `+`,
// "__npl_operator_move_add" for `+=`); null for none.
const char16_t* ObjectNative(u32 op);
// The instruction of a comparison operator, on integers or doubles.
u32 CompareOpcode(u32 op, bool floating);
// The instruction of an arithmetic operator; 0 when it has none.
u32 ArithmeticOpcode(u32 op, bool floating);
// An integer division or remainder: a zero divisor raises the
// interpreter's message and returns from the function, instead of the
// machine's fault (whose message differs).
void EmitDivisionCheck(PLCompiler& c, u32 divisor);

// A temporary for a result; -1 when none is left (raised).
i32 NewTemporary(PLCompiler& c);

// Raises the message (a text that lives as long as the code) at the
// current source position and returns from the function
// ("__npl_throw_exception", then a return path with acc = 0).
void EmitThrowAndReturn(PLCompiler& c, const char16_t* message);

template <typename LoadObject>
bool EmitGetMember(PLCompiler& c, Operand& result, PLName name, PLClass* cls, u32 attributes,
                   LoadObject loadObject) {
    const i32 p = c.ScratchPair();
    if (Failed(c))
        return false;
    if (!loadObject(static_cast<u32>(p)))
        return false;
    EmitMoveAddress(c, static_cast<u32>(p + 1), name.data());
    EmitMemberRead(c, result, static_cast<u32>(p), cls, attributes);
    c.lastMemberRead.name = name.data();
    return !Failed(c);
}

}  // namespace Pellion::Expressions
