// The second script language's tree-walking interpreter against Lua 5.4 on
// the same small programs: fib(25) (with an untyped and with an int
// parameter), a 10^6-step integer loop, string building, 10^5 hash-map
// inserts and lookups, and method calls, with expressions run from their
// resolved form and, for comparison, read from their tokens every time.
// Each benchmark iteration runs the whole program once; the summary prints
// Lua time / interpreter time (above 1: the interpreter is faster) and the
// heap allocations per loop step of the integer loop once its pools are
// warm. Each side's result is checked against the agreed one before timing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "bench/bench_check.h"
#include "bench/ratio_summary_reporter.h"
#include "runtime/object/runtime_startup.h"
#include "script/core/context.h"
#include "script/machine/virtual_machine.h"

extern "C" {
#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>
#include <lua5.4/lualib.h>
}

// Counts the allocations made through operator new (value objects, tables).
// The replacement pair hands blocks to malloc and free; GCC cannot see that
// both halves are replaced together and would warn about the pairing.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<unsigned long long> gAllocations{0};

void* operator new(std::size_t size) {
    ++gAllocations;
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

namespace {

struct Program {
    const char* name;
    const char16_t* script;  // defines run()
    const char* lua;         // a chunk returning its result
    long long steps;         // loop steps of one run
    std::string expected;    // the result's text, the same on both sides
};

const Program kPrograms[] = {
    {"fib25",
     u"function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
     u"function run() { return fib(25); }",
     "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
     "return fib(25)\n",
     242785, "75025"},
    // The same with a typed parameter: each call narrows `n - 1` to an int.
    {"fib25_typed",
     u"function fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
     u"function run() { return fib(25); }",
     "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
     "return fib(25)\n",
     242785, "75025"},
    {"integer_loop",
     u"function run() { long s = 0; for (int i = 0; i < 1000000; i++) s += i; return s; }",
     "local s = 0\nfor i = 0, 999999 do s = s + i end\nreturn s\n", 1000000, "499999500000"},
    {"string_building",
     u"function run() { var s = \"\"; for (int i = 0; i < 20000; i++) s += \"x\"; return s; }",
     "local t = {}\nfor i = 1, 20000 do t[#t + 1] = 'x' end\nreturn table.concat(t)\n", 20000,
     std::string(20000, 'x')},
    {"hash_map",
     u"function run() { var m = new HashMap(); for (int i = 0; i < 100000; i++) m[\"k\" + i] = i + "
     u"0;\n"
     u"  var s = 0; for (int i = 0; i < 100000; i++) s += m[\"k\" + i]; return s; }",
     "local m = {}\nfor i = 0, 99999 do m['k' .. i] = i end\n"
     "local s = 0\nfor i = 0, 99999 do s = s + m['k' .. i] end\nreturn s\n",
     200000, "4999950000"},
    {"method_calls",
     u"class Counter { int n = 0; function add(int k) { n += k; } }\n"
     u"function run() { var c = new Counter(); for (int i = 0; i < 100000; i++) c.add(1); return "
     u"c.n; }",
     "local C = {}\nC.__index = C\nfunction C:add(k) self.n = self.n + k end\n"
     "local c = setmetatable({n = 0}, C)\nfor i = 1, 100000 do c:add(1) end\nreturn c.n\n",
     100000, "100000"},
};

struct Machine {
    Pellion::PLVirtualMachine vm;
    Machine() {
        BenchRequire(SSystem::InitializeRuntime(), "runtime start");
        vm.Initialize(0);
    }
    ~Machine() { vm.Terminate(); }
};

double gAllocationsPerStep = -1;

// resolved: expressions run from their resolved form (the interpreter's
// default), else read from the tokens every time.
void RunScript(benchmark::State& state, const Program* program, bool resolved) {
    Machine machine;
    Pellion::PLContext* ctx = machine.vm.GetMainContext();
    ctx->SetResolvedForm(resolved);
    if (!machine.vm.RunScriptText(ctx, SSystem::SString(program->script),
                                  SSystem::SString(u"bench")) ||
        ctx->HasPendingException()) {
        state.SkipWithError("the script did not load");
        return;
    }
    const SSystem::SString call(u"run()");
    {
        // Outputs first: the run's result must be the agreed one.
        Pellion::PLObject* result = ctx->Eval(call, nullptr, nullptr);
        SSystem::SString text;
        const bool ok = result && !ctx->HasPendingException() && result->ToString(text) &&
                        std::u16string(text.GetText(), text.GetLength()) ==
                            std::u16string(program->expected.begin(), program->expected.end());
        ctx->ReleaseObject(result);
        if (!ok) {
            std::string got;
            for (u32 i = 0; i < text.GetLength(); ++i)
                got += static_cast<char>(text.GetText()[i] < 128 ? text.GetText()[i] : '?');
            BenchRequireSame(false, "%s: the script's result %s, expected %s", program->name,
                             got.substr(0, 40).c_str(), program->expected.substr(0, 40).c_str());
        }
    }
    for (auto _ : state) {
        Pellion::PLObject* result = ctx->Eval(call, nullptr, nullptr);
        if (!result || ctx->HasPendingException()) {
            state.SkipWithError("the script raised an exception");
            return;
        }
        ctx->ReleaseObject(result);
    }
    if (resolved && std::string(program->name) == "integer_loop") {
        // The pools are warm now: count what one more run allocates.
        const unsigned long long before = gAllocations.load();
        ctx->ReleaseObject(ctx->Eval(call, nullptr, nullptr));
        gAllocationsPerStep = static_cast<double>(gAllocations.load() - before) / program->steps;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * program->steps));
}

void RunLua(benchmark::State& state, const Program* program) {
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    if (luaL_loadstring(lua, program->lua) != LUA_OK) {
        state.SkipWithError(lua_tostring(lua, -1));
        lua_close(lua);
        return;
    }
    const int chunk = luaL_ref(lua, LUA_REGISTRYINDEX);
    lua_rawgeti(lua, LUA_REGISTRYINDEX, chunk);
    const bool ran = lua_pcall(lua, 0, 1, 0) == LUA_OK && lua_tostring(lua, -1);
    BenchRequireSame(ran && program->expected == lua_tostring(lua, -1),
                     "%s: the Lua chunk's result %s, expected %s", program->name,
                     ran ? lua_tostring(lua, -1) : "(none)", program->expected.c_str());
    lua_pop(lua, 1);
    for (auto _ : state) {
        lua_rawgeti(lua, LUA_REGISTRYINDEX, chunk);
        if (lua_pcall(lua, 0, 1, 0) != LUA_OK) {
            state.SkipWithError(lua_tostring(lua, -1));
            break;
        }
        lua_pop(lua, 1);
    }
    lua_close(lua);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * program->steps));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (const Program& program : kPrograms) {
        benchmark::RegisterBenchmark((std::string("script/interpreter/") + program.name).c_str(),
                                     RunScript, &program, true)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(3);
        benchmark::RegisterBenchmark((std::string("script/token_reader/") + program.name).c_str(),
                                     RunScript, &program, false)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(3);
        benchmark::RegisterBenchmark((std::string("script/lua/") + program.name).c_str(), RunLua,
                                     &program)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(3);
    }
    std::vector<RatioSummaryReporter::Comparison> comparisons;
    for (const Program& program : kPrograms)
        comparisons.push_back({program.name, std::string("script/interpreter/") + program.name,
                               std::string("script/lua/") + program.name});
    // The same with every expression read from its tokens (the model the
    // resolved form is tested against).
    for (const Program& program : kPrograms)
        comparisons.push_back({std::string(program.name) + " (tokens)",
                               std::string("script/token_reader/") + program.name,
                               std::string("script/lua/") + program.name});
    RatioSummaryReporter reporter(
        "Lua 5.4 time / interpreter time (above 1: the interpreter is faster)", comparisons, 24,
        [] {
            std::printf("heap allocations per step of integer_loop (warm pools): %.4f\n",
                        gAllocationsPerStep);
        });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
