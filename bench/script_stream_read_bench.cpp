// Reading a 100 MB file from a script: InputStream.readInt over a file of
// little-endian 32-bit integers and InputStream.readLine over a text file
// of lines, against Lua 5.4 doing the same with string.unpack over blocks
// of the file and io.lines. Both sides sum what they read and each run's
// sum is compared with the file's own, the timing paused; a difference
// stops the whole run before any figure is printed (a run before the
// timed ones would add half the program's time). The summary
// prints Lua time / engine time (above 1: the engine is faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/bench_check.h"
#include "bench/lua_chunk_runner.h"
#include "bench/ratio_summary_reporter.h"
#include "runtime/object/runtime_startup.h"
#include "script/core/context.h"
#include "script/machine/virtual_machine.h"
#include "testing/scratch_folder.h"

namespace {

constexpr int kInts = 25 * 1024 * 1024;   // 100 MiB of 32-bit integers
constexpr int kLines = 10 * 1024 * 1024;  // 10 bytes a line: 100 MiB

struct Fixture {
    nbx_test::ScratchFolder folder{u"nbx_stream_bench"};
    std::string intPath;
    std::string linePath;
    long long intSum = 0;
    long long lineSum = 0;  // the characters of the lines, line ends left out

    Fixture() {
        std::string ints(static_cast<size_t>(kInts) * 4, '\0');
        for (int i = 0; i < kInts; ++i) {
            const int value = i % 1000 - 500;
            std::memcpy(&ints[static_cast<size_t>(i) * 4], &value, 4);
            intSum += value;
        }
        std::string lines;
        lines.reserve(static_cast<size_t>(kLines) * 10);
        char line[16];
        for (int i = 0; i < kLines; ++i) {
            std::snprintf(line, sizeof line, "n %07d\n", i % 10000000);
            lines += line;
            lineSum += 9;
        }
        const auto intFile = folder.Folder() / "ints.bin";
        const auto lineFile = folder.Folder() / "lines.txt";
        BenchRequire(nbx_test::ScratchFolder::WriteFile(intFile, ints), "the integer file");
        BenchRequire(nbx_test::ScratchFolder::WriteFile(lineFile, lines), "the line file");
        intPath = intFile.generic_string();
        linePath = lineFile.generic_string();
    }
};

Fixture& Files() {
    static Fixture fixture;
    return fixture;
}

// Runs the script in a fresh machine per iteration and checks `sum`.
void RunScript(benchmark::State& state, const std::string& text, long long expected) {
    BenchRequire(SSystem::InitializeRuntime(), "runtime start");
    const std::u16string source(text.begin(), text.end());
    for (auto _ : state) {
        Pellion::PLVirtualMachine vm;
        vm.Initialize(0x01);
        Pellion::PLContext* ctx = vm.GetMainContext();
        (void)vm.RunScriptText(ctx, SSystem::SString(source.c_str()), SSystem::SString(u"bench"));
        state.PauseTiming();
        Pellion::PLObject* sum = vm.FindMember(ctx, u"sum");
        i64 value = 0;
        const bool read = sum && sum->Dereference() && sum->Dereference()->GetInteger(value);
        ctx->ReleaseObject(sum);
        const bool same = !ctx->HasPendingException() && read && value == expected;
        vm.Terminate();
        BenchRequireSame(same, "the script's sum %lld, the file's %lld",
                         static_cast<long long>(value), expected);
        state.ResumeTiming();
    }
}

void ScriptReadInt(benchmark::State& state) {
    RunScript(state,
              "var s = new InputStream(\"" + Files().intPath +
                  "\"); var sum = 0; var n = 0;\n"
                  "while (n < " +
                  std::to_string(kInts) + ") { sum += s.readInt(); ++n; }\n",
              Files().intSum);
}

void ScriptReadLine(benchmark::State& state) {
    RunScript(state,
              "var s = new InputStream(\"" + Files().linePath +
                  "\"); var sum = 0; var line = null;\n"
                  "while ((line = s.readLine()) != null) sum += line.length();\n",
              Files().lineSum);
}

// The chunk gets the path as its argument's text through a global.
void SetPath(lua_State* lua, const std::string& path) {
    lua_pushstring(lua, path.c_str());
    lua_setglobal(lua, "path");
}

const char* const kLuaUnpack =
    "local f = assert(io.open(path, 'rb')); local sum = 0\n"
    "while true do\n"
    "  local block = f:read(65536); if not block then break end\n"
    "  local pos = 1; local len = #block\n"
    "  while pos <= len do local v; v, pos = string.unpack('<i4', block, pos); sum = sum + v end\n"
    "end\n"
    "f:close(); return sum\n";

const char* const kLuaLines =
    "local sum = 0\n"
    "for line in io.lines(path) do sum = sum + #line end\n"
    "return sum\n";

void RunLua(benchmark::State& state, const char* chunk, const std::string& path,
            long long expected) {
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    SetPath(lua, path);
    BenchRequire(luaL_loadstring(lua, chunk) == LUA_OK, "Lua's chunk");
    const int ref = luaL_ref(lua, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(lua, LUA_REGISTRYINDEX, ref);
        if (lua_pcall(lua, 0, 1, 0) != LUA_OK) {
            state.SkipWithError(lua_tostring(lua, -1));
            break;
        }
        BenchRequireSame(lua_tointeger(lua, -1) == expected, "Lua's sum %lld, the file's %lld",
                         static_cast<long long>(lua_tointeger(lua, -1)), expected);
        lua_pop(lua, 1);
    }
    lua_close(lua);
}

void LuaUnpack(benchmark::State& state) {
    RunLua(state, kLuaUnpack, Files().intPath, Files().intSum);
}

void LuaLines(benchmark::State& state) {
    RunLua(state, kLuaLines, Files().linePath, Files().lineSum);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Files();
    for (const auto& [name, function] : {std::pair{"script_stream_read/read_int", &ScriptReadInt},
                                         std::pair{"script_stream_read/lua_unpack", &LuaUnpack},
                                         std::pair{"script_stream_read/read_line", &ScriptReadLine},
                                         std::pair{"script_stream_read/lua_lines", &LuaLines}})
        benchmark::RegisterBenchmark(name, function)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(2);
    RatioSummaryReporter reporter(
        "Lua 5.4 time / engine time over 100 MiB (above 1: the engine is faster): string.unpack "
        "against InputStream.readInt, io.lines against InputStream.readLine",
        {{"readInt", "script_stream_read/read_int", "script_stream_read/lua_unpack"},
         {"readLine", "script_stream_read/read_line", "script_stream_read/lua_lines"}},
        10);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
