#include "script/builtins/math/math_class.h"

#include <cmath>
#include <limits>

#include "base/double_functions.h"
#include "runtime/parse/parser_error.h"
#include "script/interp/context.h"

PL_IMPLEMENT_CLASS(PLMathClass, PLClass);

namespace Pellion {

namespace {

using namespace nbx::DoubleFunctions;

template <double (*F)(double)>
PLObject* Unary(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    // A missing, null or non-numeric argument counts as 0.
    PLContext::SArgList list(args, count);
    return ctx->NewNumber(F(list.GetReal()));
}

template <double (*F)(double, double)>
PLObject* Binary(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    PLContext::SArgList list(args, count);
    const double a = list.GetReal();
    return ctx->NewNumber(F(a, list.GetReal()));
}

// One ordered comparison: a NaN on either side selects b.
double Max(double a, double b) {
    return a >= b ? a : b;
}
double Min(double a, double b) {
    return a <= b ? a : b;
}
double Rint(double a) {
    return static_cast<double>(RoundToInt64(a));
}

PLObject* Round(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    PLContext::SArgList list(args, count);
    return ctx->NewInteger(RoundToInt64(list.GetReal()), 7);
}

}  // namespace

void PLMathClass::DeclareMembers(PLContext* ctx) {
    (void)DefineNumberMember(ctx, u"E", kAttributeConst, std::exp(1.0));
    (void)DefineNumberMember(ctx, u"PI", kAttributeConst, 3.141592653589793);

    SSystem::SParserErrorTracer tracer;
    struct Function {
        const char16_t* name;
        const char16_t* returns;
        const char16_t* prototype;
        PLNativeFunction native;
    };
    const Function functions[] = {
        {u"abs", u"double", u"double a", Unary<Abs>},
        {u"acos", u"double", u"double a", Unary<Acos>},
        {u"asin", u"double", u"double a", Unary<Asin>},
        {u"atan", u"double", u"double a", Unary<Atan>},
        {u"atan2", u"double", u"double y, double x", Binary<Atan2>},
        {u"cos", u"double", u"double a", Unary<Cos>},
        {u"sin", u"double", u"double a", Unary<Sin>},
        {u"tan", u"double", u"double a", Unary<Tan>},
        {u"log", u"double", u"double a", Unary<Log>},
        {u"log10", u"double", u"double a", Unary<Log10>},
        {u"max", u"double", u"double a, double b", Binary<Max>},
        {u"min", u"double", u"double a, double b", Binary<Min>},
        {u"pow", u"double", u"double a, double b", Binary<Pow>},
        {u"sqrt", u"double", u"double a", Unary<Sqrt>},
        {u"floor", u"double", u"double a", Unary<Floor>},
        {u"rint", u"double", u"double a", Unary<Rint>},
        {u"round", u"long", u"double a", Round},
    };
    for (const Function& f : functions)
        (void)DeclareStaticMethod(ctx, &tracer, f.name, f.returns, f.prototype, f.native);
}

}  // namespace Pellion
