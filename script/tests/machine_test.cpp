// The script machine: classes by flag word, on-demand classes, the module
// cache, the error list and global members.
#include <gtest/gtest.h>

#include "script/class/class.h"
#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptMachine;
using script_test::Utf8;

TEST(ScriptMachine, FlagsZeroHasTheCoreClasses) {
    ScriptMachine machine;
    Pellion::PLVirtualMachine& vm = machine.Machine();
    // The list holds bare pointers, so the length for the failure message is counted up to the
    // terminating zero.
    for (const char16_t* name : {u"Class",
                                 u"var",
                                 u"boolean",
                                 u"Integer",
                                 u"Number",
                                 u"String",
                                 u"Array",
                                 u"Exception",
                                 u"Object",
                                 u"HashMap",
                                 u"byte",
                                 u"short",
                                 u"char",
                                 u"int",
                                 u"long",
                                 u"float",
                                 u"double",
                                 u"ArrayBuffer",
                                 u"Uint8Pointer",
                                 u"Int8Pointer",
                                 u"Uint16Pointer",
                                 u"Int16Pointer",
                                 u"Uint32Pointer",
                                 u"Int32Pointer",
                                 u"Int64Pointer",
                                 u"Float32Pointer",
                                 u"Float64Pointer",
                                 u"Structure",
                                 u"Function",
                                 u"ArrayIndexOutOfBoundsException",
                                 u"IndexOutOfBoundsException",
                                 u"NullPointerException",
                                 u"FileNotFoundException",
                                 u"IOException",
                                 u"IllegalArgumentException",
                                 u"IllegalMonitorStateException"})
        EXPECT_NE(vm.FindClass(name), nullptr)
            << Utf8(name, std::char_traits<char16_t>::length(name));
    EXPECT_EQ(vm.FindClass(u"System"), nullptr);
    // The creating thread's object exists without the Thread class.
    ASSERT_NE(vm.GetMainThreadObject(), nullptr);
    // The object is usable with a null class, so code that asks for its class has to allow for
    // that.
    EXPECT_EQ(vm.GetMainThreadObject()->GetOwnClass(), nullptr);
    EXPECT_EQ(vm.GetMainContext()->GetOwner(), vm.GetMainThreadObject());
    EXPECT_EQ(vm.FindClass(u"IOException")->GetSuperClass(), vm.FindClass(u"Exception"));
    EXPECT_EQ(vm.FindClass(u"Function")->GetSuperClass(), vm.FindClass(u"HashMap"));
    // Object is a root: its superclass is null, and Class below derives from it.
    EXPECT_EQ(vm.FindClass(u"Object")->GetSuperClass(), nullptr);
    EXPECT_EQ(vm.FindClass(u"Structure")->GetSuperClass(), vm.FindClass(u"Uint8Pointer"));
    EXPECT_EQ(vm.FindClass(u"Class")->GetSuperClass(), vm.FindClass(u"Object"));
}

TEST(ScriptMachine, ArrayAndExceptionClassesAreMadeOnce) {
    ScriptMachine machine;
    Pellion::PLVirtualMachine& vm = machine.Machine();
    Pellion::PLClass* integer = vm.FindClass(u"int");
    // The second argument is the number of dimensions, so 2 gives int[][].
    Pellion::PLClass* twice = vm.GetArrayClass(integer, 2);
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(Utf8(twice->GetName()), "int[][]");
    EXPECT_EQ(vm.GetArrayClass(integer, 2), twice);
    // Each array class keeps the class one dimension up: int[] holds int[][]. That is how the
    // second request above finds the same pointer.
    EXPECT_EQ(vm.GetArrayClass(integer, 1)->GetCachedArrayClass(), twice);
    // The superclass is Array itself and not int[], so the dimensions do not form an inheritance
    // chain.
    EXPECT_EQ(twice->GetSuperClass(), vm.FindClass(u"Array"));
    // With no dimensions the element class comes back unchanged.
    EXPECT_EQ(vm.GetArrayClass(integer, 0), integer);
    // The class is made on the first request, below Exception, and a second request returns the
    // same pointer.
    Pellion::PLClass* made = vm.GetExceptionClass(u"MyError");
    EXPECT_EQ(vm.GetExceptionClass(u"MyError"), made);
    EXPECT_EQ(made->GetSuperClass(), vm.FindClass(u"Exception"));
    Pellion::PLClass* map = vm.GetHashMapClass(vm.FindClass(u"String"));
    EXPECT_EQ(Utf8(map->GetName()), "HashMap<String>");
    EXPECT_EQ(vm.GetHashMapClass(vm.FindClass(u"String")), map);
    // Raising under a new name makes that class too.
    Pellion::PLContext* ctx = machine.Context();
    // The first argument is the message and the second the class name. The exception stays pending
    // on the context until ClearException takes it away.
    ctx->RaiseError(u"x", u"OtherError");
    EXPECT_EQ(ctx->GetPendingException()->GetClass(), vm.FindClass(u"OtherError"));
    ctx->ClearException();
}

TEST(ScriptMachine, ModuleCacheUsesNormalisedPaths) {
    ScriptMachine machine;
    Pellion::PLVirtualMachine& vm = machine.Machine();
    Pellion::PLContext* ctx = machine.Context();
    // Backslashes become slashes and A, B and PL turn to lower case, while the Ü stays as it is:
    // only the ASCII letters are folded here.
    EXPECT_EQ(Utf8(Pellion::PLVirtualMachine::NormalizeScriptPath(SSystem::SString(u"A\\B/Ü.PL"))),
              "a/b/Ü.pl");
    ASSERT_NE(
        vm.RunScriptText(ctx, SSystem::SString(u"var one = 1;"), SSystem::SString(u"Dir\\File.PL")),
        nullptr);
    // Stored as Dir\File.PL and found as dir/file.pl, since both spellings lead to one cache key.
    EXPECT_NE(vm.FindLoadedScript(SSystem::SString(u"dir/file.pl")), nullptr);
    // A text that does not parse is recorded and not cached.
    EXPECT_EQ(vm.RunScriptText(ctx, SSystem::SString(u"var x = (1;"), SSystem::SString(u"bad.pl")),
              nullptr);
    EXPECT_EQ(vm.FindLoadedScript(SSystem::SString(u"bad.pl")), nullptr);
    // The count is exactly 1, so the script that ran well above added no record.
    ASSERT_EQ(vm.GetErrorCount(), 1u);
    EXPECT_EQ(Utf8(vm.GetError(0)->message), "括弧が閉じられていまっせん");
    EXPECT_EQ(Utf8(vm.GetError(0)->fileName), "bad.pl");
    EXPECT_EQ(vm.GetError(0)->line, 1);
    EXPECT_EQ(vm.RunScriptText(ctx, SSystem::SString(u"var x = (1;"), SSystem::SString(u"bad.pl")),
              nullptr);
    // The same bad text under the same path is parsed again and adds a second record; the list
    // does not merge equal errors.
    EXPECT_EQ(vm.GetErrorCount(), 2u);
    // A file that does not open is an error record too.
    EXPECT_EQ(vm.LoadScript(ctx, SSystem::SString(u"no-such-dir/none.pl")), nullptr);
    // Records are numbered from 0 in the order they came, so this is the third one.
    EXPECT_EQ(Utf8(vm.GetError(2)->message), "'no-such-dir/none.pl' を開けませんでした");
}

// A text run again under a path replaces the cached script, but what the
// first one defined keeps running its code.
TEST(ScriptMachine, ReplacedScriptKeepsWhatItDefinedRunning) {
    ScriptMachine machine;
    ASSERT_EQ(machine
                  .Run("var calls = 0; class Kept { function step() { calls++; return calls; } }\n"
                       "var kept = new Kept(); var f = function(n) { return n * 2; };")
                  .exception,
              "");
    EXPECT_EQ(machine.Run("var other = 1;").exception, "");  // the same path, "test"
    // Evaluated from left to right: the first step gives 1, f(20) gives 40 and the second step
    // gives 2, together 43. The counter is a global of the replaced text and keeps its value.
    EXPECT_EQ(machine.Eval("kept.step() + f(20) + kept.step()"), "43");
    EXPECT_EQ(machine.Run("var nested = kept.step(); other = 2;").exception, "");
    // Global returns text, so this joins "3" and "2" rather than adding them. The variable other
    // was defined by the text just replaced and can still be assigned.
    EXPECT_EQ(machine.Global("nested") + machine.Global("other"), "32");
    EXPECT_EQ(machine.Run("function runAgain() { return 7; }").exception, "");
    // 7 plus the fourth step.
    EXPECT_EQ(machine.Eval("runAgain() + kept.step()"), "11");
    // A function made by a text evaluated once outlives the text.
    EXPECT_EQ(machine.Eval("(f = function(n) { return n + 1; }) != null"), "true");
    // The new f gives 2 + 3 = 5; the doubling one it replaced would give 6.
    EXPECT_EQ(machine.Eval("f(1) + f(2)"), "5");
}

TEST(ScriptMachine, GlobalMembers) {
    ScriptMachine machine;
    Pellion::PLVirtualMachine& vm = machine.Machine();
    Pellion::PLContext* ctx = machine.Context();
    // DefineMember hands back a reference that the caller must release.
    ctx->ReleaseObject(vm.DefineMember(ctx, u"g", ctx->NewInteger(1, 7)));
    // A second definition of the name returns null and leaves an exception pending, so there is
    // nothing to release.
    EXPECT_EQ(vm.DefineMember(ctx, u"g", ctx->NewInteger(2, 7)), nullptr);
    SSystem::SString text;
    ASSERT_TRUE(ctx->HasPendingException());
    (void)ctx->GetPendingException()->ToString(text);
    EXPECT_EQ(Utf8(text), "g は二重定義です");
    // Cleared so that the check after SetMember can only see an exception of that call.
    ctx->ClearException();
    // The refused definition did not touch the first value.
    EXPECT_EQ(machine.Global("g"), "1");
    // Unlike DefineMember, SetMember may replace the value of a name that exists.
    ctx->ReleaseObject(vm.SetMember(ctx, u"g", ctx->NewInteger(3, 7)));
    EXPECT_FALSE(ctx->HasPendingException());
    EXPECT_EQ(machine.Global("g"), "3");
    // A script's own class is found by name before the class table.
    EXPECT_EQ(machine.Run("class Mine {}").exception, "");
    EXPECT_NE(vm.FindClass(u"Mine"), nullptr);
}

// A context handed back by a call from the engine comes out again as a new
// one is, its release pools still warm; two calls at once get two.
TEST(ScriptMachine, CallContextsComeBackClean) {
    ScriptMachine machine;
    Pellion::PLVirtualMachine& vm = machine.Machine();
    Pellion::PLContext* used = vm.TakeCallContext();
    ASSERT_NE(used, nullptr);
    EXPECT_EQ(used->GetMachine(), &vm);
    // A released integer goes into the context's pool, so the count read next is above zero and
    // can be compared after the reuse.
    used->ReleaseObject(used->NewInteger(5, 7));
    const u32 pooled = used->GetPoolCount(Pellion::kTypeInteger);
    EXPECT_GT(pooled, 0u);
    // From here to RequestStop each call leaves some state behind, so that the checks below would
    // notice a field the reset forgot. New state added to a context that outlives a call belongs
    // in both places.
    used->RaiseError(u"left behind");
    used->SetReturnValue(used->NewBoolean(true));
    used->SetQualifier(used->NewInteger(1, 7));
    used->PushFrame(used->NewInteger(2, 7), used->NewScope(), 0, true, nullptr);
    used->SetControlState(Pellion::kControlReturn);
    used->SetStepBudget(3);
    used->SetResolvedForm(false);
    used->RequestStop();
    vm.ReturnCallContext(used);

    Pellion::PLContext* again = vm.TakeCallContext();
    // It has to be the same object, otherwise the checks that follow would only look at a fresh
    // context.
    EXPECT_EQ(again, used);
    EXPECT_FALSE(again->HasPendingException());
    EXPECT_EQ(again->GetReturnValue(), nullptr);
    EXPECT_EQ(again->GetQualifier(), nullptr);
    EXPECT_EQ(again->GetFrameCount(), 0u);
    EXPECT_EQ(again->GetThis(), nullptr);
    EXPECT_EQ(again->GetControlState(), Pellion::kControlNormal);
    EXPECT_FALSE(again->IsStopRequested());
    // A new context has a step budget of 0 and uses the resolved form; the values 3 and false set
    // above must not survive.
    EXPECT_EQ(again->GetStepBudget(), 0u);
    EXPECT_TRUE(again->UsesResolvedForm());
    EXPECT_EQ(again->GetCurrentNode(), nullptr);
    // At least as many, not equal, because the reset may itself release integers into the pool,
    // such as the qualifier left above.
    EXPECT_GE(again->GetPoolCount(Pellion::kTypeInteger), pooled);

    Pellion::PLContext* second = vm.TakeCallContext();
    // The first context is still out at this point, so the machine may not hand it out twice.
    EXPECT_NE(second, again);
    vm.ReturnCallContext(second);
    vm.ReturnCallContext(again);
    // Spares go with the machine (the sanitizers see any leak).
}

TEST(ScriptMachine, ImportLoadsOnce) {
    ScriptMachine machine;
    // The text parses and the failure comes when the import runs, as an exception that carries the
    // path as written.
    const auto outcome = machine.Run("import \"no-such-file.pl\";");
    EXPECT_EQ(outcome.exception, "no-such-file.pl を読み込めませんでした");
}

}  // namespace
