// Compiled script functions, run on the bytecode interpreter and as JIT
// code, against the tree-walking interpreter and Lua 5.4 on the same
// programs: fib(27), a 10^7-step integer loop, and a 10^6-step double loop
// that calls Math.sqrt and a method. Every run's result is checked against
// the known answer before it counts. The summary prints, per program, the
// interpreter's and Lua's fastest time over the compiled code's (above 1:
// the compiled code is faster).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_check.h"
#include "bench/fastest_time_reporter.h"
#include "bench/lua_chunk_runner.h"
#include "runtime/object/runtime_startup.h"
#include "script/compiler/compile_driver.h"
#include "script/core/context.h"
#include "script/machine/virtual_machine.h"
#include "vm/machine/standard_vm.h"

namespace {

struct Program {
    const char* name;
    const char16_t* script;  // defines run()
    const char* lua;         // a chunk of one argument (ignored) returning the result
    long long steps;         // loop steps or calls of one run
    double expected;         // run()'s result
};

double DoubleLoopAnswer() {
    double s = 0;
    for (int i = 0; i < 1000000; i++)
        s += std::sqrt(static_cast<double>(i)) * 0.5;
    return s;
}

const Program kPrograms[] = {
    {"fib27",
     u"function fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
     u"function run() { return fib(27); }",
     "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
     "return fib(27)\n",
     635621, 196418},
    {"integer_loop",
     u"function run() { long s = 0; for (int i = 0; i < 10000000; i++) s += i; return s; }",
     "local s = 0\nfor i = 0, 9999999 do s = s + i end\nreturn s\n", 10000000, 49999995000000.0},
    {"double_loop",
     u"class Scaler { double k = 0.5; double scale(double x) { return x * k; } }\n"
     u"function run() { Scaler p = new Scaler(); double s = 0;\n"
     u"  for (int i = 0; i < 1000000; i++) s += p.scale(Math.sqrt(i)); return s; }",
     "local S = {}\nS.__index = S\nfunction S:scale(x) return x * self.k end\n"
     "local p = setmetatable({k = 0.5}, S)\nlocal s = 0.0\n"
     "for i = 0, 999999 do s = s + p:scale(math.sqrt(i)) end\nreturn s\n",
     1000000, 0},
};

double Expected(const Program& program) {
    return program.expected != 0 ? program.expected : DoubleLoopAnswer();
}

enum class Mode { Interpreted, Bytecode, Jit };

// A script machine with the program loaded; with a compiled mode, a
// bytecode machine and a driver that compiles every script function on its
// first call.
struct Rig {
    std::unique_ptr<ULCZerova2::StandardVM> bytecode;
    std::unique_ptr<Pellion::PLVirtualMachine> script;
    std::unique_ptr<Pellion::PLCompileDriver> driver;

    Rig(const Program& program, Mode mode) {
        BenchRequire(SSystem::InitializeRuntime(), "runtime start");
        bytecode = std::make_unique<ULCZerova2::StandardVM>();
        bytecode->Initialize();
        script = std::make_unique<Pellion::PLVirtualMachine>();
        script->Initialize(1);  // the standard classes: Math among them
        if (mode != Mode::Interpreted) {
            Pellion::PLCompileOptions options;
            options.jit = mode == Mode::Jit;
            options.compileOnFirstCall = true;
            driver =
                std::make_unique<Pellion::PLCompileDriver>(script.get(), bytecode.get(), options);
        }
        Pellion::PLContext* ctx = script->GetMainContext();
        BenchRequire(script->RunScriptText(ctx, SSystem::SString(program.script),
                                           SSystem::SString(u"bench")) &&
                         !ctx->HasPendingException(),
                     "the script loads");
    }
    ~Rig() {
        script->Terminate();
        driver.reset();
        script.reset();
        bytecode.reset();
    }

    // One run of run(), its result checked.
    void RunChecked(const Program& program) {
        Pellion::PLContext* ctx = script->GetMainContext();
        static const SSystem::SString call(u"run()");
        Pellion::PLObject* result = ctx->Eval(call, nullptr, nullptr);
        BenchRequire(result && !ctx->HasPendingException(), "run() returns");
        double value = 0;
        BenchRequire(result->GetNumber(value) && value == Expected(program),
                     "run() gives the known answer");
        ctx->ReleaseObject(result);
    }
};

void RunScript(benchmark::State& state, const Program* program, Mode mode) {
    Rig rig(*program, mode);
    // The first call compiles (in a compiled mode); it is not timed.
    rig.RunChecked(*program);
    if (rig.driver) {
        // run() and every function it calls, methods included.
        const u32 wanted = std::string(program->name) == "double_loop" ? 2u : 1u;
        BenchRequire(rig.driver->GetCompiledCount() >= wanted, "the functions compiled");
    }
    for (auto _ : state)
        rig.RunChecked(*program);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * program->steps));
}

void RunLua(benchmark::State& state, const Program* program) {
    // Checked once outside the timing: the chunk gives the known answer.
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    BenchRequire(
        luaL_dostring(lua, program->lua) == LUA_OK && lua_tonumber(lua, -1) == Expected(*program),
        "the Lua chunk gives the known answer");
    lua_close(lua);
    RunLuaChunk(state, program->lua, static_cast<std::uint64_t>(program->steps));
}

const char* const kModeNames[] = {"interpreter", "bytecode", "jit"};

class CompilerRatioReporter : public FastestTimeReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf(
            "\nfastest time of the interpreter or Lua 5.4 / compiled code's "
            "(above 1: the compiled code is faster)\n");
        std::printf("  %-14s %14s %14s %14s %14s\n", "program", "interp/bytecode", "interp/jit",
                    "lua/bytecode", "lua/jit");
        for (const Program& program : kPrograms) {
            const std::string name = program.name;
            const double interpreter = Fastest("script/interpreter/" + name);
            const double bytecode = Fastest("script/bytecode/" + name);
            const double jit = Fastest("script/jit/" + name);
            const double lua = Fastest("script/lua/" + name);
            auto ratio = [](double slow, double fast) {
                return fast > 0 && slow > 0 ? slow / fast : 0.0;
            };
            std::printf("  %-14s %14.3f %14.3f %14.3f %14.3f\n", program.name,
                        ratio(interpreter, bytecode), ratio(interpreter, jit), ratio(lua, bytecode),
                        ratio(lua, jit));
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (const Program& program : kPrograms) {
        for (int m = 0; m < 3; ++m) {
            benchmark::RegisterBenchmark(
                (std::string("script/") + kModeNames[m] + "/" + program.name).c_str(),
                [&program, m](benchmark::State& state) {
                    RunScript(state, &program, static_cast<Mode>(m));
                })
                ->Unit(benchmark::kMillisecond)
                ->Repetitions(3);
        }
        benchmark::RegisterBenchmark((std::string("script/lua/") + program.name).c_str(), RunLua,
                                     &program)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(3);
    }
    CompilerRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
