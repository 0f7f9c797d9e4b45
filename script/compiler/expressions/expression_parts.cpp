/*
 * Shared building blocks for compiling script operators to machine code: some rewrite an operand
 * record, others emit instructions for conversions, stores, native calls and throws. An Operand
 * says where a value lives (constant, register, variable or memory) and what type it has, so each
 * change to the record has to match the code emitted for it. Number operands go through LoadNumber
 * into a temporary, object operands through CallObjectNative, and StoreToPlace writes a result
 * back to a variable or memory. Problems met while compiling are kept in the compiler object, so
 * callers test Failed or a returned false before they use a register number.
 */
#include "script/compiler/expressions/expression_parts.h"

#include <cstdint>
#include <string>
#include <vector>

#include "script/class/class.h"
#include "script/compiler/emit/module_maker.h"
#include "script/core/context.h"
#include "script/parse/code.h"

namespace Pellion::Expressions {

using ULCZerova2::ExecutableModuleMaker;
namespace Reg = ULCZerova2::Reg;

bool Failed(const PLCompiler& c) {
    return c.stopped || c.HasPendingError();
}

SSystem::SString OperatorText(u32 op) {
    // kOperatorCount itself is a legal argument: CallObjectNative uses it as its default for "no
    // operator", and here it gives "?" instead of reading past the table.
    return SSystem::SString(op < kOperatorCount ? kOperatorTable[op].text : u"?");
}

PLObject* ConstantValue(const Operand& op) {
    if (!op.IsConstant())
        return nullptr;
    return op.constant->Dereference();
}

PLClass* ConstantClass(const Operand& op) {
    PLObject* value = ConstantValue(op);
    // The type code is tested before the cast, so a constant that is null, or dereferences to
    // something other than a class, gives null.
    if (!value || value->GetTypeCode() != kTypeClass)
        return nullptr;
    return static_cast<PLClass*>(value);
}

bool IsFunctionClass(const PLCompiler& c, PLClass* cls) {
    PLClass* functionClass = c.GetCachedClass(kCacheFunction);
    // Subclasses of the function class count too. The answer is false when either class is null,
    // so a function class absent from the cache is not an error here.
    return cls && functionClass && cls->IsKindOfClass(functionClass);
}

void MakeConstant(PLCompiler& c, Operand& op, PLObject* value) {
    op.SetConstant(value);
    op.copiedVariable = 0;
    op.numberPair = 0;
    op.pairForm = -1;
    op.inRegister = 0;
    op.isReference = 0;
    op.isVariable = 0;
    op.registerIsCache = 0;
    op.reg = -1;
    op.ownedRegister = -1;
    op.displacement = 0;
    op.variable = nullptr;
    op.attributes = value ? value->GetAttributes() : 0;
    op.valueClass = value ? value->GetClass() : nullptr;
    // isPointer is an output of ClassToValueType, so it is cleared first and then filled in by the
    // call on the next line. A null value reaches that call as a null class.
    op.isPointer = 0;
    op.valueType = c.ClassToValueType(op.valueClass, &op.isPointer);
    // A typed-pointer object held as a constant is a value (null or not),
    // never a machine pointer of its own.
    if (op.isPointer && value && value->Dereference()) {
        op.isPointer = 0;
        op.valueType = PLCompiler::kTypeObject;
    }
}

// The value type is derived from the class, so a number class describes a raw machine number in r.
// Use MakeOwnedObject when r holds an object of that class instead. Ownership fields are not
// assigned here.
void MakeValue(PLCompiler& c, Operand& op, i32 r, PLClass* cls) {
    op.SetRegister(r, cls);
    op.valueClass = cls;
    op.isPointer = 0;
    op.valueType = c.ClassToValueType(cls, &op.isPointer);
    op.inRegister = 1;
    op.reg = r;
    op.isReference = 0;
    op.isVariable = 0;
    op.variable = nullptr;
    op.displacement = 0;
}

void MakeOwnedObject(Operand& op, i32 r, PLClass* cls) {
    op.SetRegister(r, cls);
    op.valueClass = cls;
    op.isPointer = 0;
    // Set directly, not through ClassToValueType: a number class would map to a machine type
    // there, while r holds an object that still has to be unboxed.
    op.valueType = PLCompiler::kTypeObject;
    op.inRegister = 1;
    op.reg = r;
    // Replaces whatever ownership was recorded before. EmitMemberRead and CallObjectNative
    // therefore run ResetOperand on the operand first, so that an earlier reference is not lost.
    op.ownedRegister = r;
    op.ownedIsObject = 1;
    op.isReference = 0;
    op.isVariable = 0;
    op.variable = nullptr;
    op.displacement = 0;
}

void MakeVariableReference(PLCompiler& c, Operand& op, PLCompiler::Variable* v) {
    ResetOperand(c, op);
    // For a number pair isReference and isVariable stay 0 from the reset, so tests such as the one
    // in StoreToPlace do not take the operand for an ordinary variable. Its value type stays
    // kTypeObject.
    if (v->numberPair) {
        // Read where it is used, as the interpreter's operators read the
        // variable's own number when they run.
        op.numberPair = PLCompiler::kNumberPairVariable;
        op.variable = v;
        op.valueClass = v->declaredClass;
        op.attributes = v->modifiers;
        return;
    }
    op.isReference = 1;
    op.isVariable = 1;
    op.variable = v;
    op.valueClass = v->declaredClass;
    op.valueType = v->valueType;
    op.isPointer = v->isPointer;
    op.attributes = v->modifiers;
    op.exactWidth = 1;
}

void ResetOperand(PLCompiler& c, Operand& op) {
    // Comes first because the fields wiped below are the ones that say which register the operand
    // holds and owns.
    c.FreeOperand(op);
    op.SetConstant(nullptr);
    op.valueType = PLCompiler::kTypeObject;
    op.attributes = 0;
    op.isPointer = 0;
    op.isReference = 0;
    op.isVariable = 0;
    op.isVirtual = 0;
    op.inRegister = 0;
    op.registerIsCache = 0;
    op.ownedIsObject = 0;
    op.accessKind = 0;
    op.exactWidth = 0;
    op.copiedVariable = 0;
    op.numberPair = 0;
    op.pairMayBeObject = 0;
    op.pairForm = -1;
    op.reg = -1;
    op.ownedRegister = -1;
    op.displacement = 0;
    op.variable = nullptr;
    op.valueClass = nullptr;
}

void EmitMoveAddress(PLCompiler& c, u32 r, const void* address) {
    // The address becomes part of the compiled code, so what it points to has to live as long as
    // that code does.
    c.module->EmitMoveImmediate64(r, static_cast<u64>(reinterpret_cast<std::uintptr_t>(address)));
}

void EmitMemberRead(PLCompiler& c, Operand& result, u32 p, PLClass* cls, u32 attributes) {
    PLCompiler::MemberRead read;
    // The mark and the cache state are taken before the first push, so they describe the moment
    // when no part of this read has been emitted. The end position is taken after the exception
    // check, so the recorded range covers the whole read.
    read.mark = c.module->GetMark();
    c.SaveCacheState(read.cache);
    read.scratch = p;
    read.sourceIndex = c.sourceIndex;
    c.module->EmitPushRange(p, 2);
    c.EmitNativeCall(u"__npl_get_member_as", 2);
    const i32 t = NewTemporary(c);
    if (t < 0)
        return;
    // The result leaves acc at once, because freeing the old operand may emit code and the
    // exception check uses acc.
    c.module->EmitMove(static_cast<u32>(t), Reg::kAcc);
    ResetOperand(c, result);
    MakeOwnedObject(result, t, cls);
    result.attributes = attributes;
    c.EmitExceptionCheck(false);
    // The record keeps a pointer to the caller's operand, so it is meaningful only while that
    // operand stays where it is. The member's name is filled in afterwards by EmitGetMember.
    read.result = &result;
    read.end = c.module->GetCodePosition();
    c.lastMemberRead = read;
}

PLClass* ClassOfType(const PLCompiler& c, i32 type) {
    switch (type) {
        case PLCompiler::kTypeInt8:
            return c.GetCachedClass(kCacheByte);
        case PLCompiler::kTypeUint8:
        case PLCompiler::kTypeUint16:
            return c.GetCachedClass(kCacheChar);
        case PLCompiler::kTypeInt16:
            return c.GetCachedClass(kCacheShort);
        case PLCompiler::kTypeInt32:
            return c.GetCachedClass(kCacheInt);
        // An unsigned 32-bit value can reach 4294967295, beyond the 2147483647 a signed 32-bit int
        // holds, so it takes the long class.
        case PLCompiler::kTypeUint32:
        case PLCompiler::kTypeInt64:
            return c.GetCachedClass(kCacheLong);
        case PLCompiler::kTypeFloat:
            return c.GetCachedClass(kCacheFloat);
        case PLCompiler::kTypeDouble:
            return c.GetCachedClass(kCacheDouble);
        default:
            return nullptr;
    }
}

PLClass* BooleanClass(const PLCompiler& c) {
    return c.GetCachedClass(kCacheBoolean);
}

void EmitRegisterOp(PLCompiler& c, u32 opcode, u32 d, u32 s) {
    c.module->Emit3(opcode, d, s);
}

// For example, 300 is 0x12C, so int8 and uint8 both keep 0x2C, which is 44; 200 becomes -56 as
// int8 but stays 200 as uint8. Signed types need one extending move, unsigned ones a copy followed
// by an AND with a preset mask register. Other types, int64 and floats among them, are copied
// whole.
void EmitNarrow(PLCompiler& c, i32 type, u32 d, u32 s) {
    switch (type) {
        case PLCompiler::kTypeInt8:
            EmitRegisterOp(c, Op::kMovSxBq, d, s);
            return;
        case PLCompiler::kTypeInt16:
            EmitRegisterOp(c, Op::kMovSxWq, d, s);
            return;
        case PLCompiler::kTypeInt32:
            EmitRegisterOp(c, Op::kMovSxDq, d, s);
            return;
        case PLCompiler::kTypeUint8:
        case PLCompiler::kTypeUint16:
        case PLCompiler::kTypeUint32:
            c.module->EmitMove(d, s);
            EmitRegisterOp(c, Op::kAnd, d, MaskRegisterOf(type));
            return;
        default:
            c.module->EmitMove(d, s);
            return;
    }
}

// Returns the number of a register, not the mask. Any type other than uint8 and uint16 gets the
// 32-bit mask, so call it for unsigned types only.
u32 MaskRegisterOf(i32 type) {
    return type == PLCompiler::kTypeUint8    ? kMaskFF
           : type == PLCompiler::kTypeUint16 ? kMaskFFFF
                                             : kMaskFFFFFFFF;
}

void ConvertToFloat(PLCompiler& c, Operand& op) {
    if (IsFloatType(op.valueType))
        return;
    // The conversion overwrites the register in place. On a variable's cache register this would
    // change the variable, which is why LoadNumber moves such operands to a temporary first.
    EmitRegisterOp(c, Op::kCvtI2F, op.reg, op.reg);
    op.valueType = PLCompiler::kTypeDouble;
    op.valueClass = c.GetCachedClass(kCacheDouble);
}

void ConvertToInteger(PLCompiler& c, Operand& op) {
    if (!IsFloatType(op.valueType))
        return;
    EmitRegisterOp(c, Op::kCvtF2I, op.reg, op.reg);
    // Labelled int64 whatever type the value is meant for; narrowing to a smaller place is left to
    // StoreToPlace.
    op.valueType = PLCompiler::kTypeInt64;
    op.valueClass = c.GetCachedClass(kCacheLong);
}

// wantFloat only steers the conversion of objects. A machine integer is not converted here even
// when wantFloat is true, so a caller that needs a double still has to call ConvertToFloat.
bool LoadNumber(PLCompiler& c, Operand& op, bool wantFloat) {
    if (!c.LoadOperand(op, true))
        return false;
    if (IsObjectValue(op) && !c.Unbox(op))
        return false;
    // The same test again on purpose: Unbox can succeed and still leave an object, when the class
    // does not tell which machine type to read.
    if (IsObjectValue(op)) {
        // A value of no known number class: the interpreter's conversion.
        c.module->EmitPush(op.reg);
        c.EmitNativeCall(wantFloat ? u"__npl_realize_real_number" : u"__npl_realize_integer", 1);
        // The value is parked before the exception check, which uses acc.
        c.module->EmitPush(ULCZerova2::Reg::kAcc);
        // Released before the pop, because the pop overwrites op.reg, which for an owned object is
        // the very register holding the reference.
        c.ReleaseOwned(op);
        c.module->EmitPop(op.reg);
        c.EmitExceptionCheck(false);
        op.valueType = wantFloat ? PLCompiler::kTypeDouble : PLCompiler::kTypeInt64;
        op.valueClass = c.GetCachedClass(wantFloat ? kCacheDouble : kCacheLong);
    }
    // This exit raises no error of its own, so a false result does not prove that one is pending.
    if (op.isPointer || op.valueType < 0)
        return false;
    // Callers may change the register in place, so it must not be the variable's cached copy.
    if (op.registerIsCache)
        c.UnpinToTemporary(op);
    return !Failed(c);
}

void StoreToPlace(PLCompiler& c, Operand& place, u32 s) {
    u32 source = s;
    // A store to memory is cut by its width, but a cache register keeps all 64 bits, so a variable
    // is narrowed here: 70000 stored to an int16 variable becomes 4464. The narrowed copy goes to
    // acc, which leaves s intact for the caller but destroys what acc held.
    if (place.isVariable && IsIntegerType(place.valueType) &&
        place.valueType != PLCompiler::kTypeInt64 && !place.isPointer) {
        EmitNarrow(c, place.valueType, Reg::kAcc, s);
        source = Reg::kAcc;
    }
    if (place.isVariable && place.variable) {
        c.CacheStore(place.variable, source);
        return;
    }
    // Taken before the store so that NoteAccess can tie the emitted instruction to this place.
    const u32 start = c.module->GetCodePosition();
    c.module->EmitStore(source, PLCompiler::WidthOfType(place.valueType, place.isPointer != 0),
                        static_cast<u32>(place.reg), place.displacement);
    c.NoteAccess(place, start);
}

const char16_t* UnevaluatedMessage(u32 op) {
    // The list is filled completely before the first pointer is handed out and is never changed
    // afterwards. Adding to it later could invalidate addresses already written into compiled
    // code.
    static const std::vector<std::u16string> texts = [] {
        std::vector<std::u16string> all;
        for (u32 i = 0; i < kOperatorCount; ++i)
            all.push_back(std::u16string(kOperatorTable[i].text) +
                          u" 演算子は評価されませんでした");
        return all;
    }();
    // The size test also covers the default kOperatorCount, so a call made without an operator
    // code gets no check for a missing value.
    if (op >= texts.size() || op == kOpIdentical || op == kOpNotIdentical || op == kOpLogicalAnd ||
        op == kOpLogicalOr)
        return nullptr;
    return texts[op].c_str();
}

// Whether an assignment operator's left object takes the right one's value
// and keeps no object of it: a number or integer (a variable of its own, a
// machine integer's box, a member of such a class).
static bool TakesValueOnly(const PLCompiler& c, const Operand& left) {
    // False is the cautious answer: the caller then notes the right operand as handed on.
    if (left.isPointer)
        return false;
    const PLCompiler::Variable* v = left.isVariable ? left.variable : nullptr;
    if (v && (c.OwnsItsValue(v) || (!v->linked && IsIntegerType(v->valueType))))
        return true;
    u8 pointer = 0;
    return c.IsNumberClass(left.valueClass) ||
           (left.valueClass && c.ClassToValueType(left.valueClass, &pointer) >= 0 && !pointer);
}

bool CallObjectNative(PLCompiler& c, Operand& left, Operand& right, const char16_t* native,
                      PLClass* resultClass, u32 op) {
    // An operator's operands are borrowed for the call; an assignment's
    // right side may be kept by the left object, and `===` tells whether
    // two are one object (an integer variable's own, in the interpreter).
    if (op >= kOpAssign && op <= kOpShiftRightAssign && !TakesValueOnly(c, left))
        c.NoteHandedOn(right);
    if (op == kOpIdentical || op == kOpNotIdentical) {
        c.NoteHandedOn(left);
        c.NoteHandedOn(right);
    }
    if (!c.BoxTransient(left) || !c.BoxTransient(right))
        return false;
    // Flushing comes after both operands are boxed, so it also covers whatever the boxing left in
    // the cache, and before the scratch registers are filled for the call.
    c.Flush();
    const i32 p = c.ScratchPair();
    if (Failed(c))
        return false;
    PLCompiler::TemporaryState saved;
    c.SaveTemporaries(saved);
    // Operands the code owns are released by the operator's own call (in
    // the order their separate releases would come: left, then right).
    const i32 leftOwned = c.OwnedObjectRegister(left);
    const i32 rightOwned = c.OwnedObjectRegister(right);
    // The combined call is tried only if at least one operand is owned and neither owns a pointer
    // reference. It may still decline by returning false, and then the plain two-word call below
    // is emitted and the operands are released separately.
    const bool releasing =
        (leftOwned >= 0 || rightOwned >= 0) && !c.OwnsPointerReference(left) &&
        !c.OwnsPointerReference(right) &&
        c.EmitReleasingNativeCall(
            native, {{false, static_cast<u64>(left.reg)}, {false, static_cast<u64>(right.reg)}},
            leftOwned, rightOwned);
    if (!releasing) {
        c.module->EmitMove(static_cast<u32>(p), static_cast<u32>(left.reg));
        c.module->EmitMove(static_cast<u32>(p + 1), static_cast<u32>(right.reg));
        c.module->EmitPushRange(static_cast<u32>(p), 2);
        c.EmitNativeCall(native, 2);
    }
    c.RestoreTemporaries(saved);
    // After the combined call the references are already gone, so the records must forget them or
    // the frees below would release them twice. With nothing left to release, the result can wait
    // in acc. Otherwise the frees may emit calls that destroy acc, so the result is pushed and
    // popped into its temporary afterwards.
    if (releasing) {
        c.ForgetOwned(left);
        c.ForgetOwned(right);
    } else {
        c.module->EmitPush(Reg::kAcc);
    }
    // Both operands are freed before the temporary is requested, so their registers are available
    // for the result.
    ResetOperand(c, left);
    c.FreeOperand(right);
    const i32 t = NewTemporary(c);
    if (t < 0)
        return false;
    if (releasing)
        c.module->EmitMove(static_cast<u32>(t), Reg::kAcc);
    else
        c.module->EmitPop(static_cast<u32>(t));
    MakeOwnedObject(left, t, resultClass);
    // Checked before the test for a missing value, so a native that raised leaves with its own
    // exception and not with the operator message.
    c.EmitExceptionCheck(false);
    if (const char16_t* message = UnevaluatedMessage(op)) {
        c.module->EmitMove(Reg::kAcc, static_cast<u32>(t));
        // acc becomes true when the result is zero. The jump is taken when acc is false, so a real
        // value skips the throw, and its target is patched once the length of the throwing code is
        // known.
        EmitRegisterOp(c, Op::kCmpEq, Reg::kAcc, Reg::kZero);
        const u32 toValue = c.module->EmitForwardConditionalNotJump(Reg::kAcc);
        EmitThrowAndReturn(c, message);
        c.module->PatchJump(toValue, c.module->GetCodePosition());
    }
    return !Failed(c);
}

bool MayBeFraction(const PLCompiler& c, const Operand& op) {
    if (op.isPointer)
        return false;
    if (op.IsConstant())
        return !op.constant->IsInteger();
    if (IsFloatType(op.valueType))
        return true;
    // What remains here with a machine type is an integer, which cannot hold a fraction.
    if (!IsObjectValue(op))
        return false;
    u8 pointer = 0;
    return !IsIntegerType(c.ClassToValueType(op.valueClass, &pointer)) || pointer;
}

// A double assigned to an int32 variable needs the object route; a machine int64 does not, since
// StoreToPlace narrows it. For a boolean variable even the integer constant 1 needs it, because
// its type code is not boolean: narrowing would keep low bits instead of taking the truth.
bool NeedsObjectAssignment(const PLCompiler& c, const Operand& target, const Operand& value) {
    if (!target.isVariable || target.isPointer || !IsIntegerType(target.valueType) ||
        value.isPointer)
        return false;
    PLClass* boolean = BooleanClass(c);
    if (target.valueClass != boolean)
        return MayBeFraction(c, value);
    if (value.IsConstant())
        return value.constant->GetTypeCode() != kTypeBoolean;
    return value.valueClass != boolean;
}

// `=` of the variable from a value boxed as an object: one native gives the
// integer the variable's own holder would take (or raises as it would).
static bool AssignIntegerVariableFromObject(PLCompiler& c, Operand& target, Operand& value) {
    if (!c.BoxTransient(value))
        return false;
    // r is overwritten by the pop below, so it has to be a temporary and not a register shared
    // with a cached variable.
    c.UnpinToTemporary(value);
    const u32 r = static_cast<u32>(value.reg);
    const bool truth = target.valueClass == BooleanClass(c);
    c.EmitUnaryNativeCall(truth ? u"__npl_assign_boolean" : u"__npl_assign_integer", r);
    // The result is parked while the value's reference goes.
    c.module->EmitPush(Reg::kAcc);
    c.ReleaseOwned(value);
    c.module->EmitPop(r);
    value.valueType = PLCompiler::kTypeInt64;
    value.valueClass = c.GetCachedClass(kCacheLong);
    c.EmitExceptionCheck(false);
    // Stored only after the exception check, so a native that raises leaves the variable with its
    // old value.
    StoreToPlace(c, target, r);
    c.FreeOperand(value);
    return !Failed(c);
}

bool AssignIntegerVariableThroughObject(PLCompiler& c, Operand& target, Operand& value,
                                        const char16_t* native, u32 op) {
    if (op == kOpAssign)
        return AssignIntegerVariableFromObject(c, target, value);
    // A second operand on the same variable is boxed and changed, while target stays a place to
    // store to. For `x += v`, holder boxes x, the native works on that object, LoadNumber turns
    // the result into a machine integer, and StoreToPlace narrows it into x.
    Operand holder(&c);
    MakeVariableReference(c, holder, target.variable);
    holder.attributes = 0;
    // No result class is given, so LoadNumber cannot read a number type from it and falls back on
    // the realising native when the value is still an object.
    bool ok = c.BoxTransient(holder) && CallObjectNative(c, holder, value, native, nullptr, op) &&
              LoadNumber(c, holder, false);
    if (ok)
        StoreToPlace(c, target, static_cast<u32>(holder.reg));
    // Reached on failure too, so the holder's register is given back on both paths.
    c.FreeOperand(holder);
    return ok && !Failed(c);
}

// The register returned is the variable's live copy, so the instruction may read it but not write
// it. Pinning keeps the cache from reusing it in the meantime.
i32 PinnedCacheRegister(PLCompiler& c, const Operand& op) {
    if (!op.isReference || !op.isVariable || !op.variable || op.isPointer || op.numberPair ||
        op.variable->numberPair || !IsIntegerType(op.valueType))
        return -1;
    const i32 r = c.CacheLoad(op.variable);
    if (r >= 0)
        c.CachePin(r);
    return r;
}

i32 NewTemporary(PLCompiler& c) {
    return c.AllocTemporary();
}

// Raises the error in the compiler, while compiling. EmitThrowAndReturn instead emits code that
// raises when the script runs.
void RaiseOperatorMessage(PLCompiler& c, const char16_t* prefix, u32 op, const char16_t* suffix) {
    SSystem::SString message(prefix);
    message += OperatorText(op);
    message += suffix;
    c.RaiseError(message);
}

void EmitThrowAndReturn(PLCompiler& c, const char16_t* message) {
    // The pushed position is the two-word argument of the next native call, so nothing may be
    // pushed between them. It is set before the throw so that the exception is reported at this
    // place in the source.
    c.EmitPushSourcePosition();
    c.EmitNativeCall(u"__npl_set_currrent_position", 2);
    const i32 p = c.ScratchPair();
    if (Failed(c))
        return;
    EmitMoveAddress(c, static_cast<u32>(p), message);
    c.module->EmitMove(static_cast<u32>(p + 1), Reg::kZero);
    c.module->EmitPushRange(static_cast<u32>(p), 2);
    c.EmitNativeCall(u"__npl_throw_exception", 2);
    c.module->EmitMove(Reg::kAcc, Reg::kZero);
    // Only the emitted code returns here; the compiler goes on writing after it. A conditional
    // throw therefore needs a jump around this block, as in CallObjectNative.
    c.EmitReturnPath(Reg::kAcc);
}

}  // namespace Pellion::Expressions
