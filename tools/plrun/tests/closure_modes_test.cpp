// Functions kept in the scope they capture, run interpreted, compiled to
// bytecode and compiled to native code: the reports are the same, and once
// the run is over nothing the script made is left alive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/core/pl_object.h"
#include "startup/engine_startup.h"
#include "tools/plrun/plrun.h"

namespace {

// The script leaves its result in the global r; report is the whole expected output of a run with
// "--print r".
struct ModeCase {
    const char* name;
    const char16_t* script;
    const char* report;
};

// The sums behind the reports: ten calls of 5 give 50, the third call of the counter gives 3, and
// 4 * 3 gives 12. In the last case a(5) alternates with b down to b(0), adding 1 + 10 + 1 + 10 + 1
// = 23, and fact(5) adds 120. There a calls b, which is assigned only after a was created, so a
// must see the captured scope as it is at the call.
const ModeCase kCases[] = {
    {"called inside",
     u"function f() { var n = 5; var g = function() { return n; }; return g(); }\n"
     u"var r = 0; var i; for (i = 0; i < 10; i++) r += f();\n",
     "r = 50\n"},
    {"returned counter",
     u"function mk() { var n = 0; var g = function() { n = n + 1; return n; }; return g; }\n"
     u"var c = mk(); c(); c(); var r = c();\n",
     "r = 3\n"},
    {"stored in a global",
     u"var keep;\n"
     u"function f(m) { var n = 4; var g = function() { return n * m; }; keep = g; return 0; }\n"
     u"f(3); var r = keep();\n",
     "r = 12\n"},
    {"member of a local object",
     u"function f() { var n = 3; var o = new Object(); o.cb = function() { return n; }; "
     u"return o.cb(); }\n"
     u"var r = f() + f();\n",
     "r = 6\n"},
    {"literals calling each other and themselves",
     u"function f() {\n"
     u"    var a = function(k) { if (k <= 0) return 0; return b(k - 1) + 1; };\n"
     u"    var b = function(k) { if (k <= 0) return 0; return a(k - 1) + 10; };\n"
     u"    var fact = function(k) { if (k <= 1) return 1; return k * fact(k - 1); };\n"
     u"    return a(5) + fact(5);\n"
     u"}\n"
     u"var r = f();\n",
     "r = 143\n"},
};

TEST(PlrunClosures, SameReportInEveryModeAndNothingLeft) {
    ASSERT_TRUE(nbx::StartEngine());
    for (const ModeCase& c : kCases) {
        // The empty mode adds no argument and stands for interpretation.
        for (const std::u16string mode : {u"", u"--compile", u"--jit"}) {
            SCOPED_TRACE(std::string(c.name) + " " +
                         plrun::ToUtf8(mode.data(), static_cast<int>(mode.size())));
            std::vector<std::u16string> arguments;
            if (!mode.empty())
                arguments.push_back(mode);
            arguments.insert(arguments.end(), {u"--print", u"r", u"--eval", c.script});
            // Counted anew for each run, so a leftover is charged to the mode that caused it. A
            // scope that holds a function capturing it forms a ring, and the global keep still
            // refers to one when its script ends; the count returns to its old value only if the
            // teardown in RunTool frees these too.
            const long long before = Pellion::PLObject::GetLiveCount();
            std::string out;
            std::string err;
            EXPECT_EQ(plrun::RunTool(arguments, out, err), 0) << err;
            EXPECT_EQ(out, c.report);
            EXPECT_EQ(Pellion::PLObject::GetLiveCount(), before) << "objects left alive";
        }
    }
}

}  // namespace
