// Runnable and Thread (class group 0x01): script threads on engine
// threads, join and sleep, currentThread, and the machine stopping its
// threads at shutdown.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "runtime/parse/parser_error.h"
#include "script/builtins/thread/thread.h"
#include "script/class/class.h"
#include "script/core/context.h"
#include "script/core/nesting_guard.h"
#include "script/machine/virtual_machine.h"
#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptMachine;

// A global of the machine, dereferenced (borrowed: the global holds it).
Pellion::PLObject* GlobalObject(ScriptMachine& machine, const char16_t* name) {
    Pellion::PLObject* value = machine.Machine().FindMember(machine.Context(), name);
    Pellion::PLObject* target = value ? value->Dereference() : nullptr;
    machine.Context()->ReleaseObject(value);
    return target;
}

void WaitForThreadsToEnd(Pellion::PLVirtualMachine& vm) {
    for (int i = 0; i < 10000 && vm.GetRunningThreadCount(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

const char kJob[] =
    "class Job implements Runnable {\n"
    "  int runs = 0; var seen = null; int pause = 0;\n"
    "  void run() { Thread.sleep(pause); runs = runs + 1; seen = Thread.currentThread(); }\n"
    "}\n";

TEST(ScriptThread, StartsOnceAndKnowsItself) {
    ScriptMachine machine(1);
    const auto run = machine.Run(std::string(kJob) +
                                 "var job = new Job();\n"
                                 "var t = new Thread(job);\n"
                                 "t.start(); t.start(); t.join(); t.start(); t.join();\n"
                                 "var runs = job.runs;\n"
                                 "var main = Thread.currentThread();\n");
    ASSERT_TRUE(run.parsed);
    ASSERT_EQ(run.exception, "");
    EXPECT_EQ(machine.Global("runs"), "1");
    Pellion::PLObject* job = GlobalObject(machine, u"job");
    ASSERT_NE(job, nullptr);
    Pellion::PLObject* seen = job->FindMember(machine.Context(), u"seen");
    EXPECT_EQ(seen ? seen->Dereference() : nullptr, GlobalObject(machine, u"t"));
    machine.Context()->ReleaseObject(seen);
    EXPECT_EQ(GlobalObject(machine, u"main"), machine.Machine().GetMainThreadObject());
    EXPECT_EQ(machine.Machine().GetMainThreadObject()->GetOwnClass(),
              machine.Context()->FindClass(u"Thread"));
    WaitForThreadsToEnd(machine.Machine());
    EXPECT_EQ(machine.Machine().GetRunningThreadCount(), 0u);
}

// A script thread's stack holds the call bound: the thread's run, the job's
// run and a recursion under them as deep as the bound return, one call more
// raises the nesting message.
TEST(ScriptThread, RecursesToTheCallBound) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer keeps at most 65535 native frames of a stack, fewer
    // than 10000 script calls take; the other builds run this test.
    GTEST_SKIP() << "native stacks deeper than ThreadSanitizer records";
#endif
    const std::string bound = std::to_string(Pellion::PLNestingGuard::kMaxCallDepth);
    ScriptMachine machine(1);
    const auto run = machine.Run(
        "class Deep implements Runnable {\n"
        "  var depth = 0; var reached = null; var past = null;\n"
        "  function down(n) { if (n <= 1) return 1; return 1 + down(n - 1); }\n"
        "  void run() { reached = down(depth - 2);\n"
        "    try { down(depth - 1); } catch (e) { past = e.toString(); } }\n"
        "}\n"
        "var job = new Deep(); job.depth = " +
        bound +
        "; var t = new Thread(job); t.start(); t.join();\n"
        "var reached = job.reached; var past = job.past;\n");
    ASSERT_EQ(run.exception, "");
    EXPECT_EQ(machine.Global("reached"),
              std::to_string(Pellion::PLNestingGuard::kMaxCallDepth - 2));
    EXPECT_EQ(machine.Global("past"), "入れ子が深すぎます");
    WaitForThreadsToEnd(machine.Machine());
}

// Each run is its own machine: a script's classes live with its text.
TEST(ScriptThread, JoinWaitsForTheEndUnlessGivenATimeOut) {
    for (const char* join : {"t.join(0)", "t.join(-5)", "t.join()"}) {
        ScriptMachine machine(1);
        const auto run =
            machine.Run(std::string(kJob) +
                        "var job = new Job(); job.pause = 60; var t = new Thread(job);\n"
                        "t.start(); " +
                        join + "; var runs = job.runs;\n");
        ASSERT_EQ(run.exception, "") << join;
        EXPECT_EQ(machine.Global("runs"), "1") << join;
    }
    ScriptMachine machine(1);
    const auto started = std::chrono::steady_clock::now();
    const auto run = machine.Run(std::string(kJob) +
                                 "var job = new Job(); job.pause = 2000; var t = new Thread(job);\n"
                                 "t.start(); t.join(30); var runs = job.runs;\n");
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(run.exception, "");
    EXPECT_EQ(machine.Global("runs"), "0");
    EXPECT_LT(waited, std::chrono::milliseconds(1500));
    // The sleeping thread is stopped with the machine.
}

TEST(ScriptThread, SleepAndJoinOfAnUnstartedThreadReturnAtOnce) {
    ScriptMachine machine(1);
    const auto started = std::chrono::steady_clock::now();
    const auto run = machine.Run(
        "Thread.sleep(0); Thread.sleep(-100); new Thread().join(); new Thread().join(-1);");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
    ASSERT_TRUE(run.parsed);
    EXPECT_EQ(run.exception, "");
    // Without target nor own run a thread runs, does nothing and ends.
    const auto plain = machine.Run(
        "var t = new Thread(); t.run(); t.start(); t.join(); var ended = 1;\n"
        "Thread.dumpStack();\n");
    EXPECT_EQ(plain.exception, "");
    EXPECT_EQ(machine.Global("ended"), "1");
}

TEST(ScriptThread, ExceptionInRunStaysOnItsThread) {
    ScriptMachine machine(1);
    const auto run = machine.Run(
        "class Bad implements Runnable { void run() { throw new Exception(\"inside\"); } }\n"
        "var t = new Thread(new Bad()); t.start(); t.join();\n"
        "var after = 1;\n");
    ASSERT_TRUE(run.parsed);
    EXPECT_EQ(run.exception, "");
    EXPECT_EQ(machine.Global("after"), "1");
}

TEST(ScriptThread, DerivedClassRunsItsOwnRun) {
    ScriptMachine machine(1);
    const auto run = machine.Run(
        "class Worker extends Thread { int n = 1; void run() { n = n + 41; } }\n"
        "var w = new Worker(); w.start(); w.join(); var n = w.n;\n"
        "var plain = new Thread(); plain.start(); plain.join();\n");
    ASSERT_TRUE(run.parsed);
    EXPECT_EQ(run.exception, "");
    EXPECT_EQ(machine.Global("n"), "42");
}

// Classes declared in a function, run on a thread after the function
// returned: the instances keep their classes, and everything is gone
// with the machine.
TEST(ScriptThread, RunsInstancesOfClassesDeclaredInAFunction) {
    const long long before = Pellion::PLObject::GetLiveCount();
    {
        ScriptMachine machine(1);
        const auto run = machine.Run(
            "var out;\n"
            "function job() {\n"
            "    class Local implements Runnable { int v = 6; void run() { out = v * 7; } }\n"
            "    return new Thread(new Local());\n"
            "}\n"
            "function worker() {\n"
            "    class Worker extends Thread { int n = 1; void run() { n = n + 41; } }\n"
            "    return new Worker();\n"
            "}\n"
            "var t = job(); t.start(); t.join();\n"
            "var w = worker(); w.start(); w.join(); var n = w.n;\n");
        ASSERT_TRUE(run.parsed);
        EXPECT_EQ(run.exception, "");
        EXPECT_EQ(machine.Global("out"), "42");
        EXPECT_EQ(machine.Global("n"), "42");
    }
    EXPECT_EQ(Pellion::PLObject::GetLiveCount(), before) << "objects left alive";
}

TEST(ScriptThread, ThisChecks) {
    ScriptMachine machine(1);
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLClass* thread = ctx->FindClass(u"Thread");
    ASSERT_NE(thread, nullptr);
    struct Case {
        const char16_t* member;
        const char* message;
    };
    const Case cases[] = {{u"start", "Thread.start の this が Thread ではありません"},
                          {u"join", "Thread.join の this が Thread ではありません"}};
    Pellion::PLObject* text = ctx->NewString(u"x");
    for (const Case& c : cases) {
        ctx->ReleaseObject(
            ctx->CallClassMethod(text, thread, c.member, nullptr, 0, false, nullptr));
        ASSERT_TRUE(ctx->HasPendingException());
        SSystem::SString message;
        (void)ctx->GetPendingException()->ToString(message);
        EXPECT_EQ(script_test::Utf8(message), c.message);
        ctx->ClearException();
    }
    // run on something that is no thread does nothing.
    ctx->ReleaseObject(ctx->CallClassMethod(text, thread, u"run", nullptr, 0, false, nullptr));
    EXPECT_FALSE(ctx->HasPendingException());
    ctx->ReleaseObject(text);
}

TEST(ScriptThread, ShutdownStopsLoopingAndBlockedThreads) {
    auto machine = std::make_unique<ScriptMachine>(1);
    const auto run = machine->Run(
        "var lock = new Object(); var ready = new Object();\n"
        "class Spin implements Runnable { void run() {\n"
        "  synchronized (lock) { synchronized (ready) { ready.notify(); } while (true) {} } } }\n"
        "class Enter implements Runnable { void run() { synchronized (lock) { } } }\n"
        "var spin = new Thread(new Spin());\n"
        // Spin holds the lock once the wait ends.
        "synchronized (ready) { spin.start(); ready.wait(); }\n"
        "var enter = new Thread(new Enter()); enter.start();\n"
        "Thread.sleep(50);\n");
    ASSERT_TRUE(run.parsed);
    ASSERT_EQ(run.exception, "");
    Pellion::PLObject* lock = GlobalObject(*machine, u"lock");
    ASSERT_NE(lock, nullptr);
    EXPECT_NE(lock->GetMonitorOwner(), nullptr);
    EXPECT_EQ(machine->Machine().GetRunningThreadCount(), 2u);
    machine->Machine().Terminate();
    EXPECT_EQ(machine->Machine().GetRunningThreadCount(), 0u);
    machine.reset();
}

// A class whose native "run" blocks without looking at its context until
// released, counting its runs.
std::atomic<int> gBlockedRuns{0};
std::atomic<bool> gReleaseBlocked{false};

Pellion::PLObject* BlockingRun(Pellion::PLContext*, std::uintptr_t, Pellion::PLObject*,
                               Pellion::PLObject**, u32) {
    ++gBlockedRuns;
    while (!gReleaseBlocked.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return nullptr;
}

class BlockingClass : public Pellion::PLClass {
public:
    using PLClass::PLClass;
    void DeclareMembers(Pellion::PLContext* ctx) override {
        SSystem::SParserErrorTracer tracer;
        (void)DeclareMethod(ctx, &tracer, u"run", nullptr, u"", BlockingRun, 0);
    }
};

Pellion::PLObject* NewBlocking(ScriptMachine& machine) {
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLClass* cls = ctx->FindClass(u"Blocking");
    if (!cls) {
        machine.Machine().RegisterClass(
            new BlockingClass(ctx->GetCachedClass(Pellion::kCacheClass), u"Blocking"));
        machine.Machine().InitializeRegisteredClasses();
        cls = ctx->FindClass(u"Blocking");
    }
    return cls ? cls->Construct(ctx, nullptr) : nullptr;
}

// A thread that does not look at its context outlasts every stop attempt
// and the last script reference: it keeps its context until it ends, then
// frees itself.
TEST(ScriptThread, AThreadThatIgnoresStopsKeepsItsContextUntilItEnds) {
    ScriptMachine machine(1);
    gBlockedRuns = 0;
    gReleaseBlocked = false;
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* target = NewBlocking(machine);
    ASSERT_NE(target, nullptr);
    auto* thread = new Pellion::PLThread(&machine.Machine(), target, ctx->FindClass(u"Thread"));
    ctx->ReleaseObject(target);
    ASSERT_TRUE(thread->Start());
    EXPECT_FALSE(thread->Start());
    while (gBlockedRuns.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int saved = Pellion::thread_detail::stopAttempts.exchange(3);
    EXPECT_FALSE(thread->Stop());
    EXPECT_FALSE(thread->HasEnded());
    ctx->ReleaseObject(thread);  // not the last reference while it runs
    EXPECT_EQ(machine.Machine().GetRunningThreadCount(), 1u);
    // Shutdown keeps asking until the thread has gone.
    std::thread shutdown([&machine] { machine.Machine().Terminate(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    gReleaseBlocked = true;
    shutdown.join();
    Pellion::thread_detail::stopAttempts = saved;
    EXPECT_EQ(machine.Machine().GetRunningThreadCount(), 0u);
}

// The one-shot procedure runs the runnable's "run" on the thread that
// executes it and deletes itself.
TEST(ScriptThread, RunnableProcedureRunsOnceOnItsThread) {
    ScriptMachine machine(1);
    gBlockedRuns = 0;
    gReleaseBlocked = true;
    Pellion::PLObject* target = NewBlocking(machine);
    ASSERT_NE(target, nullptr);
    auto* procedure = new Pellion::PLThread::RunnableProcedure(&machine.Machine(), target);
    machine.Context()->ReleaseObject(target);
    SSystem::SThread thread;
    ASSERT_EQ(thread.Start(procedure), 0);
    EXPECT_EQ(thread.Wait(~u64{0}), 0);
    EXPECT_EQ(gBlockedRuns.load(), 1);
}

}  // namespace
