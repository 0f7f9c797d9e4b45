// Sprite.setPosition and Sprite.getPosition from a script loop over 10,000
// sprites against a Lua 5.4 loop that calls C functions on userdata
// holding the same engine sprites: both move every sprite and read its
// position back as a new object with x and y, and sum them. The outputs
// are compared first: every sprite must end where the script put it, and
// both sums must be the expected one. The summary prints Lua time /
// engine time (the goal is 0.2 or more).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_check.h"
#include "bench/lua_chunk_runner.h"
#include "bench/ratio_summary_reporter.h"
#include "script/core/context.h"
#include "script/machine/virtual_machine.h"
#include "script/ui/sprite_class.h"
#include "sprite/core/sprite_lock.h"
#include "startup/engine_startup.h"

namespace {

// The script texts below spell this count out as 10000, so a change here must be made there too;
// the Lua chunk gets it as its argument.
constexpr int kSprites = 10000;
// Sum over i of x + y with x = i + round, y = i + 1: n^2 + n round.
constexpr double ExpectedSum(int round) {
    // The x values add up to n(n-1)/2 + n round and the y values to n(n-1)/2 + n, which gives the
    // formula. Round 1 gives 100,000,000 + 10,000 = 100,010,000. Whole numbers of this size are
    // exact in a double, so callers can compare with ==.
    return double{kSprites} * kSprites + double{kSprites} * round;
}

// Run once per machine. The variables are globals because the loop text runs separately and the
// C++ side looks up `sprites` and `total` by name.
const char16_t* const kScriptSetUp =
    u"var sprites = new Sprite[10000];\n"
    u"for (int i = 0; i < 10000; i++) sprites[i] = new Sprite();\n"
    u"var total = 0.0;\n"
    u"var round = 0;\n";
// `total` starts again from zero on each run, so after many rounds it holds the last round's sum
// only. `round` must be stepped before this text runs.
const char16_t* const kScriptLoop =
    u"total = 0.0;\n"
    u"for (int i = 0; i < 10000; i++) {\n"
    u"    var s = sprites[i];\n"
    u"    s.setPosition(i + round, i + 1);\n"
    u"    var v = s.getPosition();\n"
    u"    total += v.x + v.y;\n"
    u"}\n";

// The engine sprites of the script's array.
std::vector<ZerovaGL::ZGLSprite*> ScriptSprites(Pellion::PLVirtualMachine& vm,
                                                Pellion::PLContext* ctx) {
    std::vector<ZerovaGL::ZGLSprite*> out;
    Pellion::PLObject* array = vm.FindMember(ctx, u"sprites");
    // Without an array the result stays empty, which AllAt rejects by its size.
    for (int i = 0; array && i < kSprites; ++i) {
        Pellion::PLObject* element = array->Dereference()->GetElementAt(ctx, static_cast<u32>(i));
        // The pointers are borrowed: the script's array goes on holding the sprites after the
        // element is released, so they are for use only while the machine lives.
        out.push_back(Pellion::PLSpriteClass::GetSprite(element));
        ctx->ReleaseObject(element);
    }
    ctx->ReleaseObject(array);
    return out;
}

bool AllAt(const std::vector<ZerovaGL::ZGLSprite*>& sprites, int round) {
    if (sprites.size() != kSprites)
        return false;
    // One lock covers the whole scan, not one per sprite.
    ZerovaGL::SpriteLock lock;
    for (int i = 0; i < kSprites; ++i) {
        if (!sprites[i])
            return false;
        const auto& dst = sprites[i]->GetParameter().vDst;
        // Exact comparison works because the positions are small whole numbers. After round 3,
        // sprite 5 must be at (8, 6).
        if (dst.x != i + round || dst.y != i + 1)
            return false;
    }
    return true;
}

void Engine(benchmark::State& state) {
    BenchRequire(nbx::StartEngine(), "engine start");
    Pellion::PLVirtualMachine vm;
    vm.Initialize(0x5F);
    Pellion::PLContext* ctx = vm.GetMainContext();
    (void)vm.RunScriptText(ctx, SSystem::SString(kScriptSetUp), SSystem::SString(u"bench"));
    BenchRequire(!ctx->HasPendingException(), "the sprites' set-up");
    // Collected once, outside the timed loop. The loop text moves the sprites but never replaces
    // them, so the pointers still fit the check at the end.
    const std::vector<ZerovaGL::ZGLSprite*> sprites = ScriptSprites(vm, ctx);
    // Mirrors the script's own `round`: both start at 0 and go up by one per iteration, so the
    // checks after the loop know the last offset.
    int round = 0;
    for (auto _ : state) {
        ++round;
        (void)vm.RunScriptText(ctx, SSystem::SString(u"round = round + 1;"),
                               SSystem::SString(u"bench"));
        (void)vm.RunScriptText(ctx, SSystem::SString(kScriptLoop), SSystem::SString(u"bench"));
        if (ctx->HasPendingException()) {
            state.SkipWithError("the loop raised");
            break;
        }
    }
    Pellion::PLObject* total = vm.FindMember(ctx, u"total");
    double sum = 0;
    if (!total || !total->Dereference()->GetNumber(sum) || sum != ExpectedSum(round))
        state.SkipWithError("wrong sum");
    ctx->ReleaseObject(total);
    // Must come before Terminate, while the script's array still holds the sprites.
    if (!AllAt(sprites, round))
        state.SkipWithError("a sprite is not where the script put it");
    vm.Terminate();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSprites));
}

// ---- the Lua side: userdata holding an engine sprite ----

std::vector<ZerovaGL::ZGLSprite*>* luaSprites = nullptr;

ZerovaGL::ZGLSprite* CheckSprite(lua_State* lua) {
    // The userdata block holds just a pointer, hence the double indirection. luaL_checkudata
    // raises a Lua error for a value without the "Sprite" metatable, so no null block reaches the
    // dereference.
    return *static_cast<ZerovaGL::ZGLSprite**>(luaL_checkudata(lua, 1, "Sprite"));
}

int LuaSetPosition(lua_State* lua) {
    // A call written s:setPosition(x, y) passes s as argument 1, so the coordinates are arguments
    // 2 and 3.
    CheckSprite(lua)->SetPosition(luaL_checknumber(lua, 2), luaL_checknumber(lua, 3));
    return 0;
}

// A new table {x, y}, as the script gets a new Vector2D.
int LuaGetPosition(lua_State* lua) {
    ZerovaGL::ZGLSprite* sprite = CheckSprite(lua);
    double x = 0;
    double y = 0;
    {
        // The lock is held only while the two values are copied. The Lua calls below allocate and
        // can raise, so they stay outside it.
        ZerovaGL::SpriteLock lock;
        x = sprite->GetParameter().vDst.x;
        y = sprite->GetParameter().vDst.y;
    }
    // Room for two named fields is reserved up front, so filling x and y does not make the table
    // grow.
    lua_createtable(lua, 0, 2);
    // Vector2D holds singles: the same rounding on both sides.
    lua_pushnumber(lua, static_cast<float>(x));
    lua_setfield(lua, -2, "x");
    lua_pushnumber(lua, static_cast<float>(y));
    lua_setfield(lua, -2, "y");
    return 1;
}

void PrepareLua(lua_State* lua) {
    // Stays on the stack while its methods are filled in; the registry keeps it under this name
    // after the pop below.
    luaL_newmetatable(lua, "Sprite");
    lua_newtable(lua);
    lua_pushcfunction(lua, LuaSetPosition);
    lua_setfield(lua, -2, "setPosition");
    lua_pushcfunction(lua, LuaGetPosition);
    lua_setfield(lua, -2, "getPosition");
    // The method table becomes `__index`, which is how s:setPosition is found on a userdata that
    // has no fields itself.
    lua_setfield(lua, -2, "__index");
    lua_pop(lua, 1);
    lua_createtable(lua, kSprites, 0);
    for (int i = 0; i < kSprites; ++i) {
        // The userdata borrows the sprite and its metatable has no `__gc`, so whoever filled
        // luaSprites must delete the sprites.
        auto** slot = static_cast<ZerovaGL::ZGLSprite**>(
            lua_newuserdatauv(lua, sizeof(ZerovaGL::ZGLSprite*), 0));
        *slot = (*luaSprites)[i];
        luaL_setmetatable(lua, "Sprite");
        // Indices run from 0 as in the script's array, so both loops use the same i.
        lua_rawseti(lua, -2, i);
    }
    lua_setglobal(lua, "sprites");
    lua_pushinteger(lua, 0);
    lua_setglobal(lua, "round");
}

// Unlike the script side, the chunk steps `round` itself, so each run counts as one round. It also
// checks its sum on every run, not just after the last.
const char* const kLuaLoop =
    "local n = ...\n"
    "round = round + 1\n"
    "local total = 0.0\n"
    "for i = 0, n - 1 do\n"
    "    local s = sprites[i]\n"
    "    s:setPosition(i + round, i + 1)\n"
    "    local v = s:getPosition()\n"
    "    total = total + v.x + v.y\n"
    "end\n"
    "if total ~= n * n + n * round then error('wrong sum') end\n"
    "return total\n";

void Lua(benchmark::State& state) {
    std::vector<ZerovaGL::ZGLSprite*> sprites;
    for (int i = 0; i < kSprites; ++i)
        sprites.push_back(new ZerovaGL::ZGLSprite);
    // PrepareLua reads this global, so it must be set before the chunk is run.
    luaSprites = &sprites;
    RunLuaChunk(state, kLuaLoop, kSprites, PrepareLua);
    luaSprites = nullptr;
    // Relies on the chunk running exactly once per counted iteration; one extra run would shift
    // every x by 1.
    if (!AllAt(sprites, static_cast<int>(state.iterations())))
        state.SkipWithError("a sprite is not where the Lua loop put it");
    for (ZerovaGL::ZGLSprite* sprite : sprites)
        delete sprite;
}

// Before timing, one round on each side: every sprite ends where the loop
// put it, and both sums are the expected one.
void CompareOutputs() {
    {
        BenchRequire(nbx::StartEngine(), "engine start");
        Pellion::PLVirtualMachine vm;
        vm.Initialize(0x5F);
        Pellion::PLContext* ctx = vm.GetMainContext();
        (void)vm.RunScriptText(ctx, SSystem::SString(kScriptSetUp), SSystem::SString(u"bench"));
        (void)vm.RunScriptText(ctx, SSystem::SString(u"round = round + 1;"),
                               SSystem::SString(u"bench"));
        (void)vm.RunScriptText(ctx, SSystem::SString(kScriptLoop), SSystem::SString(u"bench"));
        BenchRequire(!ctx->HasPendingException(), "the script's round");
        Pellion::PLObject* total = vm.FindMember(ctx, u"total");
        double sum = 0;
        BenchRequire(total && total->Dereference()->GetNumber(sum), "the script's total");
        ctx->ReleaseObject(total);
        BenchRequireSame(sum == ExpectedSum(1), "the script's sum %.17g, expected %.17g", sum,
                         ExpectedSum(1));
        BenchRequireSame(AllAt(ScriptSprites(vm, ctx), 1),
                         "a sprite is not where the script put it");
        vm.Terminate();
    }
    std::vector<ZerovaGL::ZGLSprite*> sprites;
    for (int i = 0; i < kSprites; ++i)
        sprites.push_back(new ZerovaGL::ZGLSprite);
    luaSprites = &sprites;
    const double sum = LuaChunkAnswer(kLuaLoop, kSprites, PrepareLua);
    luaSprites = nullptr;
    // Taken before the sprites are deleted and reported after the sum.
    const bool placed = AllAt(sprites, 1);
    for (ZerovaGL::ZGLSprite* sprite : sprites)
        delete sprite;
    BenchRequireSame(sum == ExpectedSum(1), "Lua's sum %.17g, expected %.17g", sum, ExpectedSum(1));
    BenchRequireSame(placed, "a sprite is not where the Lua loop put it");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CompareOutputs();
    benchmark::RegisterBenchmark("script_sprite/engine", Engine)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3);
    benchmark::RegisterBenchmark("script_sprite/lua_userdata", Lua)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3);
    // The names in each row must match the registered ones, engine first and Lua second.
    RatioSummaryReporter reporter(
        "Lua 5.4 userdata time / engine time (the goal is 0.2 or more)",
        {{"set/getPosition", "script_sprite/engine", "script_sprite/lua_userdata"}}, 16);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
