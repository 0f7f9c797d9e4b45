// Script values in bytes and in XML against Lua 5.4's string.pack and
// string.unpack of the same values: a hash map of 10^5 integer members is
// written to bytes and read back, then to XML text and read back; Lua packs
// the same 10^5 {key, value} pairs into one string and unpacks them. The
// summary prints Lua time / engine time (above 1: the engine is faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_check.h"
#include "bench/lua_chunk_runner.h"
#include "bench/ratio_summary_reporter.h"
#include "runtime/object/runtime_startup.h"
#include "runtime/parse/string_parser.h"
#include "runtime/xml/xml_document.h"
#include "script/core/byte_stream.h"
#include "script/core/context.h"
#include "script/machine/virtual_machine.h"

namespace {

constexpr int kValues = 100000;

struct MapMachine {
    Pellion::PLVirtualMachine vm;
    Pellion::PLObject* map = nullptr;
    MapMachine() {
        BenchRequire(SSystem::InitializeRuntime(), "runtime start");
        vm.Initialize(0);
        Pellion::PLContext* ctx = vm.GetMainContext();
        (void)vm.RunScriptText(
            ctx,
            // "i + 0": a new value; "= i" would store the loop's own
            // variable, which ends at 100000, in every member.
            SSystem::SString(u"var m = new HashMap();\n"
                             u"for (int i = 0; i < 100000; i++) m[\"k\" + i] = i + 0;"),
            SSystem::SString(u"bench"));
        Pellion::PLObject* variable = vm.FindMember(ctx, u"m");
        map = variable ? variable->Dereference() : nullptr;
        Pellion::PLObject::AddRef(map);
        ctx->ReleaseObject(variable);
    }
    ~MapMachine() {
        vm.GetMainContext()->ReleaseObject(map);
        vm.Terminate();
    }
};

// True when the map holds exactly the pairs "k<i>" = i for i below kValues.
bool HoldsThePairs(Pellion::PLObject* map, Pellion::PLContext* ctx) {
    if (!map || map->GetElementCount() != kValues)
        return false;
    std::vector<bool> seen(kValues);
    for (u32 index = 0; index < kValues; ++index) {
        SSystem::SString name;
        const i64 value = map->GetElementInteger(ctx, index);
        if (!map->GetElementName(index, name) || value < 0 || value >= kValues || seen[value])
            return false;
        seen[value] = true;
        char key[24];
        const int length = std::snprintf(key, sizeof key, "k%lld", static_cast<long long>(value));
        if (static_cast<int>(name.GetLength()) != length ||
            !std::equal(key, key + length, name.GetText()))
            return false;
    }
    return true;
}

// One round trip through bytes, and one through XML text: the value read
// back (released by the caller).
Pellion::PLObject* ThroughBytes(Pellion::PLObject* map, Pellion::PLContext* ctx) {
    Pellion::PLByteWriter writer;
    if (Pellion::PLObject::WriteToStream(map, ctx, &writer) != 0)
        return nullptr;
    Pellion::PLByteReader reader(writer.GetBytes().data(), writer.GetSize());
    return Pellion::PLObject::ReadFromStream(ctx, &reader);
}

Pellion::PLObject* ThroughXml(Pellion::PLObject* map, Pellion::PLContext* ctx) {
    SSystem::SXMLDocument* element = Pellion::PLObject::WriteToXML(map, ctx);
    SSystem::SString text;
    (void)element->ToString(text);
    delete element;
    SSystem::SXMLDocument document;
    SSystem::SStringParser parser(text);
    SSystem::STagSortArray<SSystem::SString> entities;
    (void)document.ReadNode(parser, entities, &document);
    return Pellion::PLObject::ReadFromXML(ctx, &document);
}

void Bytes(benchmark::State& state) {
    MapMachine machine;
    Pellion::PLContext* ctx = machine.vm.GetMainContext();
    if (!machine.map || machine.map->GetElementCount() != kValues) {
        state.SkipWithError("the map was not built");
        return;
    }
    for (auto _ : state) {
        Pellion::PLObject* back = ThroughBytes(machine.map, ctx);
        if (!back || back->GetElementCount() != kValues) {
            state.SkipWithError("reading failed");
            return;
        }
        ctx->ReleaseObject(back);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

void Xml(benchmark::State& state) {
    MapMachine machine;
    Pellion::PLContext* ctx = machine.vm.GetMainContext();
    for (auto _ : state) {
        Pellion::PLObject* back = ThroughXml(machine.map, ctx);
        if (!back || back->GetElementCount() != kValues) {
            state.SkipWithError("reading failed");
            return;
        }
        ctx->ReleaseObject(back);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

// The same pairs packed as {length-prefixed key, 64-bit value} and read
// back; the closure answers the table read back.
const char* const kLuaPack =
    "local n = ...\n"
    "local m = {}\n"
    "for i = 0, n - 1 do m['k' .. i] = i end\n"
    "return function()\n"
    "  local parts = {}\n"
    "  for k, v in pairs(m) do parts[#parts + 1] = string.pack('<s4i8', k, v) end\n"
    "  local s = table.concat(parts)\n"
    "  local back, at = {}, 1\n"
    "  while at <= #s do local k, v; k, v, at = string.unpack('<s4i8', s, at); back[k] = v end\n"
    "  return back\n"
    "end\n";

void Lua(benchmark::State& state) {
    // Build the table once, then time the returned closure.
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    if (luaL_loadstring(lua, kLuaPack) != LUA_OK) {
        state.SkipWithError(lua_tostring(lua, -1));
        lua_close(lua);
        return;
    }
    lua_pushinteger(lua, kValues);
    if (lua_pcall(lua, 1, 1, 0) != LUA_OK) {
        state.SkipWithError(lua_tostring(lua, -1));
        lua_close(lua);
        return;
    }
    const int closure = luaL_ref(lua, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(lua, LUA_REGISTRYINDEX, closure);
        if (lua_pcall(lua, 0, 1, 0) != LUA_OK) {
            state.SkipWithError(lua_tostring(lua, -1));
            break;
        }
        lua_pop(lua, 1);
    }
    lua_close(lua);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

// Before timing, one round trip of each side: the engine's map read back
// from bytes and from XML, and Lua's table unpacked, hold the same pairs.
void CompareOutputs() {
    {
        MapMachine machine;
        Pellion::PLContext* ctx = machine.vm.GetMainContext();
        BenchRequire(HoldsThePairs(machine.map, ctx), "the script builds the map");
        for (auto* trip : {ThroughBytes, ThroughXml}) {
            Pellion::PLObject* back = trip(machine.map, ctx);
            BenchRequireSame(HoldsThePairs(back, ctx), "the map read back from %s",
                             trip == ThroughBytes ? "bytes" : "XML");
            ctx->ReleaseObject(back);
        }
    }
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    BenchRequire(luaL_loadstring(lua, kLuaPack) == LUA_OK, "the Lua chunk loads");
    lua_pushinteger(lua, kValues);
    BenchRequire(lua_pcall(lua, 1, 1, 0) == LUA_OK, "the Lua chunk runs");
    BenchRequire(lua_pcall(lua, 0, 1, 0) == LUA_OK, "the Lua closure runs");
    long long count = 0;
    bool same = lua_istable(lua, -1);
    for (lua_pushnil(lua); same && lua_next(lua, -2) != 0; lua_pop(lua, 1), ++count) {
        const char* key = lua_tostring(lua, -2);
        char expected[24];
        std::snprintf(expected, sizeof expected, "k%lld",
                      static_cast<long long>(lua_tointeger(lua, -1)));
        same = key && lua_isinteger(lua, -1) && std::strcmp(key, expected) == 0;
    }
    lua_close(lua);
    BenchRequireSame(same && count == kValues, "Lua's table read back: %lld pairs, %s", count,
                     same ? "all k<i> = i" : "not all k<i> = i");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CompareOutputs();
    benchmark::RegisterBenchmark("script_serialise/bytes", Bytes)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3);
    benchmark::RegisterBenchmark("script_serialise/xml", Xml)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3);
    benchmark::RegisterBenchmark("script_serialise/lua_pack", Lua)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3);
    RatioSummaryReporter reporter(
        "Lua 5.4 string.pack/unpack time / engine time (above 1: the engine is faster)",
        {{"bytes", "script_serialise/bytes", "script_serialise/lua_pack"},
         {"xml", "script_serialise/xml", "script_serialise/lua_pack"}},
        6);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
