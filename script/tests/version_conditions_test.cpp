// The package conditions of a versions file as the script language
// evaluates them: one expression within a step budget, no directive, and a
// failed condition (syntax, exception, endless loop) that does not apply
// and leaves the next ones working.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "environment/tests/support/versions_text.h"
#include "environment/update/version_condition.h"
#include "script/machine/version_conditions.h"

namespace {

using environment_test::Applying;
using environment_test::OnePackage;

// The script language's evaluator, installed for one test.
class ScriptConditions : public ::testing::Test {
protected:
    ScriptConditions() { ZerovaGL::SetVersionConditionEvaluator(&Pellion::MakeVersionConditions); }
    ~ScriptConditions() override { ZerovaGL::SetVersionConditionEvaluator(nullptr); }
};

struct ConditionCase {
    const char* name;
    const char* condition;
    i64 version;
    bool applies;
};

const ConditionCase kConditionCases[] = {
    {"below five", "version &lt; 5", 4, true},
    {"at five", "version &lt; 5", 5, false},
    {"above five", "version &lt; 5", 6, false},
    {"negative version", "version &lt; 5", -1, true},
    {"equality", "version == 3 || version == 7", 7, true},
    {"absent condition is empty", "", 1, false},
    {"syntax error", "version &lt;", 1, false},
    {"unknown name raises", "build &lt; 5", 1, false},
    {"directive line", "#define X 1&#10;version &lt; 5", 1, false},
    {"indented directive line", "  #if 1&#10;1", 1, false},
    {"endless loop in a function literal", "(function() { while (true) {} })()", 1, false},
    {"endless loop that catches",
     "(function() { for (;;) { try { while (true) {} } catch (e) {} } })() || true", 1, false},
    {"false", "false", 1, false},
    {"true", "true", 1, true},
};

TEST_F(ScriptConditions, ApplyByTheirValue) {
    for (const ConditionCase& c : kConditionCases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::u16string> names = Applying(OnePackage(c.condition), c.version);
        EXPECT_EQ(names.size(), c.applies ? 1u : 0u);
    }
}

TEST_F(ScriptConditions, FailedConditionLeavesTheNextOnesWorking) {
    const std::string document =
        "<versions>"
        "<package display_name=\"A\" condition=\"(function() { while (true) {} })()\"/>"
        "<note condition=\"true\"/>"
        "<package display_name=\"B\" condition=\"version &lt; 5\"/>"
        "<package display_name=\"C\" condition=\"nothing.at.all\"/>"
        "<package display_name=\"D\" condition=\"version &gt; 1\"/>"
        "</versions>";
    EXPECT_EQ(Applying(document, 3), (std::vector<std::u16string>{u"B", u"D"}));
}

// Endless conditions share one budget per file: once ten have spent it, no
// later package applies, so no file can hold the start-up for long.
TEST_F(ScriptConditions, OneFileHasOneStepBudget) {
    std::string many = "<versions><package display_name=\"first\" condition=\"true\"/>";
    for (int i = 0; i < 10; ++i)
        many += "<package condition=\"(function() { while (true) {} })()\"/>";
    many += "<package display_name=\"late\" condition=\"true\"/></versions>";
    EXPECT_EQ(Applying(many, 1), std::vector<std::u16string>{u"first"});
}

}  // namespace
