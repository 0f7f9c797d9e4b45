/*
 * Turns script calls into plain C++ calls on doubles and wraps each result in a new script number.
 * The Unary and Binary templates adapt functions of one and two doubles, so the method table can
 * name the function directly; round has its own adapter because it gives an integer.
 * DeclareMembers defines the two constants and then registers the table. Nothing is kept between
 * calls.
 */
#include "script/builtins/math/math_class.h"

#include <cmath>
#include <limits>

#include "base/double_functions.h"
#include "runtime/parse/parser_error.h"
#include "script/core/context.h"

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
    // Each GetReal takes the next argument, so the first is read in its own statement: C++ does
    // not fix the order in which two calls within one argument list run.
    const double a = list.GetReal();
    return ctx->NewNumber(F(a, list.GetReal()));
}

// One ordered comparison: a NaN on either side selects b.
double Max(double a, double b) {
    // Max(NaN, 1) gives 1, but Max(1, NaN) gives NaN.
    return a >= b ? a : b;
}
double Min(double a, double b) {
    return a <= b ? a : b;
}
double Rint(double a) {
    // Shares its rounding with Round, so both pick the same whole number; this one returns it as a
    // double.
    return static_cast<double>(RoundToInt64(a));
}

PLObject* Round(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    PLContext::SArgList list(args, count);
    return ctx->NewInteger(RoundToInt64(list.GetReal()), 7);
}

}  // namespace

void PLMathClass::DeclareMembers(PLContext* ctx) {
    NBX_IGNORE_STATUS(DefineNumberMember(ctx, u"E", kAttributeConst, std::exp(1.0)),
                      "a class defines its constants once, in its fresh table");
    NBX_IGNORE_STATUS(DefineNumberMember(ctx, u"PI", kAttributeConst, 3.141592653589793),
                      "a class defines its constants once, in its fresh table");

    SSystem::SParserErrorTracer tracer;
    const PLMethodEntry staticMethods[] = {
        {u"abs", 1, 0, Unary<Abs>, u"double", u"double a"},
        {u"acos", 1, 0, Unary<Acos>, u"double", u"double a"},
        {u"asin", 1, 0, Unary<Asin>, u"double", u"double a"},
        {u"atan", 1, 0, Unary<Atan>, u"double", u"double a"},
        {u"atan2", 2, 0, Binary<Atan2>, u"double", u"double y, double x"},
        {u"cos", 1, 0, Unary<Cos>, u"double", u"double a"},
        {u"sin", 1, 0, Unary<Sin>, u"double", u"double a"},
        {u"tan", 1, 0, Unary<Tan>, u"double", u"double a"},
        {u"log", 1, 0, Unary<Log>, u"double", u"double a"},
        {u"log10", 1, 0, Unary<Log10>, u"double", u"double a"},
        {u"max", 2, 0, Binary<Max>, u"double", u"double a, double b"},
        {u"min", 2, 0, Binary<Min>, u"double", u"double a, double b"},
        {u"pow", 2, 0, Binary<Pow>, u"double", u"double a, double b"},
        {u"sqrt", 1, 0, Unary<Sqrt>, u"double", u"double a"},
        {u"floor", 1, 0, Unary<Floor>, u"double", u"double a"},
        {u"rint", 1, 0, Unary<Rint>, u"double", u"double a"},
        {u"round", 1, 0, Round, u"long", u"double a"},
    };
    DeclareStaticMethods(ctx, &tracer, staticMethods);
}

}  // namespace Pellion
