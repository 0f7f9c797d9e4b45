// The package conditions of a versions file: text from a server, evaluated
// by the script language, which sits above the environment. The program
// that hosts both installs the evaluator (SetVersionConditionEvaluator);
// without one, no condition holds. The rules for that text: one expression,
// no directive (no file is imported, nothing is defined) and a bounded
// number of interpreter steps. A condition that does not parse, raises, or
// runs out of steps does not apply.
#pragma once

#include <memory>

#include "base/types.h"
#include "runtime/string/string.h"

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

// Evaluates the conditions of one versions file, one after another, with
// the integer "version" defined as the running version.
class VersionConditionEvaluator {
public:
    virtual ~VersionConditionEvaluator() = default;
    // Whether the condition holds, within stepBudget steps (at least 1);
    // *stepsUsed (when given) receives the steps taken. A failed condition
    // leaves nothing behind for the next one.
    [[nodiscard]] virtual bool Evaluate(const SSystem::SString& text, u64 stepBudget,
                                        u64* stepsUsed) = 0;
};

// Makes the evaluator of one versions file, or null when none can be made.
using VersionConditionEvaluatorFactory =
    std::unique_ptr<VersionConditionEvaluator> (*)(i64 version);

// Installs the factory (null removes it); any thread may then evaluate.
void SetVersionConditionEvaluator(VersionConditionEvaluatorFactory factory);
// The installed factory's evaluator for `version`; null when none is
// installed or it made none.
[[nodiscard]] std::unique_ptr<VersionConditionEvaluator> MakeVersionConditionEvaluator(i64 version);

}  // namespace ZerovaGL
