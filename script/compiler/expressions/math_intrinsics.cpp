// The Math functions compiled inline. A call is recognised by its native:
// the Math class's own function of that name. Constant arguments are
// folded by calling that native at compile time, so the constant is the
// interpreter's own answer.
//
// Only forms whose instruction gives the Math class's result bit for bit
// are inline: max and min compare the way the class does (a >= b, a <= b:
// a NaN on either side selects b), and atan, log10 and floor stay calls of
// the native, because the two-argument arc tangent of (x, 1), a logarithm
// times 1/log(10) and the integer floor instruction differ from the
// library functions for some arguments.
#include <cmath>
#include <vector>

#include "script/builtins/math/math_class.h"
#include "script/class/class.h"
#include "script/class/function_object.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/expressions/expression_parts.h"
#include "script/core/context.h"

namespace Pellion {

using namespace Expressions;
namespace Reg = ULCZerova2::Reg;

namespace {

enum class Form { kUnary, kPow, kAtan2, kRint, kRound, kMax, kMin };

struct Intrinsic {
    const char16_t* name;
    Form form;
    u32 subCode;  // of the double-precision function group (kUnary)
};

constexpr Intrinsic kIntrinsics[] = {
    {u"abs", Form::kUnary, Extended::kAbs},
    {u"log", Form::kUnary, Extended::kLog},
    {u"pow", Form::kPow, Extended::kPow},
    {u"sqrt", Form::kUnary, Extended::kSqrt},
    {u"sin", Form::kUnary, Extended::kSin},
    {u"cos", Form::kUnary, Extended::kCos},
    {u"tan", Form::kUnary, Extended::kTan},
    {u"asin", Form::kUnary, Extended::kAsin},
    {u"acos", Form::kUnary, Extended::kAcos},
    {u"atan2", Form::kAtan2, Extended::kAtan2},
    {u"rint", Form::kRint, 0},
    {u"round", Form::kRound, 0},
    {u"max", Form::kMax, 0},
    {u"min", Form::kMin, 0},
};

const Intrinsic* FindIntrinsic(PLName name) {
    for (const Intrinsic& intrinsic : kIntrinsics) {
        if (name == intrinsic.name)
            return &intrinsic;
    }
    return nullptr;
}

// True when the prototype's native is the Math class's function of the
// name (a script's own function of that name is never inlined).
bool IsMathNative(PLCompiler& c, PLFunctionPrototype* prototype, PLName name) {
    PLClass* math = c.context->FindClass(u"Math");
    if (!math || !math->IsKindOf(&PLMathClass::classInfo))
        return false;
    PLObjectHolder member(math->FindMember(c.context, name), c.context);
    PLObject* value = member ? member->Dereference() : nullptr;
    if (!value || value->GetTypeCode() != kTypeFunction)
        return false;
    auto* function = static_cast<PLFunctionObject*>(value);
    for (u32 i = 0; i < function->GetPrototypeCount(); ++i) {
        if (function->GetPrototype(i)->GetNative() == prototype->GetNative())
            return true;
    }
    return false;
}

bool Fold(PLCompiler& c, PLFunctionPrototype* prototype, PLCompiler::OperandList& arguments,
          Operand& result) {
    std::vector<PLObject*> values;
    for (auto& argument : arguments)
        values.push_back(argument->constant);
    PLObject* value = prototype->GetNative()(c.context, prototype->GetNativeData(), nullptr,
                                             values.data(), static_cast<u32>(values.size()));
    if (!value || c.HasPendingError()) {
        c.context->ReleaseObject(value);
        return false;
    }
    ResetOperand(c, result);
    MakeConstant(c, result, value);
    return true;
}

// True when the argument is surely a number: the native takes the double
// of it as the number's own conversion does. Anything else (a value of no
// known class, which may be null or text) goes to the native itself.
bool IsSurelyNumber(PLCompiler& c, const Operand& argument) {
    if (argument.numberPair)
        return true;
    if (argument.isPointer)
        return false;
    if (argument.valueType >= 0)
        return true;
    if (argument.IsConstant())
        return argument.constant->GetTypeCode() == kTypeNumber ||
               argument.constant->GetTypeCode() == kTypeInteger;
    if (argument.isReference && argument.isVariable)
        return c.IsNumberClass(argument.valueClass);
    return false;
}

// Loads an argument as a double in a temporary of its own.
bool LoadDouble(PLCompiler& c, Operand& argument) {
    if (argument.numberPair)
        return c.NumberPairToDouble(argument);
    if (!LoadNumber(c, argument, true))
        return false;
    ConvertToFloat(c, argument);
    if (!c.IsTemporary(argument.reg))
        c.UnpinToTemporary(argument);
    return !Failed(c);
}

}  // namespace

bool PLCompiler::CompileMathIntrinsic(PLFunctionPrototype* prototype, PLName name,
                                      OperandList& arguments, Operand& result, bool* handled) {
    *handled = false;
    if (!prototype)
        return false;
    const Intrinsic* intrinsic = FindIntrinsic(name);
    const bool known = intrinsic || name == u"atan" || name == u"log10" || name == u"floor";
    if (!known || !IsMathNative(*this, prototype, name))
        return true;
    bool constants = true;
    for (auto& argument : arguments)
        constants = constants && argument->IsConstant();
    if (constants) {
        *handled = true;
        return Fold(*this, prototype, arguments, result);
    }
    const u32 needed =
        intrinsic && (intrinsic->form == Form::kPow || intrinsic->form == Form::kAtan2 ||
                      intrinsic->form == Form::kMax || intrinsic->form == Form::kMin)
            ? 2
            : 1;
    if (!intrinsic || arguments.size() != needed)
        return true;  // a call of the native
    for (auto& argument : arguments) {
        if (!IsSurelyNumber(*this, *argument))
            return true;
    }
    *handled = true;
    for (auto& argument : arguments) {
        if (!LoadDouble(*this, *argument))
            return false;
    }
    const u32 x = static_cast<u32>(arguments[0]->reg);
    const u32 y = needed == 2 ? static_cast<u32>(arguments[1]->reg) : x;
    u32 out = x;
    PLClass* cls = GetCachedClass(kCacheNumber);
    switch (intrinsic->form) {
        case Form::kUnary:
            module->EmitExtended(intrinsic->subCode, x, x);
            break;
        case Form::kPow:
        case Form::kAtan2:
            module->EmitExtended(intrinsic->subCode, x, y);
            break;
        case Form::kRint:
            EmitRegisterOp(*this, Op::kCvtF2I, x, x);
            EmitRegisterOp(*this, Op::kCvtI2F, x, x);
            break;
        case Form::kRound:
            EmitRegisterOp(*this, Op::kCvtF2I, x, x);
            cls = GetCachedClass(kCacheInteger);
            break;
        case Form::kMax:
        case Form::kMin:
            // acc = (a >= b) or (a <= b); b takes a where acc is set.
            module->EmitMove(Reg::kAcc, x);
            EmitRegisterOp(*this, intrinsic->form == Form::kMax ? Op::kFCmpGe : Op::kFCmpLe,
                           Reg::kAcc, y);
            module->Emit4(Op::kMaskMove, y, x, Reg::kAcc);
            out = y;
            break;
    }
    // The result stays in its register; the other arguments are freed by
    // the caller.
    Operand& source = out == x ? *arguments[0] : *arguments[1];
    ResetOperand(*this, result);
    MoveOperand(result, source);
    MakeValue(*this, result, result.reg, cls);
    // The native's result is a real number: a machine double here, boxed
    // as one where it meets objects.
    if (intrinsic->form != Form::kRound)
        result.valueType = kTypeDouble;
    return !Failed(*this);
}

}  // namespace Pellion
