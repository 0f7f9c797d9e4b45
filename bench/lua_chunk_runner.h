// Runs a Lua 5.4 chunk of one argument (the iteration count) once per
// benchmark iteration: the comparison side of the script-machine benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>

#include "bench/bench_check.h"

extern "C" {
#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>
#include <lua5.4/lualib.h>
}

// `prepare`, when given, sets the fresh state up (C functions the chunk calls).
inline void RunLuaChunk(benchmark::State& state, const char* source, std::uint64_t iterations,
                        void (*prepare)(lua_State*) = nullptr) {
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    if (prepare)
        prepare(lua);
    if (luaL_loadstring(lua, source) != LUA_OK) {
        state.SkipWithError(lua_tostring(lua, -1));
        lua_close(lua);
        return;
    }
    const int chunk = luaL_ref(lua, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(lua, LUA_REGISTRYINDEX, chunk);
        lua_pushinteger(lua, static_cast<lua_Integer>(iterations));
        if (lua_pcall(lua, 1, 1, 0) != LUA_OK) {
            state.SkipWithError(lua_tostring(lua, -1));
            break;
        }
        benchmark::DoNotOptimize(lua_tonumber(lua, -1));
        lua_pop(lua, 1);
    }
    lua_close(lua);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * iterations));
}

// One run of the chunk outside any timing, for the comparison before
// timing: its answer as a number (stops the run when the chunk fails).
inline double LuaChunkAnswer(const char* source, std::uint64_t iterations,
                             void (*prepare)(lua_State*) = nullptr) {
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    if (prepare)
        prepare(lua);
    const bool ran = luaL_loadstring(lua, source) == LUA_OK &&
                     (lua_pushinteger(lua, static_cast<lua_Integer>(iterations)),
                      lua_pcall(lua, 1, 1, 0) == LUA_OK);
    if (!ran)
        std::fprintf(stderr, "Lua: %s\n", lua_tostring(lua, -1));
    BenchRequire(ran, "the Lua chunk's run before timing");
    const double answer = lua_tonumber(lua, -1);
    lua_close(lua);
    return answer;
}
