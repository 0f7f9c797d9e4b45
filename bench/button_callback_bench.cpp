// Engine-to-script call-backs: a pushed button calling its script
// listener's onButtonPushed through the bridge (a fresh context, a
// borrowing wrapper of the button, the overload chosen, the script body
// run, its answer read) against Lua 5.4 calling a Lua function with the
// same two arguments from C through lua_pcall. Both bodies count the call
// and answer true; the counts and answers are checked before timing. The
// summary prints Lua time / bridge time (goal: at least 0.2).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_check.h"
#include "bench/ratio_summary_reporter.h"
#include "script/builtins/native_object.h"
#include "script/core/context.h"
#include "script/machine/virtual_machine.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/widgets/sprite_button.h"
#include "startup/engine_startup.h"

extern "C" {
#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>
#include <lua5.4/lualib.h>
}

namespace {

using ZerovaGL::ZGLSpriteButton;

// The script groups of the sprite classes and what they name.
constexpr u32 kFlags = 0x5F;

const char16_t kScript[] =
    u"var pushes = 0;\n"
    u"class Counting extends ButtonSprite.Listener {\n"
    u"  function onButtonPushed(ButtonSprite button, boolean fRepeat) {\n"
    u"    pushes++; return true; } }\n"
    u"var listener = new Counting();\n"
    u"var button = new ButtonSprite();\n"
    u"button.attachButtonListener(listener);\n";

const char kLua[] =
    "pushes = 0\n"
    "function onButtonPushed(button, isRepeat) pushes = pushes + 1 return true end\n";

i64 ScriptInteger(Pellion::PLVirtualMachine& vm, const char16_t* name) {
    Pellion::PLContext* ctx = vm.GetMainContext();
    Pellion::PLObject* value = vm.FindMember(ctx, name);
    i64 number = -1;
    if (!value || !value->Dereference()->GetInteger(number))
        number = -1;
    ctx->ReleaseObject(value);
    return number;
}

void Bridge(benchmark::State& state) {
    BenchRequire(nbx::StartEngine(), "engine start");
    Pellion::PLVirtualMachine vm;
    vm.Initialize(kFlags);
    Pellion::PLContext* ctx = vm.GetMainContext();
    BenchRequire(vm.RunScriptText(ctx, SSystem::SString(kScript), SSystem::SString(u"bench")) &&
                     !ctx->HasPendingException(),
                 "the listener script loads");
    Pellion::PLObject* wrapper = vm.FindMember(ctx, u"button");
    auto* button = Pellion::PLNativeObject::NativeAs<ZGLSpriteButton>(wrapper);
    BenchRequire(button && button->GetButtonListener(), "the listener is attached");
    ZerovaGL::ZGLSpriteButtonListener* listener = button->GetButtonListener();
    {
        // Outputs first: each push reaches the script, which answers true.
        ZerovaGL::SpriteLock lock;
        bool handled = true;
        for (int i = 0; i < 10; ++i)
            handled = handled && listener->OnButtonPushed(button, false);
        BenchRequire(handled && ScriptInteger(vm, u"pushes") == 10, "the script counts pushes");
    }
    {
        // The window thread holds the graphics lock while it dispatches.
        ZerovaGL::SpriteLock lock;
        for (auto _ : state)
            benchmark::DoNotOptimize(listener->OnButtonPushed(button, false));
    }
    BenchRequire(ScriptInteger(vm, u"pushes") == 10 + static_cast<i64>(state.iterations()),
                 "every timed push reached the script");
    ctx->ReleaseObject(wrapper);
    vm.Terminate();
}

void Lua(benchmark::State& state) {
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    BenchRequire(luaL_dostring(lua, kLua) == LUA_OK, "the Lua chunk loads");
    int button = 0;
    const auto push = [&] {
        lua_getglobal(lua, "onButtonPushed");
        lua_pushlightuserdata(lua, &button);
        lua_pushboolean(lua, 0);
        if (lua_pcall(lua, 2, 1, 0) != LUA_OK)
            return false;
        const bool handled = lua_toboolean(lua, -1) != 0;
        lua_pop(lua, 1);
        return handled;
    };
    bool handled = true;
    for (int i = 0; i < 10; ++i)
        handled = handled && push();
    lua_getglobal(lua, "pushes");
    BenchRequire(handled && lua_tointeger(lua, -1) == 10, "the Lua function counts pushes");
    lua_pop(lua, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(push());
    lua_getglobal(lua, "pushes");
    BenchRequire(lua_tointeger(lua, -1) == 10 + static_cast<lua_Integer>(state.iterations()),
                 "every timed call reached Lua");
    lua_close(lua);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("button_callback/bridge", Bridge)->Repetitions(3);
    benchmark::RegisterBenchmark("button_callback/lua", Lua)->Repetitions(3);
    RatioSummaryReporter reporter(
        "Lua 5.4 time / bridge time (goal >= 0.2)",
        {{"onButtonPushed", "button_callback/bridge", "button_callback/lua"}}, 16);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
