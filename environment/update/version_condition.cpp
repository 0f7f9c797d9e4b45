#include "environment/update/version_condition.h"

#include "runtime/parse/parser_error.h"
#include "script/core/pl_object.h"
#include "script/interp/context.h"
#include "script/machine/virtual_machine.h"

namespace ZerovaGL {

namespace {

// Counts what the reader and the interpreter report: any report means the
// condition failed.
class ConditionErrors : public SSystem::SParserErrorInterface {
public:
    void OutputError(SSystem::SStringParser*, const char16_t*) override { ++errors; }
    u32 errors = 0;
};

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == 0xFEFF;
}

}  // namespace

bool HasDirectiveLine(const SSystem::SString& text) {
    bool lineStart = true;
    for (u32 i = 0; i < text.GetLength(); ++i) {
        const char16_t c = text.GetAt(static_cast<int>(i));
        if (c == u'\n') {
            lineStart = true;
        } else if (lineStart && c == u'#') {
            return true;
        } else if (!IsBlank(c)) {
            lineStart = false;
        }
    }
    return false;
}

bool EvaluateVersionCondition(Pellion::PLVirtualMachine& machine, const SSystem::SString& text,
                              u64 stepBudget, u64* stepsUsed) {
    if (stepsUsed)
        *stepsUsed = 0;
    Pellion::PLContext* ctx = machine.GetMainContext();
    if (!ctx || HasDirectiveLine(text))
        return false;
    if (stepBudget == 0)
        stepBudget = 1;
    ConditionErrors errors;
    ctx->SetStepBudget(stepBudget);
    Pellion::PLObject* result = ctx->Eval(text, nullptr, &errors);
    const bool spent = ctx->IsStepBudgetSpent();
    if (stepsUsed)
        *stepsUsed = spent ? stepBudget : stepBudget - ctx->GetStepBudget();
    const bool failed = errors.errors != 0 || ctx->HasPendingException() || spent;
    ctx->SetStepBudget(0);
    ctx->ClearStopRequest();
    // Whatever is still pending belongs to this condition only.
    ctx->ClearException();
    const bool holds = !failed && result && result->IsTrue();
    ctx->ReleaseObject(result);
    return holds;
}

}  // namespace ZerovaGL
