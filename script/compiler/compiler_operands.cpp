// Operand records: bringing a value into a register, freeing it, moving a
// record's registers to another one, and releasing the reference an operand
// owns.
#include <bit>
#include <cmath>
#include <cstdint>

#include "script/builtins/number.h"
#include "script/compiler/compiler.h"
#include "script/compiler/emit/module_maker.h"
#include "script/core/context.h"
#include "script/core/reference.h"

namespace Pellion {

namespace {

using ULCZerova2::Reg::kAcc;
using ULCZerova2::Reg::kBp;
using ULCZerova2::Reg::kZero;

// The object itself must exist. The type code is tested before the cast, so GetTarget is asked
// only of a pointer object.
bool IsNullPointer(PLObject* value) {
    return value->GetTypeCode() == kTypePointer &&
           static_cast<PLReference*>(value)->GetTarget() == nullptr;
}

u64 OperandAddressOf(const void* object) {
    return static_cast<u64>(reinterpret_cast<std::uintptr_t>(object));
}

}  // namespace

// True when the record holds a register: its value, or the base of a
// memory location.
static bool HoldsRegister(const PLCompiler::Operand& op) {
    // A variable reference that is not loaded yet does not count: it is reached through
    // `variable`, and reg means nothing until LoadOperand sets inRegister.
    return op.reg >= 0 && (op.inRegister || (op.isReference && !op.isVariable));
}

// Moves a value out of a pinned cache register into a temporary of its own and gives up the pin.
// An operand that is not in a cache register is left as it is.
void PLCompiler::UnpinToTemporary(Operand& op) {
    if (!IsCacheRegister(op.reg))
        return;
    const i32 c = op.reg;
    CacheUnpin(c);
    // Taking a temporary emits no code, so c still holds the value when the move below is emitted.
    const i32 t = AllocTemporary();
    module->EmitMove(static_cast<u32>(t), static_cast<u32>(c));
    op.reg = t;
    op.registerIsCache = 0;
}

// Loads a compile-time constant into a new temporary.
static bool LoadConstant(PLCompiler& c, PLCompiler::Operand& op) {
    PLObject* value = op.constant;
    ULCZerova2::ExecutableModuleMaker& m = *c.module;
    const i32 t = c.AllocTemporary();
    if (t < 0)
        return false;
    const u32 r = static_cast<u32>(t);
    // The only pointer constant that can be loaded is null, and it becomes a plain zero with no
    // owner to release.
    if (op.isPointer) {
        if (!IsNullPointer(value)) {
            c.RaiseError(u"不正なポインタ即値です");
            c.FreeTemporary(t);
            return false;
        }
        m.EmitMove(r, kZero);
    } else if (op.valueType >= PLCompiler::kTypeInt8 && op.valueType <= PLCompiler::kTypeInt64) {
        i64 v = 0;
        if (!value->GetInteger(v)) {
            c.RaiseError(u"不正な整数即値です");
            c.FreeTemporary(t);
            return false;
        }
        m.EmitMoveInteger(r, v);
    } else if (op.valueType == PLCompiler::kTypeFloat || op.valueType == PLCompiler::kTypeDouble) {
        double v = 0;
        if (!value->GetNumber(v)) {
            c.RaiseError(u"不正な数値即値です");
            c.FreeTemporary(t);
            return false;
        }
        // -0.0 == 0.0 is true, so the sign bit has to be asked for separately. For -0.0 the
        // register gets the bits 0x8000000000000000.
        if (v == 0.0 && std::signbit(v))
            m.EmitMoveImmediate64(r, std::bit_cast<u64>(v));  // the emitter's #zero drops the sign
        else
            m.EmitMoveReal(r, v);
    } else if (IsNullPointer(value)) {
        // A null object carries no reference, so no owned register is recorded for it here.
        m.EmitMove(r, kZero);
    } else if (value->GetTypeCode() == kTypeNumber) {
        // A number of its own each time, in the constant's form: a real
        // from its double, an integer-form number by the explicit number
        // cast of the integer (the only native that makes one).
        auto* number = static_cast<PLNumber*>(value);
        if (number->IsIntegerForm()) {
            m.EmitMoveInteger(r, number->GetIntegerValue());
            c.EmitUnaryNativeCall(u"__npl_new_integer", r);
            m.EmitMove(r, kAcc);
            // The cast takes three words, pushed in this order: 1, the integer object in r, and
            // the address of the number class.
            m.EmitMoveInteger(kAcc, 1);
            m.EmitPush(kAcc);
            m.EmitPush(r);
            m.EmitMoveImmediate64(kAcc, OperandAddressOf(c.GetCachedClass(kCacheNumber)));
            m.EmitPush(kAcc);
            c.EmitNativeCall(u"__npl_cast_object", 3);
            // The new number waits on the stack while the integer object in r is released. The pop
            // then puts it into r, so one reference is left for the operand to own.
            m.EmitPush(kAcc);
            c.EmitUnaryNativeCall(u"__npl_release_ref", r);
            m.EmitPop(r);
        } else {
            const double v = number->GetRealValue();
            if (v == 0.0 && std::signbit(v))
                m.EmitMoveImmediate64(r, std::bit_cast<u64>(v));
            else
                m.EmitMoveReal(r, v);
            c.EmitUnaryNativeCall(u"__npl_new_real_number", r);
            m.EmitMove(r, kAcc);
        }
        // The value register is also the owner. ReleaseOwned then emits the release but leaves the
        // register to FreeOperand, so it is freed once.
        op.ownedRegister = t;
        op.ownedIsObject = 1;
    } else if (value->GetTypeCode() == kTypeClass || value->GetTypeCode() == kTypeFunction) {
        // The code keeps the object: one reference of its own (the
        // driver holds it while the code may run).
        c.bakedObjects.push_back(value);
        m.EmitMoveImmediate64(r, OperandAddressOf(value));
        // This reference belongs to the operand and is taken each time the code runs. It is
        // separate from the one bakedObjects stands for, and the release emitted for the operand
        // balances it.
        c.EmitUnaryNativeCall(u"__npl_add_ref", r);
        op.ownedRegister = t;
        op.ownedIsObject = 1;
    } else if (value->GetTypeCode() == kTypeString) {
        SSystem::SString text;
        NBX_IGNORE_STATUS(value->ToString(text), "a string value always has its text");
        // A string without a text buffer is passed as an empty literal, so the emitter gets a
        // valid address in that case too.
        m.EmitMoveStringAddress(text.GetText() ? text.GetText() : u"", text.GetLength());
        c.EmitUnaryNativeCall(u"__npl_new_String", kAcc);
        m.EmitMove(r, kAcc);
        op.ownedRegister = t;
        op.ownedIsObject = 1;
    } else {
        c.RaiseError(u"不正なオブジェクト即値です");
        c.FreeTemporary(t);
        return false;
    }
    op.reg = t;
    op.inRegister = 1;
    op.registerIsCache = 0;
    // This drops the operand's reference to the constant, so `value` must not be used after it.
    // The failing paths return earlier and leave the constant in place.
    op.SetConstant(nullptr);
    return true;
}

// Brings the value into op.reg from whichever form the record has: variable, memory location,
// register or constant. On success inRegister is set and the operand is no longer a reference, so
// a second call finds the value ready.
bool PLCompiler::LoadOperand(Operand& op, bool forceTemporary) {
    if (RefuseNumberPair(op))
        return false;
    if (op.isReference && op.isVariable) {
        Variable* v = op.variable;
        i32 r = -1;
        // Only pointer variables try the cache. When CacheLoad gives a negative register, the
        // block below loads the variable into a temporary instead.
        if (!forceTemporary && v->isPointer) {
            r = CacheLoad(v);
            if (r >= 0) {
                // The pin belongs to the operand from here on; FreeOperand or UnpinToTemporary
                // gives it back.
                CachePin(r);
                op.registerIsCache = 1;
            }
        }
        if (r < 0) {
            r = AllocTemporary();
            if (r < 0)
                return false;
            LoadVariableTo(v, static_cast<u32>(r));
            op.registerIsCache = 0;
        }
        op.reg = r;
        op.inRegister = 1;
        op.isReference = 0;
        op.displacement = 0;
        return true;
    }
    if (op.isReference) {
        // A pinned cache register or the register of an owned reference
        // stays as it is: the value goes to a temporary of its own.
        const i32 base = op.reg;
        // A plain temporary base is overwritten by its own value: with the base in r18, no owner
        // and no accessKind, the load goes from r18 to r18.
        i32 dest = base;
        // A pointer access keeps its base, which tells where a fault was.
        if (IsCacheRegister(base) || base == op.ownedRegister || !IsTemporary(base) ||
            op.accessKind) {
            if (IsCacheRegister(base))
                CacheUnpin(base);
            dest = AllocTemporary();
            if (dest < 0)
                return false;
        }
        // Taken directly before the load, so that the recorded site spans just this instruction.
        const u32 start = module->GetCodePosition();
        module->EmitLoad(static_cast<u32>(dest), WidthOfType(op.valueType, op.isPointer != 0),
                         static_cast<u32>(base), op.displacement);
        // Must come before the fields below change, because the site is built from accessKind, the
        // base in op.reg and the displacement.
        NoteAccess(op, start);
        // An owner's register is kept, since its reference is still to be released. With base r16
        // and dest r17, freeing r16 leaves the temporary count at 2 because r17 is still in use.
        if (dest != base && op.accessKind && IsTemporary(base) && base != op.ownedRegister)
            FreeTemporary(base);
        op.accessKind = 0;
        op.reg = dest;
        op.inRegister = 1;
        op.isReference = 0;
        op.registerIsCache = 0;
        op.displacement = 0;
        return true;
    }
    if (op.inRegister) {
        if (forceTemporary && IsCacheRegister(op.reg)) {
            UnpinToTemporary(op);
            if (op.reg < 0)
                return false;
        }
        return true;
    }
    if (op.constant)
        return LoadConstant(*this, op);
    // The record holds no value at all. No error is raised at this point.
    return false;
}

// Gives back the registers and the owned reference but keeps the type, variable and constant. A
// second call does nothing more, as the register fields are then -1.
void PLCompiler::FreeOperand(Operand& op) {
    if (HoldsRegister(op)) {
        const i32 r = op.reg;
        // The release code reads the owned register, so it is emitted while that register is still
        // marked as in use.
        ReleaseOwned(op);
        if (IsCacheRegister(r))
            CacheUnpin(r);
        else
            FreeTemporary(r);
    }
    if (op.formRegister >= 0)
        FreeTemporary(op.formRegister);
    op.formRegister = -1;
    if (op.numberPair == kNumberPairValue)
        op.numberPair = 0;
    op.inRegister = 0;
    op.registerIsCache = 0;
    op.reg = -1;
    op.ownedRegister = -1;
}

// Hands src's registers and owned reference to dst. Each record keeps its own place in the live
// operand list, so `next` is not copied.
void PLCompiler::MoveOperand(Operand& dst, Operand& src) {
    if (&dst == &src)
        return;
    // What dst held must be freed before its fields are overwritten, or its registers would stay
    // marked as in use.
    FreeOperand(dst);
    dst.valueType = src.valueType;
    dst.attributes = src.attributes;
    dst.isPointer = src.isPointer;
    dst.isReference = src.isReference;
    dst.isVariable = src.isVariable;
    dst.isVirtual = src.isVirtual;
    dst.inRegister = src.inRegister;
    dst.registerIsCache = src.registerIsCache;
    dst.ownedIsObject = src.ownedIsObject;
    dst.accessKind = src.accessKind;
    dst.reg = src.reg;
    dst.ownedRegister = src.ownedRegister;
    dst.displacement = src.displacement;
    dst.variable = src.variable;
    dst.valueClass = src.valueClass;
    dst.exactWidth = src.exactWidth;
    dst.copiedVariable = src.copiedVariable;
    dst.numberPair = src.numberPair;
    dst.pairMayBeObject = src.pairMayBeObject;
    dst.pairForm = src.pairForm;
    dst.formRegister = src.formRegister;
    // SetConstant takes over a reference and releases the old constant. Adding one first gives dst
    // its own and keeps the object alive when both records hold the same constant.
    PLObject::AddRef(src.constant);
    dst.SetConstant(src.constant);
    // With these cleared, a later FreeOperand on src frees nothing that dst now holds.
    src.inRegister = 0;
    src.registerIsCache = 0;
    src.reg = -1;
    src.ownedRegister = -1;
    src.formRegister = -1;
    src.numberPair = 0;
    src.pairMayBeObject = 0;
}

// Call this after the access is emitted, because RecordAccessSite takes the current code position
// as the end. A negative base stands for op.reg.
void PLCompiler::NoteAccess(const Operand& op, u32 start, i32 base) {
    if (!op.accessKind)
        return;
    RecordAccessSite(start, op.accessKind, static_cast<u32>(base >= 0 ? base : op.reg),
                     op.displacement);
}

// Records a code range together with the references that live operands own at that point.
void PLCompiler::RecordAccessSite(u32 start, u32 kind, u32 base, i32 displacement) {
    ULCZerova2::ExecutableModuleMaker::AccessSite site{start, module->GetCodePosition(), kind, base,
                                                       displacement};
    const i32 first = static_cast<i32>(ULCZerova2::Reg::kFirstTemporary);
    for (const Operand* live = liveOperands; live; live = live->next) {
        const bool holdsRegister = live->inRegister || (live->isReference && !live->isVariable);
        const i32 owned = live->ownedRegister;
        // Only owners within the temporaries in use are listed: with a count of 3, that is r16 to
        // r18.
        if (!holdsRegister || owned < first || owned >= first + temporaries.count)
            continue;
        const u32 at = module->AddAccessOwned(
            static_cast<u32>(owned) |
            (live->ownedIsObject ? ULCZerova2::ExecutableModuleMaker::kOwnedObject : 0));
        // The first entry's index and a count describe the whole list, since the loop adds its
        // entries one after another.
        if (site.ownedCount++ == 0)
            site.ownedFirst = at;
    }
    module->AddAccessSite(site);
}

// Emits the release and frees a separate owner register. When the owner is the value register
// itself, that register stays taken until FreeOperand.
void PLCompiler::ReleaseOwned(Operand& op) {
    if (!HoldsRegister(op) || op.ownedRegister < 0)
        return;
    Flush();
    EmitReleaseReference(static_cast<u32>(op.ownedRegister), op.ownedIsObject != 0);
    if (op.ownedRegister != op.reg)
        FreeTemporary(op.ownedRegister);
    op.ownedRegister = -1;
}

i32 PLCompiler::OwnedObjectRegister(const Operand& op) const {
    return HoldsRegister(op) && op.ownedRegister >= 0 && op.ownedIsObject ? op.ownedRegister : -1;
}

bool PLCompiler::OwnsPointerReference(const Operand& op) const {
    return HoldsRegister(op) && op.ownedRegister >= 0 && !op.ownedIsObject;
}

// Like ReleaseOwned but with no release emitted: the reference lives on, so other code must have
// taken it over.
void PLCompiler::ForgetOwned(Operand& op) {
    if (!HoldsRegister(op) || op.ownedRegister < 0)
        return;
    if (op.ownedRegister != op.reg)
        FreeTemporary(op.ownedRegister);
    op.ownedRegister = -1;
}

void PLCompiler::FreePendingThis() {
    if (!pendingThis)
        return;
    // Destroying an operand does not free its registers, so this has to come before the reset.
    FreeOperand(*pendingThis);
    pendingThis.reset();
}

}  // namespace Pellion
