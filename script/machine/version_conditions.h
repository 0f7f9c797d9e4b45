// Pellion::PLVersionConditions: the script language's evaluator of the
// package conditions of a versions file (the environment's update check
// asks it through ZerovaGL::VersionConditionEvaluator; the host installs
// MakeVersionConditions). Each file gets a machine without optional
// classes, so that conditions reach no file, window or network, with the
// global integer "version" defined.
#pragma once

#include <memory>

#include "environment/update/version_condition.h"
#include "script/machine/virtual_machine.h"

namespace Pellion {

class PLVersionConditions : public ZerovaGL::VersionConditionEvaluator {
public:
    PLVersionConditions() = default;
    PLVersionConditions(const PLVersionConditions&) = delete;
    PLVersionConditions& operator=(const PLVersionConditions&) = delete;
    ~PLVersionConditions() override;

    // Starts the machine and defines "version": false when either failed.
    [[nodiscard]] bool Start(i64 version);
    [[nodiscard]] bool Evaluate(const SSystem::SString& text, u64 stepBudget,
                                u64* stepsUsed) override;

private:
    PLVirtualMachine machine;
};

// Evaluates the condition on the machine's main context within stepBudget
// steps (at least 1) and answers whether it holds; *stepsUsed (when given)
// receives the steps taken. The context is left without a pending exception
// or stop request.
[[nodiscard]] bool EvaluateVersionCondition(PLVirtualMachine& machine, const SSystem::SString& text,
                                            u64 stepBudget = ZerovaGL::kConditionStepBudget,
                                            u64* stepsUsed = nullptr);

// The factory a host installs (ZerovaGL::SetVersionConditionEvaluator).
[[nodiscard]] std::unique_ptr<ZerovaGL::VersionConditionEvaluator> MakeVersionConditions(
    i64 version);

}  // namespace Pellion
