// Start-up latency of a hosted program: from an archive on disk (holding
// "vantrel.xml" and a program module of 300 functions marked for native
// code) to main's return, the way `nbx_zvm start` does it: a new
// environment machine, the archive mounted, LoadEnvironment, the module
// loaded and its marked functions compiled by the JIT, the static
// initialiser, then main (which returns at once). Against Lua 5.4 doing the
// same for a script file of the same size in bytes: a new state with its
// libraries, the file loaded and its chunk run (it defines functions of the
// same loop, as many as fit, and returns). The JIT-off start is timed too, for the JIT's share.
// The summary prints Lua time / engine time (above 1: the engine starts
// faster). Files live in a scratch folder, removed at exit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_check.h"
#include "bench/ratio_summary_reporter.h"
#include "host/hosted_start.h"
#include "runtime/object/runtime_startup.h"
#include "testing/scratch_folder.h"
#include "tools/archiver/archiver.h"
#include "vm/tools/assembler.h"
#include "vm/tools/module_writer.h"

extern "C" {
#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>
#include <lua5.4/lualib.h>
}

namespace {

namespace fs = std::filesystem;

constexpr int kFunctions = 300;

// Each function sums i..1 in a loop; main returns 7 at once.
std::string ProgramSource() {
    std::string s = ".main main\n.init init\ninit: move acc,0\n ret\nmain: move acc,7\n ret\n";
    for (int i = 1; i <= kFunctions; ++i) {
        const std::string n = std::to_string(i);
        s += ".function f" + n + ", 0x20\n";
        s += "f" + n + ": move r1,#zero\n move r2," + n + "\n";
        s += "l" + n + ": add r1,r2\n sub r2,#one\n move r11,r2\n cmp.ne r11,#zero\n";
        s += " cjump r11,l" + n + "\n move acc,r1\n ret\n.endfunction\n";
    }
    return s;
}

// The same functions in Lua (globals: a chunk has at most 200 locals), as
// many as fit in `size` bytes, padded with a comment to exactly that size.
std::string LuaSource(std::size_t size, int& functions) {
    const std::string tail = "return 7\n";
    std::string s;
    functions = 0;
    for (int i = 1;; ++i) {
        const std::string n = std::to_string(i);
        const std::string f = "function f" + n + "() local s, n = 0, " + n +
                              " while n ~= 0 do s = s + n; n = n - 1 end return s end\n";
        if (s.size() + f.size() + tail.size() + 3 > size)
            break;
        s += f;
        ++functions;
    }
    s += tail;
    s += "--" + std::string(size - s.size() - 3, 'x') + "\n";
    return s;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    BenchRequire(nbx_test::ScratchFolder::WriteFile(path, bytes), "write a fixture file");
}

struct Fixture {
    nbx_test::ScratchFolder scratch{u"nbx_hosted_start_bench"};
    const fs::path& root = scratch.Folder();
    fs::path archiveJit, archiveNoJit, script;
    std::size_t moduleSize = 0, scriptSize = 0;
    int luaFunctions = 0;

    Fixture() {
        BenchRequire(SSystem::InitializeRuntime(), "runtime start");
        const ULCZerova2::Tools::Assembly assembly = ULCZerova2::Tools::Assemble(ProgramSource());
        BenchRequire(assembly.Ok(), "assemble the program");
        const std::vector<u8> module = ULCZerova2::Tools::ModuleBytes(assembly.image);
        moduleSize = module.size();
        archiveJit = MakeArchive("jit", module, "<vm/>");
        archiveNoJit = MakeArchive("nojit", module, "<vm jit_compiler=\"false\"/>");
        const std::string lua = LuaSource(moduleSize, luaFunctions);
        scriptSize = lua.size();
        script = root / "program.lua";
        WriteFile(script, lua);
    }

    fs::path MakeArchive(const std::string& name, const std::vector<u8>& module,
                         const std::string& vmElement) {
        const fs::path tree = root / name;
        fs::create_directories(tree);
        WriteFile(tree / "prog.zvm", std::string(module.begin(), module.end()));
        WriteFile(tree / "vantrel.xml", "<vantrel src=\"prog.zvm\">" + vmElement + "</vantrel>");
        const fs::path archive = root / (name + ".zgl");
        std::ostringstream out, err;
        const int status =
            archiver::RunArchiver({u"create", u"--class", u"newer", u"--encode", u"stored",
                                   archiver::NameOfPath(tree), archiver::NameOfPath(archive)},
                                  out, err, false);
        if (status != 0)
            std::fprintf(stderr, "%s", err.str().c_str());
        BenchRequire(status == 0, "archive the program");
        return archive;
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

void StartHosted(benchmark::State& state, const fs::path& archive) {
    const std::u16string path = archive.u16string();
    for (auto _ : state) {
        const ULCZerova2::HostedRun run = ULCZerova2::RunHostedProgram(path.c_str(), u"");
        BenchRequire(run.ranMain && run.exitCode == 7, "start the hosted program");
    }
}

void StartJit(benchmark::State& state) {
    StartHosted(state, TheFixture().archiveJit);
}

void StartNoJit(benchmark::State& state) {
    StartHosted(state, TheFixture().archiveNoJit);
}

// One start of the Lua script: its answer.
lua_Integer RunLua(const std::string& path) {
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    if (luaL_loadfile(lua, path.c_str()) != LUA_OK)
        std::fprintf(stderr, "%s\n", lua_tostring(lua, -1));
    BenchRequire(lua_gettop(lua) == 1 && lua_isfunction(lua, 1), "load the Lua script");
    BenchRequire(lua_pcall(lua, 0, 1, 0) == LUA_OK, "run the Lua script");
    const lua_Integer answer = lua_tointeger(lua, -1);
    lua_close(lua);
    return answer;
}

void StartLua(benchmark::State& state) {
    const std::string path = TheFixture().script.string();
    for (auto _ : state)
        BenchRequire(RunLua(path) == 7, "the Lua script's result");
}

// Before timing, one start of each: main answers 7 with and without the
// JIT, and so does the Lua script. (Each timed start checks it again.)
void CompareOutputs() {
    for (const fs::path* archive : {&TheFixture().archiveJit, &TheFixture().archiveNoJit}) {
        const ULCZerova2::HostedRun run =
            ULCZerova2::RunHostedProgram(archive->u16string().c_str(), u"");
        BenchRequire(run.ranMain, "start the hosted program");
        BenchRequireEqual(run.exitCode, 7, "the hosted program's exit code");
    }
    BenchRequireEqual(RunLua(TheFixture().script.string()), 7, "the Lua script's answer");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const Fixture& fixture = TheFixture();
    CompareOutputs();
    std::printf("program module %zu bytes (%d functions), Lua script %zu bytes (%d functions)\n",
                fixture.moduleSize, kFunctions, fixture.scriptSize, fixture.luaFunctions);
    benchmark::RegisterBenchmark("hosted_start/jit", StartJit)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(3);
    benchmark::RegisterBenchmark("hosted_start/no_jit", StartNoJit)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(3);
    benchmark::RegisterBenchmark("hosted_start/lua", StartLua)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(3);
    RatioSummaryReporter reporter(
        "Lua 5.4 start-up time / hosted start-up time (above 1: the engine starts faster)",
        {{"jit", "hosted_start/jit", "hosted_start/lua"},
         {"no_jit", "hosted_start/no_jit", "hosted_start/lua"}},
        6, {}, FastestTimeReporter::Clock::Real);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
