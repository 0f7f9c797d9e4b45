// Package conditions for the environment's own tests, which run without the
// script language: "true", "false", "version < N", "version > N" and
// "version == N" hold or not by their value; "spin" takes its whole step
// budget and fails; anything else fails after one step. Installed for the
// life of a ComparisonConditions object.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "environment/update/version_condition.h"

namespace environment_test {

class ComparisonEvaluator : public ZerovaGL::VersionConditionEvaluator {
public:
    explicit ComparisonEvaluator(i64 version) : version_(version) {}
    bool Evaluate(const SSystem::SString& text, u64 stepBudget, u64* stepsUsed) override {
        const std::u16string condition =
            text.IsNull() ? std::u16string() : std::u16string(text.GetText(), text.GetLength());
        if (stepsUsed)
            *stepsUsed = condition == u"spin" ? stepBudget : 1;
        if (condition == u"true" || condition == u"false")
            return condition == u"true";
        const std::u16string prefix = u"version ";
        if (condition.compare(0, prefix.size(), prefix) != 0)
            return false;
        const std::u16string rest = condition.substr(prefix.size());
        const size_t blank = rest.find(u' ');
        if (blank == std::u16string::npos)
            return false;
        const std::u16string op = rest.substr(0, blank);
        const std::string digits(rest.begin() + static_cast<std::ptrdiff_t>(blank) + 1, rest.end());
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const i64 value = std::strtoll(digits.c_str(), nullptr, 10);
        if (op == u"<")
            return version_ < value;
        if (op == u">")
            return version_ > value;
        if (op == u"==")
            return version_ == value;
        return false;
    }

private:
    i64 version_;
};

class ComparisonConditions {
public:
    ComparisonConditions() { ZerovaGL::SetVersionConditionEvaluator(&Make); }
    ~ComparisonConditions() { ZerovaGL::SetVersionConditionEvaluator(nullptr); }
    ComparisonConditions(const ComparisonConditions&) = delete;
    ComparisonConditions& operator=(const ComparisonConditions&) = delete;

private:
    static std::unique_ptr<ZerovaGL::VersionConditionEvaluator> Make(i64 version) {
        return std::make_unique<ComparisonEvaluator>(version);
    }
};

}  // namespace environment_test
