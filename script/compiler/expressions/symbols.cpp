// Names in expressions: local variables, members of this and of classes,
// classes, globals and the literal words; member access with `.` and `::`;
// `super`.
#include <memory>

#include "script/builtins/memory/structure_class.h"
#include "script/class/class.h"
#include "script/class/function_object.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/expressions/expression_parts.h"
#include "script/compiler/expressions/pointer_parts.h"
#include "script/compiler/expressions/super.h"
#include "script/core/context.h"
#include "script/core/reference.h"
#include "script/machine/virtual_machine.h"
#include "script/parse/code.h"
#include "script/parse/code_stream.h"

namespace Pellion {

using namespace Expressions;
namespace Reg = ULCZerova2::Reg;

namespace {

// The text is built from a pointer and a length, so the name need not end in a null character.
SSystem::SString Text(PLName name) {
    return SSystem::SString(name.data(), static_cast<int>(name.size()));
}

// A null class gives false, so callers may pass the class of an operand that has none.
bool IsStructureClass(PLClass* cls) {
    return cls && cls->IsKindOf(&PLStructuredPointerClass::classInfo);
}

// A member found by a lookup: the holder owns the reference.
PLObject* MemberValue(PLObjectHolder& holder) {
    // The value is borrowed: a caller that keeps it past the holder adds a reference or clones it.
    // An empty holder gives null.
    return holder ? holder->Dereference() : nullptr;
}

// The class every value of the member has. A member of a number or string
// type holds its value itself; a member of a class type (or `var`) is a
// pointer that assignment re-binds, to any value of its declared class
// (none for `var`): its present value's class says nothing of later ones.
PLClass* MemberClass(PLObjectHolder& holder) {
    if (!holder)
        return nullptr;
    switch (holder->GetTypeCode()) {
        case kTypePointer:
            return static_cast<PLPointer*>(holder.Get())->GetDeclaredClass();
        // A reference tells nothing about the class of what it will refer to, so the class stays
        // unknown.
        case kTypeReference:
            return nullptr;
        default: {
            PLObject* value = holder->Dereference();
            return value ? value->GetClass() : nullptr;
        }
    }
}

// An empty holder gives 0, which carries neither const nor an access restriction.
u32 MemberAttributes(PLObjectHolder& holder) {
    return holder ? holder->GetAttributes() : 0;
}

// A number, integer, boolean or string constant copied at compile time.
bool IsCopiedConstant(PLObject* value, bool withStrings) {
    if (!value)
        return false;
    const u32 code = value->GetTypeCode();
    // The flag swaps the third kind instead of adding one: with strings, a boolean is not copied;
    // without them, a string is not. Whatever is refused here is left to be read at run time.
    return code == kTypeNumber || code == kTypeInteger ||
           (withStrings ? code == kTypeString : code == kTypeBoolean);
}

// Null where there is no this variable; CheckAccess then refuses a restricted member of any class.
PLClass* ThisClass(const PLCompiler& c) {
    return c.thisVariable ? c.thisVariable->declaredClass : nullptr;
}

// The member read at run time from the object in the this variable.
bool ReadThisMember(PLCompiler& c, Operand& operand, PLName name, PLClass* cls, u32 attributes) {
    // A const function adds const to whatever the member declares. The bit is only ever added, so
    // a const member stays const in other functions too.
    if (c.function.flags & PLCompiler::kFunctionConst)
        attributes |= PLCompiler::kModifierConst;
    // The callback fills register p with the object to read from. Here that is the this variable
    // as it stands when the code runs.
    return EmitGetMember(c, operand, name, cls, attributes, [&](u32 p) {
        c.LoadVariableTo(c.thisVariable, p);
        return true;
    });
}

bool ReadMemberOf(PLCompiler& c, Operand& operand, PLName name, PLClass* cls, u32 attributes,
                  const void* object) {
    // The object's address is written into the code, so the object must stay where it is while
    // that code can run. Callers pass a class or the machine's own object, not an instance.
    return EmitGetMember(c, operand, name, cls, attributes, [&](u32 p) {
        EmitMoveAddress(c, p, object);
        return true;
    });
}

// A function of the class's function table as a constant; false when none.
bool TakeMethod(PLCompiler& c, Operand& operand, PLClass* cls, PLName name) {
    // The operand is left untouched when no method is found, so the caller can go on to its next
    // lookup.
    PLFunctionObject* method = cls ? cls->FindFunction(name) : nullptr;
    if (!method)
        return false;
    ResetOperand(c, operand);
    MakeConstant(c, operand, method);
    return true;
}

bool PendingThisIsVariable(PLCompiler& c) {
    // A method operand carries no object of its own; the object for the call waits in pendingThis.
    // What an earlier name left there is freed first. The result is true in each case, so callers
    // can return it as their own.
    c.FreePendingThis();
    c.pendingThis = std::make_unique<Operand>(&c);
    MakeVariableReference(c, *c.pendingThis, c.thisVariable);
    return true;
}

}  // namespace

bool PLCompiler::CheckAccess(PLClass* memberClass, u32 attributes, PLName name,
                             const char16_t* suffix) {
    // A restricted member is open only to code whose this class is exactly the member's class;
    // being a subclass is not enough. For example, code in B, derived from A, is refused when
    // memberClass is A, and passes when the caller gives B.
    if ((attributes & kAccessMask) == 0 || ThisClass(*this) == memberClass)
        return true;
    SSystem::SString message = Text(name);
    message += suffix;
    RaiseError(message);
    return false;
}

// The first match wins: local variable, member of this, method, member of the class, class name,
// global, literal word. The literal words come last, so anything found earlier under such a name
// hides them. Changing the order changes what existing scripts mean.
bool PLCompiler::CompileSymbol(Operand& operand, PLName name) {
    if (Variable* v = FindVariable(name)) {
        MakeVariableReference(*this, operand, v);
        return true;
    }
    if (PLClass* cls = ThisClass(*this)) {
        if (IsStructureClass(cls)) {
            // A field of the structure `this` points at.
            if (static_cast<PLStructuredPointerClass*>(cls)->FindField(name)) {
                // The operand first becomes the this variable, then CompileStructureMember turns
                // it into the field, just as for a field named after an explicit pointer.
                MakeVariableReference(*this, operand, thisVariable);
                return CompileStructureMember(operand, name);
            }
        } else if (PLObject* layout = cls->GetInstanceTemplate()) {
            // The instance template stands in for an object that does not exist yet: it supplies
            // only the member's class and attributes, while the value is read from this at run
            // time.
            PLObjectHolder member(layout->FindMember(context, name), context);
            if (member) {
                return ReadThisMember(*this, operand, name, MemberClass(member),
                                      MemberAttributes(member));
            }
        }
        if (TakeMethod(*this, operand, cls, name)) {
            // Virtual, so that an override in the class of the actual object is the one called.
            operand.isVirtual = IsStructureClass(cls) ? 0 : 1;
            return PendingThisIsVariable(*this);
        }
        PLObjectHolder member(cls->FindMember(context, name), context);
        if (member) {
            return ReadMemberOf(*this, operand, name, MemberClass(member), MemberAttributes(member),
                                cls);
        }
    }
    if (PLClass* cls = context->FindClass(name)) {
        // The constant needs a reference of its own; the same holds for the function taken from a
        // global below.
        cls->AddRef();
        MakeConstant(*this, operand, cls);
        return true;
    }
    PLObject* machine = context->GetMachine()->GetMachineObject();
    PLObjectHolder global(machine->FindMember(context, name), context);
    if (global) {
        PLObject* value = MemberValue(global);
        const bool isConst = (MemberAttributes(global) & kModifierConst) != 0;
        // Only a const global can be copied, since any other may change before the code runs. The
        // clone keeps the operand separate from the global's own object.
        if (isConst && IsCopiedConstant(value, false)) {
            MakeConstant(*this, operand, value->Clone(context));
            return !Failed(*this);
        }
        // A function is taken as it stands at compile time, whether or not the global is const,
        // and is shared, not cloned.
        if (value && value->GetTypeCode() == kTypeFunction) {
            value->AddRef();
            MakeConstant(*this, operand, value);
            return true;
        }
        // All other globals are read from the machine's object when the code runs, so they show
        // assignments made after compilation.
        return ReadMemberOf(*this, operand, name, MemberClass(global), MemberAttributes(global),
                            static_cast<PLObject*>(machine));
    }
    if (name == u"null") {
        MakeConstant(*this, operand, context->NewPointer(nullptr, nullptr));
        return true;
    }
    if (name == u"true" || name == u"false") {
        MakeConstant(*this, operand, context->NewBoolean(name == u"true"));
        return true;
    }
    if (name == u"undefined") {
        MakeConstant(*this, operand, context->NewReference(nullptr));
        return true;
    }
    SSystem::SString message(u"自明でないシンボル '");
    message += Text(name);
    message += u"'";
    RaiseError(message);
    stopped = 1;
    return false;
}

bool PLCompiler::CompileSuper(Operand& operand, PLCodeStream& stream) {
    PLClass* cls = ThisClass(*this);
    PLClass* superClass = cls ? cls->GetSuperClass() : nullptr;
    if (!superClass) {
        RaiseError(u"super は存在しません");
        return false;
    }
    // The group is only peeked at, because CompileSuperConstructorCall matches it from the stream
    // itself.
    if (PLCodeStream::IsGroup(stream.Peek(0), kBracketRound))
        return CompileSuperConstructorCall(*this, operand, stream, superClass);
    // A missing dot and a missing name after it both leave the token null and end in the same
    // error.
    PLCode* token = stream.MatchOperator(kOpMember) ? stream.MatchSymbol(nullptr) : nullptr;
    if (!token) {
        RaiseError(u"super メンバが指定されていません");
        return false;
    }
    const PLName name = NameOf(static_cast<PLCodeSymbol*>(token)->GetName());
    PLObjectHolder member(superClass->FindMember(context, name), context);
    if (member) {
        PLObject* value = MemberValue(member);
        if (value) {
            // The holder gives up its reference on return, so the constant takes another.
            value->AddRef();
            MakeConstant(*this, operand, value);
        }
        FreePendingThis();
        pendingThis = std::make_unique<Operand>(this);
        // For a member of the super class, the pending object is that class itself, not this.
        superClass->AddRef();
        MakeConstant(*this, *pendingThis, superClass);
        return value != nullptr;
    }
    // The method runs on the current this but is not marked virtual as in CompileSymbol: virtual
    // dispatch would lead an override that calls super back to itself.
    if (TakeMethod(*this, operand, superClass, name))
        return PendingThisIsVariable(*this);
    SSystem::SString message = Text(name);
    message += u" メンバが見つかりません";
    RaiseError(message);
    return false;
}

bool PLCompiler::CompileMemberAccess(Operand& operand, PLCodeStream& stream, u32 op) {
    if (RefuseNumberPair(operand))
        return false;
    PLCode* token = stream.MatchSymbol(nullptr);
    if (!token) {
        RaiseError(u"数式の書式エラー：メンバが指定されていません");
        return false;
    }
    const PLName name = NameOf(static_cast<PLCodeSymbol*>(token)->GetName());
    // The left side moves into pendingThis, where it stays as the object for a following call, and
    // the operand is free to take the member. From here on, left refers into pendingThis and is
    // valid only until that is freed or replaced.
    FreePendingThis();
    pendingThis = std::make_unique<Operand>(this);
    MoveOperand(*pendingThis, operand);
    Operand& left = *pendingThis;
    PLClass* cls = left.valueClass;
    // When the left side is a class named in the script, its members are looked up in that class,
    // not in the class its value belongs to.
    PLClass* staticClass = ConstantClass(left);
    if (staticClass)
        cls = staticClass;
    // Without a known class there is nothing to look the name up in, as with a value read from a
    // var member.
    if (!cls) {
        RaiseError(u"抽象オブジェクトのメンバ参照です");
        stopped = 1;
        return false;
    }
    if (!staticClass && IsStructureClass(cls) &&
        static_cast<PLStructuredPointerClass*>(cls)->FindField(name)) {
        // The field of the structure becomes the result.
        if (!CompileStructureMember(left, name))
            return false;
        ResetOperand(*this, operand);
        MoveOperand(operand, left);
        // A field needs no pending object. The reset must follow the move, since left lives inside
        // pendingThis.
        pendingThis.reset();
        return true;
    }
    if (left.isPointer && !IsStructureClass(cls) && !HasOtherElements(cls)) {
        // A byte pointer may view elements of another type, which the
        // interpreter's methods count in and compiled pointers do not carry.
        stopped = 1;
        return false;
    }
    if (staticClass) {
        PLObjectHolder member(staticClass->FindMember(context, name), context);
        if (member) {
            const u32 attributes = MemberAttributes(member);
            if (!CheckAccess(staticClass, attributes, name, u" は保護されたメンバです"))
                return false;
            PLObject* value = MemberValue(member);
            const u32 code = value ? value->GetTypeCode() : kTypeOther;
            // A class or function becomes a constant directly, and pendingThis keeps the class on
            // the left for a call.
            if (code == kTypeClass || code == kTypeFunction) {
                value->AddRef();
                MakeConstant(*this, operand, value);
                return true;
            }
            // Const numbers, integers and strings are copied here; a const boolean takes the
            // run-time read below.
            if ((attributes & kModifierConst) && IsCopiedConstant(value, true)) {
                MakeConstant(*this, operand, value->Clone(context));
                return !Failed(*this);
            }
            // The run-time read needs the left side as an object in a register, so it is boxed
            // before the register number is taken.
            if (!Box(left))
                return false;
            const u32 objectRegister = static_cast<u32>(left.reg);
            return EmitGetMember(*this, operand, name, MemberClass(member), attributes, [&](u32 p) {
                module->EmitMove(p, objectRegister);
                return true;
            });
        }
    } else if (PLObject* layout = cls->GetInstanceTemplate()) {
        PLObjectHolder member(layout->FindMember(context, name), context);
        if (member) {
            const u32 attributes = MemberAttributes(member);
            // The class compared is that of the left operand, which need not be the one that
            // declared the member.
            if (!CheckAccess(cls, attributes, name, u" は保護されたメンバです"))
                return false;
            if (!Box(left))
                return false;
            const u32 objectRegister = static_cast<u32>(left.reg);
            // Const passes from the object to its member: a member declared without const still
            // reads as const through a const operand.
            return EmitGetMember(*this, operand, name, MemberClass(member),
                                 attributes | (left.attributes & kModifierConst), [&](u32 p) {
                                     module->EmitMove(p, objectRegister);
                                     return true;
                                 });
        }
    }
    if (op == kOpScope && !staticClass) {
        RaiseError(u":: 演算子の左辺がクラスではありません");
        stopped = 1;
        return false;
    }
    // Methods are looked up last, so a member of the same name hides the method.
    PLFunctionObject* method = cls->FindFunction(name);
    if (!method) {
        SSystem::SString message = Text(name);
        message += u" メンバが見つかりません";
        RaiseError(message);
        stopped = 1;
        return false;
    }
    ResetOperand(*this, operand);
    MakeConstant(*this, operand, method);
    // Access to a method is judged by the class that owns it. If A owns a restricted method found
    // through B, only code in A may name it. A method without an owner is judged by the class it
    // was found through.
    PLClass* owner = method->GetOwnerClass() ? method->GetOwnerClass() : cls;
    if (!CheckAccess(owner, method->GetAttributes(), name, u" は保護されたメンバです"))
        return false;
    // Methods of structure classes are not dispatched virtually.
    operand.isVirtual = staticClass || IsStructureClass(cls) ? 0 : 1;
    return true;
}

}  // namespace Pellion
