// Conversions between machine values and script objects: boxing, unboxing,
// truth values, references of the code's own, clones and object casts.
#include <algorithm>
#include <cstdint>

#include "script/compiler/compiler.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/expressions/pointer_parts.h"
#include "script/core/context.h"

namespace Pellion {

namespace {

using ULCZerova2::Reg::kAcc;
using ULCZerova2::Reg::kFill;
using ULCZerova2::Reg::kZero;

// The address is built into the emitted code as an immediate, so the object must stay where it is
// for as long as that code can run.
u64 AddressOf(const void* object) {
    return static_cast<u64>(reinterpret_cast<std::uintptr_t>(object));
}

// A range test: it relies on the type constants from kTypeInt8 to kTypeInt64 being consecutive and
// all integers.
bool IsIntegerType(i32 t) {
    return t >= PLCompiler::kTypeInt8 && t <= PLCompiler::kTypeInt64;
}

}  // namespace

// The operand becomes an object that owns its value; the value register
// serves as the owned register when it is a temporary.
static void TakeOwnership(PLCompiler& c, PLCompiler::Operand& op) {
    op.valueType = PLCompiler::kTypeObject;
    op.isPointer = 0;
    op.displacement = 0;
    op.ownedIsObject = 1;
    if (c.IsTemporary(op.reg)) {
        op.ownedRegister = op.reg;
        return;
    }
    // A register that is not a temporary, such as a cache register, may be given to another value,
    // so the reference is kept in a temporary of its own.
    const i32 o = c.AllocTemporary();
    c.module->EmitMove(static_cast<u32>(o), static_cast<u32>(op.reg));
    op.ownedRegister = o;
}

void PLCompiler::NoteHandedOn(const Operand& op) {
    if (op.copiedVariable) {
        // The holder would keep a copy where the interpreter's keeps the
        // variable's own integer: the body stays interpreted.
        stopped = 1;
        return;
    }
    // Only a plain integer variable named directly by the operand matters here; for anything else
    // v is null or fails the tests below.
    const Variable* v = op.isReference && op.isVariable ? op.variable : nullptr;
    if (!v || v->linked || v->isPointer || v->numberPair || v->borrowed ||
        !IsIntegerType(v->valueType))
        return;
    // Without a declaration there is nothing to record the variable under, so compilation of the
    // body is stopped instead.
    if (v->declaration == kNoDeclaration) {
        stopped = 1;
        return;
    }
    if (std::find(handedOnIntegers.begin(), handedOnIntegers.end(), v->declaration) ==
        handedOnIntegers.end())
        handedOnIntegers.push_back(v->declaration);
}

bool PLCompiler::BoxTransient(Operand& op) {
    // A counter rather than a flag, so that nested calls work: Box skips NoteHandedOn until the
    // outermost call has returned.
    ++transientBoxes;
    const bool ok = Box(op);
    --transientBoxes;
    return ok;
}

// An object is left as it is, a pointer is wrapped together with its class, and a number becomes
// an integer or real number object. On success the operand is an object, and a newly made one is
// owned by it.
bool PLCompiler::Box(Operand& op) {
    if (transientBoxes == 0)
        NoteHandedOn(op);
    if (!LoadOperand(op, false))
        return false;
    if (op.IsObject())
        return true;
    if (op.isPointer) {
        // The register holds only the base. With a displacement of 8 the address pushed is the
        // register plus 8, computed in acc so that the base stays unchanged.
        u32 value = static_cast<u32>(op.reg);
        if (op.displacement != 0) {
            if (!Expressions::EmitPointerAddImmediate(*this, kAcc, value, op.displacement))
                return false;
            value = kAcc;
        }
        // The value may be in acc, so it has to be pushed before acc is loaded with the class
        // address.
        module->EmitPush(value);
        module->EmitMoveImmediate64(kAcc, AddressOf(op.valueClass));
        module->EmitPush(kAcc);
        EmitNativeCall(u"__npl_new_pointer", 2);
        module->EmitPush(kAcc);
        // A cache register still stands for its variable; popping the new object into it would
        // overwrite that variable's value.
        if (op.registerIsCache) {
            CacheUnpin(op.reg);
            op.reg = AllocTemporary();
            op.registerIsCache = 0;
        }
        ReleaseOwned(op);
        module->EmitPop(static_cast<u32>(op.reg));
        TakeOwnership(*this, op);
        return true;
    }
    UnpinToTemporary(op);
    const bool integer = IsIntegerType(op.valueType);
    PLClass* booleanClass = GetCachedClass(kCacheBoolean);
    // Read now, because valueClass is replaced below before the result is used.
    const bool truth = booleanClass && op.valueClass == booleanClass;
    EmitUnaryNativeCall(integer ? u"__npl_new_integer" : u"__npl_new_real_number",
                        static_cast<u32>(op.reg));
    // When one register is both value and owner, writing the new object there first would lose the
    // reference still to be released. The object waits on the stack meanwhile, which also keeps it
    // from a release call that overwrites acc.
    if (op.ownedRegister >= 0 && op.ownedRegister == op.reg) {
        module->EmitPush(kAcc);
        ReleaseOwned(op);
        module->EmitPop(static_cast<u32>(op.reg));
    } else {
        module->EmitMove(static_cast<u32>(op.reg), kAcc);
        ReleaseOwned(op);
    }
    op.valueClass = GetCachedClass(integer ? kCacheInteger : kCacheNumber);
    TakeOwnership(*this, op);
    // A truth value (0 or all bits set) becomes a boolean object, as the
    // interpreter's comparisons give, not the integer -1.
    if (truth)
        return CastObject(op, booleanClass, true);
    return true;
}

// Foretells Box's result without emitting code. Truth values are left out although their machine
// type may be an integer, since Box turns them into boolean objects.
bool PLCompiler::IsBoxedAsInteger(const Operand& op) const {
    PLClass* booleanClass = GetCachedClass(kCacheBoolean);
    return op.inRegister && !op.IsObject() && !op.isPointer && IsIntegerType(op.valueType) &&
           !(booleanClass && op.valueClass == booleanClass);
}

// True does not mean that the operand is now a machine value: an object whose class has no machine
// form is left as it is, so callers still have to test IsObject.
bool PLCompiler::Unbox(Operand& op) {
    if (RefuseNumberPair(op))
        return false;
    if (!op.IsObject())
        return true;
    u8 isPointer = 0;
    const i32 type = ClassToValueType(op.valueClass, &isPointer);
    if (type == kTypeObject && !isPointer)
        return true;
    // A byte pointer object may view another element type, which compiled
    // pointers do not carry; only an argument is taken.
    if (Expressions::IsBytePointerClass(op.valueClass) && !bindingArguments) {
        stopped = 1;
        return false;
    }
    if (!LoadOperand(op, false))
        return false;
    UnpinToTemporary(op);
    const char16_t* native = isPointer             ? u"__npl_realize_pointer"
                             : IsIntegerType(type) ? u"__npl_realize_integer"
                                                   : u"__npl_realize_real_number";
    EmitUnaryNativeCall(native, static_cast<u32>(op.reg));
    // The result is kept on the stack while the old object is released, as the release is a native
    // call that returns in acc too.
    module->EmitPush(kAcc);
    ReleaseOwned(op);
    if (isPointer) {
        // The pointer comes with a reference of its own, kept in a second register; ownedIsObject
        // 0 makes its later release use the pointer native.
        const i32 o = AllocTemporary();
        module->EmitPop(static_cast<u32>(o));
        op.ownedRegister = o;
        op.ownedIsObject = 0;
        module->EmitMove(static_cast<u32>(op.reg), static_cast<u32>(o));
    } else {
        module->EmitPop(static_cast<u32>(op.reg));
    }
    op.valueType = type;
    op.isPointer = isPointer;
    op.displacement = 0;
    // The check's return path releases what live operands own, so the operand must describe its
    // new state before this point.
    EmitExceptionCheck(false);
    return true;
}

bool PLCompiler::ToBoolean(Operand& op) {
    if (RefuseNumberPair(op))
        return false;
    PLClass* booleanClass = GetCachedClass(kCacheBoolean);
    if (op.IsConstant()) {
        // A constant is decided while compiling: true becomes all bits set and false zero, the
        // form the compare instructions give.
        const bool truth = op.constant->IsTrue();
        const i32 t = AllocTemporary();
        if (t < 0)
            return false;
        module->EmitMove(static_cast<u32>(t), truth ? kFill : kZero);
        op.SetConstant(nullptr);
        op.SetRegister(t, booleanClass);
        op.ownedRegister = -1;
        op.attributes = 0;
        return true;
    }
    if (!LoadOperand(op, true))
        return false;
    const u32 r = static_cast<u32>(op.reg);
    if (op.IsObject()) {
        EmitUnaryNativeCall(u"__npl_operator_boolean", r);
        module->EmitPush(kAcc);
        ReleaseOwned(op);
        module->EmitPop(r);
    } else if (!op.isPointer && (op.valueType == kTypeFloat || op.valueType == kTypeDouble)) {
        // A floating compare is needed because -0.0 has its sign bit set: an integer compare with
        // zero would call it true.
        module->Emit3(ULCZerova2::Op::kFCmpNe, r, kZero);
    } else if (op.isPointer || op.valueClass != booleanClass) {
        // An integer 5 becomes all bits set and 0 stays 0. An operand that is already boolean
        // skips this, being in that form.
        module->Emit3(ULCZerova2::Op::kCmpNe, r, kZero);
        // A pointer's own reference is no longer needed by a truth value.
        ReleaseOwned(op);
    }
    const i32 reg = op.reg;
    op.SetRegister(reg, booleanClass);
    op.attributes = 0;
    return true;
}

bool PLCompiler::AddReference(Operand& op) {
    if (!LoadOperand(op, false))
        return false;
    // One owned reference is enough, so a second call adds nothing. Plain numbers have no
    // reference and pass through unchanged.
    if (op.ownedRegister >= 0)
        return true;
    if (op.IsObject()) {
        UnpinToTemporary(op);
        EmitUnaryNativeCall(u"__npl_add_ref", static_cast<u32>(op.reg));
        op.ownedRegister = op.reg;
        op.ownedIsObject = 1;
    } else if (op.isPointer) {
        EmitUnaryNativeCall(u"__npl_add_ptr_ref", static_cast<u32>(op.reg));
        const i32 o = AllocTemporary();
        module->EmitMove(static_cast<u32>(o), static_cast<u32>(op.reg));
        op.ownedRegister = o;
        op.ownedIsObject = 0;
    }
    return true;
}

// The two operands must be distinct, since dst is freed and reset before src is read. src keeps
// its own register and reference.
bool PLCompiler::CloneValue(Operand& dst, Operand& src) {
    if (RefuseNumberPair(src))
        return false;
    FreeOperand(dst);
    dst.valueType = src.valueType;
    dst.attributes = src.attributes;
    dst.isPointer = src.isPointer;
    dst.isVirtual = src.isVirtual;
    dst.valueClass = src.valueClass;
    dst.exactWidth = src.exactWidth;
    dst.copiedVariable = 0;  // a copy of its own, as the interpreter's
    dst.isReference = 0;
    dst.isVariable = 0;
    dst.variable = nullptr;
    dst.registerIsCache = 0;
    dst.ownedRegister = -1;
    dst.displacement = 0;
    if (src.IsConstant()) {
        // Constants are cloned while compiling, so this path emits no code.
        PLObject* copy = src.constant->Clone(context);
        if (!copy)
            return false;
        dst.inRegister = 0;
        dst.SetConstant(copy);
        return true;
    }
    dst.SetConstant(nullptr);
    const i32 t = AllocTemporary();
    if (t < 0)
        return false;
    const u32 r = static_cast<u32>(t);
    if (src.isReference && src.isVariable) {
        LoadVariableTo(src.variable, r);
    } else if (src.isReference) {
        const u32 start = module->GetCodePosition();
        module->EmitLoad(r, WidthOfType(src.valueType, src.isPointer != 0),
                         static_cast<u32>(src.reg), src.displacement);
        NoteAccess(src, start);
    } else if (src.inRegister) {
        module->EmitMove(r, static_cast<u32>(src.reg));
        // Only the base was copied, so the displacement goes with it. The load from a reference
        // above has already used it in the address, and there dst keeps 0.
        dst.displacement = src.displacement;
    } else {
        FreeTemporary(t);
        return false;
    }
    dst.reg = t;
    dst.inRegister = 1;
    if (dst.IsObject()) {
        Flush();
        TemporaryState saved;
        SaveTemporaries(saved);
        EmitUnaryNativeCall(u"__npl_clone_object", r);
        RestoreTemporaries(saved);
        // Moved only after the temporaries are restored, since restoring would put the old value
        // back into r.
        module->EmitMove(r, kAcc);
        dst.ownedRegister = t;
        dst.ownedIsObject = 1;
    }
    return true;
}

// After a cast's native: the operand owns the object of the class, and a
// refused cast has raised.
static void FinishObjectCast(PLCompiler& c, PLCompiler::Operand& op, PLClass* cls) {
    // The callers have set ownedRegister already; the state is completed before the check so that
    // its return path can release the new object.
    op.ownedIsObject = 1;
    op.valueClass = cls;
    op.valueType = PLCompiler::kTypeObject;
    op.isPointer = 0;
    c.EmitExceptionCheck(false);
}

bool PLCompiler::CastObject(Operand& op, PLClass* cls, bool isExplicit) {
    if (!Box(op))
        return false;
    // "var" takes every value as it is (null too): nothing to convert, no
    // new reference, and the value keeps the class known of it.
    if (cls == GetCachedClass(kCacheVar))
        return true;
    // Done before Flush, which clears the cache entries: the value has to be in a temporary of its
    // own by then.
    UnpinToTemporary(op);
    const u32 r = static_cast<u32>(op.reg);
    Flush();
    TemporaryState saved;
    SaveTemporaries(saved);
    // A value the code owns is released by the cast's own call.
    const i32 owned = OwnedObjectRegister(op);
    // EmitReleasingNativeCall returns false before emitting anything if it has no combined form
    // for the native, so the plain call below can follow cleanly.
    if (owned >= 0 &&
        EmitReleasingNativeCall(u"__npl_cast_object",
                                {{true, AddressOf(cls)}, {false, r}, {true, isExplicit ? 1u : 0u}},
                                owned, -1)) {
        RestoreTemporaries(saved);
        module->EmitMove(static_cast<u32>(owned), kAcc);
        if (static_cast<u32>(owned) != r)
            module->EmitMove(r, static_cast<u32>(owned));
        FinishObjectCast(*this, op, cls);
        return true;
    }
    // Words are pushed last to first, giving the same layout as the list above: class on top, then
    // the value, then the explicit flag.
    module->EmitMoveInteger(kAcc, isExplicit ? 1 : 0);
    module->EmitPush(kAcc);
    module->EmitMoveImmediate64(kAcc, AddressOf(cls));
    module->EmitPush(r);
    module->EmitPush(kAcc);
    EmitNativeCall(u"__npl_cast_object", 3);
    RestoreTemporaries(saved);
    if (op.ownedRegister < 0) {
        op.ownedRegister = op.reg;
        module->EmitMove(r, kAcc);
    } else {
        // The old reference is released only after the cast has read the value. ownedIsObject
        // still describes that old reference here; FinishObjectCast changes it afterwards.
        const u32 owned = static_cast<u32>(op.ownedRegister);
        module->EmitPush(kAcc);
        EmitUnaryNativeCall(op.ownedIsObject ? u"__npl_release_ref" : u"__npl_release_ptr_ref",
                            owned);
        module->EmitPop(owned);
        module->EmitMove(r, owned);
    }
    FinishObjectCast(*this, op, cls);
    return true;
}

}  // namespace Pellion
