/*
 * Decides whether a condition text holds by running it as script in a virtual machine and reducing
 * the outcome to yes or no. MakeVersionConditions prepares one evaluator through Start, and each
 * Evaluate then runs on that machine's main context. Start has to come first, since without a main
 * context the answer is false.
 */
#include "script/machine/version_conditions.h"

#include "runtime/parse/parser_error.h"
#include "script/core/context.h"
#include "script/core/pl_object.h"

namespace Pellion {

namespace {

// Counts what the reader and the interpreter report: any report means the
// condition failed.
class ConditionErrors : public SSystem::SParserErrorInterface {
public:
    void OutputError(SSystem::SStringParser*, const char16_t*) override { ++errors; }
    u32 errors = 0;
};

}  // namespace

PLVersionConditions::~PLVersionConditions() {
    machine.Terminate();
}

bool PLVersionConditions::Start(i64 version) {
    machine.Initialize(0);
    PLContext* ctx = machine.GetMainContext();
    // DefineIntegerMember answers true when it failed.
    return ctx && !machine.DefineIntegerMember(ctx, u"version", version, 0);
}

bool PLVersionConditions::Evaluate(const SSystem::SString& text, u64 stepBudget, u64* stepsUsed) {
    return EvaluateVersionCondition(machine, text, stepBudget, stepsUsed);
}

bool EvaluateVersionCondition(PLVirtualMachine& machine, const SSystem::SString& text,
                              u64 stepBudget, u64* stepsUsed) {
    if (stepsUsed)
        *stepsUsed = 0;
    PLContext* ctx = machine.GetMainContext();
    if (!ctx || ZerovaGL::HasDirectiveLine(text))
        return false;
    // 0 is the value set below once the run is over, so a budget of 0 is raised to 1 here.
    if (stepBudget == 0)
        stepBudget = 1;
    ConditionErrors errors;
    ctx->SetStepBudget(stepBudget);
    PLObject* result = ctx->Eval(text, nullptr, &errors);
    // Read before the budget is reset below. With a budget of 1000 and 400 left, 600 steps are
    // reported; a spent budget reports the full 1000.
    const bool spent = ctx->IsStepBudgetSpent();
    if (stepsUsed)
        *stepsUsed = spent ? stepBudget : stepBudget - ctx->GetStepBudget();
    const bool failed = errors.errors != 0 || ctx->HasPendingException() || spent;
    ctx->SetStepBudget(0);
    ctx->ClearStopRequest();
    // Whatever is still pending belongs to this condition only.
    ctx->ClearException();
    const bool holds = !failed && result && result->IsTrue();
    // Released only after IsTrue has been asked.
    ctx->ReleaseObject(result);
    return holds;
}

std::unique_ptr<ZerovaGL::VersionConditionEvaluator> MakeVersionConditions(i64 version) {
    auto conditions = std::make_unique<PLVersionConditions>();
    if (!conditions->Start(version))
        return nullptr;
    return conditions;
}

}  // namespace Pellion
