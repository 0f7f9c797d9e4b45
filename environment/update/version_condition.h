// The rules for a package condition of a versions file: text from a server,
// so it is held to one expression of the script language, with no
// directive (no file is imported, nothing is defined) and a bounded number
// of interpreter steps. A condition that does not parse, raises, or runs out
// of steps does not apply.
#pragma once

#include "base/types.h"
#include "runtime/string/string.h"

namespace Pellion {
class PLVirtualMachine;
}

namespace ZerovaGL {

// Steps one condition may take: far more than any comparison of versions
// needs, few enough that an endless loop ends at once.
inline constexpr u64 kConditionStepBudget = 100000;
// Steps all conditions of one versions file may take together, so that a
// file of many endless conditions cannot hold the start-up either; once
// they are spent, no further package applies.
inline constexpr u64 kVersionsFileStepBudget = 1000000;

// True when a line of the text starts (after blanks) with '#'.
[[nodiscard]] bool HasDirectiveLine(const SSystem::SString& text);

// Evaluates the condition on the machine's main context within stepBudget
// steps (at least 1) and answers whether it holds; *stepsUsed (when given)
// receives the steps taken. The context is left without a pending exception
// or stop request.
[[nodiscard]] bool EvaluateVersionCondition(Pellion::PLVirtualMachine& machine,
                                            const SSystem::SString& text,
                                            u64 stepBudget = kConditionStepBudget,
                                            u64* stepsUsed = nullptr);

}  // namespace ZerovaGL
