// Reading the tokens of 1 MB of text from a script: StringParser.getToken in
// a script loop against Lua 5.4's string.gmatch over the same text (the
// pattern "%S+": runs of non-blank characters; getToken splits punctuation
// off words as well, so it hands out more, shorter tokens). And reading a
// 1 MB string literal with escapes from source: the script tokeniser
// against Lua 5.4 compiling `return "<the same literal>"`. The summary
// prints Lua time / engine time (above 1: the engine is faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/bench_check.h"
#include "bench/lua_chunk_runner.h"
#include "bench/ratio_summary_reporter.h"
#include "runtime/object/runtime_startup.h"
#include "runtime/parse/parser_error.h"
#include "script/core/context.h"
#include "script/machine/virtual_machine.h"
#include "script/parse/code.h"

namespace {

// 32 units, 32768 times: 1 MiB of UTF-16 units.
#define PIECE "alpha beta, gamma(delta) 12.5; "

// The script machine with the text and the token loop: getToken over the
// whole text, counting the tokens in n. PIECE holds 11 such tokens.
struct TokenMachine {
    TokenMachine() {
        BenchRequire(SSystem::InitializeRuntime(), "runtime start");
        vm.Initialize(0x02);
        ctx = vm.GetMainContext();
        (void)vm.RunScriptText(
            ctx,
            SSystem::SString(u"var text = \"" PIECE
                             "\" * 32768; var n = 0; var p = null; var k = null;"),
            SSystem::SString(u"bench"));
    }
    ~TokenMachine() {
        ctx->ClearException();
        vm.Terminate();
    }
    TokenMachine(const TokenMachine&) = delete;
    TokenMachine& operator=(const TokenMachine&) = delete;

    // One run of the loop; false when it raised.
    bool Run() {
        (void)vm.RunScriptText(ctx, loop, SSystem::SString(u"bench"));
        return !ctx->HasPendingException();
    }
    // The tokens the last run counted, or -1.
    i64 Tokens() {
        Pellion::PLObject* count = vm.FindMember(ctx, u"n");
        i64 tokens = -1;
        if (!count || !count->Dereference() || !count->Dereference()->GetInteger(tokens))
            tokens = -1;
        ctx->ReleaseObject(count);
        return tokens;
    }

    Pellion::PLVirtualMachine vm;
    Pellion::PLContext* ctx = nullptr;
    const SSystem::SString loop{
        u"p = new StringParser(text); k = new int[1]; n = 0;\n"
        u"while (true) { p.getToken(k); if (k[0] < 0) break; ++n; }\n"};
};

constexpr i64 kTokensPerPiece = 11;  // getToken's; gmatch's "%S+" finds 4

void GetToken(benchmark::State& state) {
    TokenMachine machine;
    for (auto _ : state) {
        if (!machine.Run()) {
            state.SkipWithError("the loop raised");
            break;
        }
    }
    if (machine.Tokens() != kTokensPerPiece * 32768)
        state.SkipWithError("the script did not read every token");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 32 * 32768 * 2);
}

const char* const kLuaGmatch =
    "local reps = ...\n"
    "local s = string.rep('" PIECE
    "', reps)\n"
    "local n = 0\n"
    "for w in string.gmatch(s, '%S+') do n = n + 1 end\n"
    "return n\n";

void LuaGmatch(benchmark::State& state) {
    RunLuaChunk(state, kLuaGmatch, 32768);
}

// 32 source units, 32768 times, between quotes: the escapes mean the same
// in both languages (a tab, 'A', a backslash, a quote), so both read the
// same 26 units per piece.
#define LITERAL_PIECE "alpha\\tbeta\\x41 gamma\\\\delta\\\"  "
constexpr int kLiteralPieces = 32768;

std::string LiteralSource() {
    std::string literal = "\"";
    for (int i = 0; i < kLiteralPieces; ++i)
        literal += LITERAL_PIECE;
    return literal + "\"";
}

std::string DecodedLiteral() {
    std::string decoded;
    for (int i = 0; i < kLiteralPieces; ++i)
        decoded += "alpha\tbetaA gamma\\delta\"  ";
    return decoded;
}

void TokeniseLiteral(benchmark::State& state) {
    BenchRequire(SSystem::InitializeRuntime(), "runtime start");
    Pellion::PLVirtualMachine vm;
    vm.Initialize(0x02);
    const std::string narrow = LiteralSource();
    const std::u16string source(narrow.begin(), narrow.end());
    const std::string expected = DecodedLiteral();
    {
        // The literal read back first: a figure over a wrong result would
        // measure nothing.
        Pellion::PLScript script;
        SSystem::SParserErrorLogger errors;
        (void)script.LoadBuffer(vm.GetParseContext(), source.data(),
                                static_cast<u32>(source.size()), &errors);
        SSystem::SString text;
        const auto& children = script.GetChildren();
        BenchRequire(
            errors.GetErrorCount() == 0 && children.GetLength() == 1 &&
                children[0]->GetKind() == Pellion::kCodeLiteral &&
                static_cast<Pellion::PLCodeLiteral*>(children[0])->GetValue()->ToString(text) &&
                std::u16string(text.GetText(), text.GetLength()) ==
                    std::u16string(expected.begin(), expected.end()),
            "the tokeniser's literal");
    }
    for (auto _ : state) {
        Pellion::PLScript script;
        SSystem::SParserErrorInterface silent;
        (void)script.LoadBuffer(vm.GetParseContext(), source.data(),
                                static_cast<u32>(source.size()), &silent);
        benchmark::DoNotOptimize(script.GetChildren().GetLength());
    }
    vm.Terminate();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(source.size()) * 2);
}

void LuaLiteral(benchmark::State& state) {
    const std::string chunk = "return " + LiteralSource();
    const std::string expected = DecodedLiteral();
    lua_State* lua = luaL_newstate();
    BenchRequire(luaL_loadstring(lua, chunk.c_str()) == LUA_OK &&
                     lua_pcall(lua, 0, 1, 0) == LUA_OK && lua_isstring(lua, -1) &&
                     std::string(lua_tostring(lua, -1)) == expected,
                 "Lua's literal");
    lua_pop(lua, 1);
    for (auto _ : state) {
        BenchRequire(luaL_loadstring(lua, chunk.c_str()) == LUA_OK, "Lua's chunk");
        lua_pop(lua, 1);
    }
    lua_close(lua);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(chunk.size()));
}

// Before timing, the token loops once on each side. They do not hand out
// the same tokens: getToken splits punctuation off words ("gamma(delta)"
// is four tokens), gmatch's "%S+" keeps runs of non-blanks, so each must
// find its own count: 11 and 4 per piece of text. (The literals are
// compared by their own benchmarks before timing.)
void CompareOutputs() {
    TokenMachine machine;
    BenchRequire(machine.Run(), "the script's token loop");
    BenchRequireEqual(machine.Tokens(), kTokensPerPiece * 32768, "getToken's tokens");
    BenchRequireEqual(static_cast<long long>(LuaChunkAnswer(kLuaGmatch, 32768)), 4 * 32768,
                      "gmatch's tokens");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CompareOutputs();
    benchmark::RegisterBenchmark("script_text_parse/get_token", GetToken)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3);
    benchmark::RegisterBenchmark("script_text_parse/lua_gmatch", LuaGmatch)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3);
    benchmark::RegisterBenchmark("script_text_parse/literal", TokeniseLiteral)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3);
    benchmark::RegisterBenchmark("script_text_parse/lua_literal", LuaLiteral)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3);
    RatioSummaryReporter reporter(
        "Lua 5.4 time / engine time over 1 MiB (above 1: the engine is faster): string.gmatch "
        "against StringParser.getToken, compiling a string literal against the tokeniser",
        {{"getToken loop", "script_text_parse/get_token", "script_text_parse/lua_gmatch"},
         {"1 MiB literal", "script_text_parse/literal", "script_text_parse/lua_literal"}},
        14);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
