// CompileSubscript: elements of arrays, hash maps and other objects.
// Typed pointers are not compiled (the function stays interpreted).
#include "script/builtins/array_class.h"
#include "script/builtins/root_classes.h"
#include "script/class/class.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/expressions/expression_parts.h"
#include "script/interp/context.h"

namespace Pellion {

using namespace Expressions;
namespace Reg = ULCZerova2::Reg;

namespace {

// The element class of a generic array or hash-map class, or null.
PLClass* ElementClassOf(PLClass* cls) {
    if (!cls)
        return nullptr;
    if (cls->IsKindOf(&PLGenericArrayClass::classInfo))
        return static_cast<PLGenericArrayClass*>(cls)->GetElementClass();
    if (cls->IsKindOf(&PLGenericHashMapClass::classInfo))
        return static_cast<PLGenericHashMapClass*>(cls)->GetValueClass();
    return nullptr;
}

}  // namespace

bool PLCompiler::CompileSubscript(Operand& left, Operand& index) {
    if (left.isPointer) {
        stopped = 1;
        return false;
    }
    if (!Box(index) || !Box(left))
        return false;
    module->EmitPush(static_cast<u32>(index.reg));
    module->EmitPush(static_cast<u32>(left.reg));
    EmitNativeCall(u"__npl_get_element_as", 2);
    module->EmitPush(Reg::kAcc);
    PLClass* elementClass = ElementClassOf(left.valueClass);
    ResetOperand(*this, left);
    FreeOperand(index);
    const i32 t = NewTemporary(*this);
    if (t < 0)
        return false;
    module->EmitPop(static_cast<u32>(t));
    MakeOwnedObject(left, t, elementClass);
    EmitExceptionCheck(false);
    return !Failed(*this);
}

}  // namespace Pellion
