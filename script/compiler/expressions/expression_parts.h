// Pieces the expression compiler's files share: opcodes of the instructions
// it writes through the generic writers, operand kinds, result classes of
// machine values, and the small code shapes several operators use.
#pragma once

#include "base/types.h"
#include "runtime/string/string.h"
#include "script/compiler/compiler.h"

namespace Pellion::Expressions {

using Operand = PLCompiler::Operand;

// Register-only instructions written with Emit2/Emit3/Emit4.
namespace Op {
inline constexpr u32 kMove = 0x90;
inline constexpr u32 kFloatToInteger = 0x92;  // cvt.f2i D, S
inline constexpr u32 kIntegerToFloat = 0x93;  // cvt.i2f D, S
inline constexpr u32 kShiftRightLogicalImmediate = 0x94;
inline constexpr u32 kShiftRightArithmeticImmediate = 0x95;
inline constexpr u32 kShiftLeftImmediate = 0x96;
inline constexpr u32 kMaskMove = 0x97;  // D = (S AND K) OR (D AND NOT K)
inline constexpr u32 kNegate = 0x9C;
inline constexpr u32 kNot = 0x9D;
inline constexpr u32 kFloatNegate = 0x9E;
inline constexpr u32 kAdd = 0xA0;
inline constexpr u32 kSub = 0xA1;
inline constexpr u32 kMul = 0xA2;
inline constexpr u32 kDiv = 0xA3;
inline constexpr u32 kMod = 0xA4;
inline constexpr u32 kAnd = 0xA5;
inline constexpr u32 kOr = 0xA6;
inline constexpr u32 kXor = 0xA7;
inline constexpr u32 kShiftRightLogical = 0xA8;
inline constexpr u32 kShiftRightArithmetic = 0xA9;
inline constexpr u32 kShiftLeft = 0xAA;
inline constexpr u32 kSignExtend32 = 0xAB;  // mov.sx.dq
inline constexpr u32 kSignExtend16 = 0xAC;  // mov.sx.wq
inline constexpr u32 kSignExtend8 = 0xAD;   // mov.sx.bq
inline constexpr u32 kFloatAdd = 0xB0;
inline constexpr u32 kFloatSub = 0xB1;
inline constexpr u32 kFloatMul = 0xB2;
inline constexpr u32 kFloatDiv = 0xB3;
inline constexpr u32 kCompareNotEqual = 0xC0;  // then eq, lt, le, gt, ge
inline constexpr u32 kCompareEqual = 0xC1;
inline constexpr u32 kCompareLess = 0xC2;
inline constexpr u32 kCompareLessOrEqual = 0xC3;
inline constexpr u32 kCompareGreater = 0xC4;
inline constexpr u32 kCompareGreaterOrEqual = 0xC5;
inline constexpr u32 kFloatCompareNotEqual = 0xC8;  // the same order
inline constexpr u32 kFloatCompareEqual = 0xC9;
inline constexpr u32 kFloatCompareLess = 0xCA;
inline constexpr u32 kFloatCompareLessOrEqual = 0xCB;
inline constexpr u32 kFloatCompareGreater = 0xCC;
inline constexpr u32 kFloatCompareGreaterOrEqual = 0xCD;
inline constexpr u32 kPop = 0xDD;
}  // namespace Op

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
// An error was raised or the compiler met something it does not compile.
bool Failed(const PLCompiler& c);

// The operator's text for messages ("?" for an unknown code).
SSystem::SString OperatorText(u32 op);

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

// A temporary for a result; -1 when none is left (raised).
i32 NewTemporary(PLCompiler& c);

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
    return !Failed(c);
}

}  // namespace Pellion::Expressions
