// CRC32Context, MD5DigestContext and Randomizer through scripts.
#include <gtest/gtest.h>

#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptMachine;

TEST(ScriptChecksumClasses, KnownValues) {
    ScriptMachine machine(0x04);
    const auto outcome = machine.Run(
        "var crcEmpty = new CRC32Context().getCRC32();\n"
        "var md5Start = new MD5DigestContext().getDigestHex();\n"
        "var m = new MD5DigestContext(); m.flush(); var md5Empty = m.getDigestHex();\n"
        "m.flush(); var md5Twice = m.getDigestHex();\n"
        "var r = new Randomizer(); r.initSeed(0);\n"
        "var q1 = r.quickInt(0); var q2 = r.quickInt(10); var f = r.quickFloat(1) * 16777216;\n"
        "r.initSeed(0); var again = r.quickInt(0);\n"
        "r.initSeed(-1); var wide = r.quickInt(0);\n"
        "var n = r.randomize(6); var inRange = n >= 0 && n < 6;\n");
    ASSERT_TRUE(outcome.parsed);
    EXPECT_EQ(outcome.exception, "");
    EXPECT_EQ(machine.Global("crcEmpty"), "0");
    // Before "flush" the digest shows the state words.
    EXPECT_EQ(machine.Global("md5Start"), "0123456789ABCDEFFEDCBA9876543210");
    EXPECT_EQ(machine.Global("md5Empty"), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_NE(machine.Global("md5Twice"), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(machine.Global("q1"), "2440717524");
    EXPECT_EQ(machine.Global("q2"), "1");
    // 0.32015275955200195: 24 bits of the state over 2^24.
    EXPECT_EQ(machine.Global("f"), "5371272.");
    EXPECT_EQ(machine.Global("again"), "2440717524");
    // 32-bit results are zero-extended: seed -1 gives state 0xFFFFFFFF XOR
    // (-251 + 9685387), and the next step is above 2^31.
    EXPECT_EQ(machine.Global("wide"),
              std::to_string((0xFFFFFFFFu ^ (0xFFFFFFFFu * 251u + 9685387u)) * 251u + 9685387u));
    EXPECT_EQ(machine.Global("inRange"), "true");
}

using script_test::ScriptCase;

// "stream" and "getDigest" over byte windows: known answers, windows that
// start inside a buffer, and the counts and windows they refuse.
const ScriptCase kStreamCases[] = {
    {"var t = \"123456789\".encodeTo(1); var c = new CRC32Context(); c.stream(t, 9);",
     "c.getCRC32()", "3421780262"},
    // Two pieces give the CRC of the whole.
    {"var c2 = new CRC32Context(); c2.stream(t, 4);"
     "c2.stream(new Uint8Pointer(t.getBuffer(), 4), 5);",
     "c2.getCRC32()", "3421780262"},
    // Any typed pointer gives its bytes: "1234" as one little-endian word.
    {"var w = new Int32Pointer(1); w[0] = 0x34333231; var c4 = new CRC32Context(); c4.stream(w, "
     "4);",
     "c4.getCRC32()", "2615402659"},
    {"", "c.stream(t, 10)", "!stream 引数が無効なポインタ、又は範囲です"},
    {"", "c.stream(t, -1)", "!stream 引数が無効なポインタ、又は範囲です"},
    {"", "c.stream(new Uint8Pointer(t.getBuffer(), 5), 5)",
     "!stream 引数が無効なポインタ、又は範囲です"},
    {"", "c.stream(null, 0)", "!stream 引数が無効なポインタ、又は範囲です"},
    {"", "c.stream(new Uint8Pointer(t.getBuffer(), 9), 1)",
     "!stream 引数が無効なポインタ、又は範囲です"},
    // Refused streams changed nothing; an empty window with a count of 0
    // adds nothing.
    {"c.stream(new Uint8Pointer(t.getBuffer(), 9), 0);", "c.getCRC32()", "3421780262"},
    {"", "c.stream(t, 0x100000009)", "!stream 引数が無効なポインタ、又は範囲です"},
    {"", "c.getCRC32()", "3421780262"},
    // MD5 of known texts (the 80-byte one crosses a block boundary).
    {"var abc = \"abc\".encodeTo(1); var m = new MD5DigestContext(); m.stream(abc, 3); m.flush();",
     "m.getDigestHex()", "900150983CD24FB0D6963F7D28E17F72"},
    {"var fox = \"The quick brown fox jumps over the lazy dog\".encodeTo(1);"
     "var m2 = new MD5DigestContext(); m2.stream(fox, fox.length()); m2.flush();",
     "m2.getDigestHex()", "9E107D9D372BB6826BD81D3542A419D6"},
    {"var digits = \"1234567890\".encodeTo(1); var m3 = new MD5DigestContext();"
     "for (int i = 0; i < 8; i++) m3.stream(digits, 10); m3.flush();",
     "m3.getDigestHex()", "57EDF4A22BE3C955AC49DA2E2107B67A"},
    // getDigest writes the 16 bytes at the pointer's position.
    {"var d = new Uint8Pointer(18); d[0] = 7; d[17] = 9; m.getDigest(d + 1);",
     "String.encodeHex(d, 18)", "07900150983CD24FB0D6963F7D28E17F7209"},
    {"var d15 = new Uint8Pointer(16); d15[0] = 5;", "m.getDigest(d15 + 1)",
     "!getDigest 引数が無効なポインタ、又は範囲です"},
    {"", "d15[0] * 1000 + d15[1]", "5000"},
    {"", "m.getDigest(null)", "!getDigest 引数が無効なポインタ、又は範囲です"},
    {"var m4 = new MD5DigestContext();", "m4.stream(abc, 4)",
     "!stream 引数が無効なポインタ、又は範囲です"},
    {"m4.flush();", "m4.getDigestHex()", "D41D8CD98F00B204E9800998ECF8427E"},
};

TEST(ScriptChecksumClasses, StreamsOverPointers) {
    ScriptMachine machine(0x04);
    script_test::ExpectScriptCases(machine, kStreamCases);
}

// Each member checks its `this` with the class's one message.
TEST(ScriptChecksumClasses, ThisChecksAndGroup) {
    ScriptMachine machine(0x04);
    Pellion::PLContext* ctx = machine.Context();
    const struct {
        const char16_t* cls;
        const char16_t* member;
        u32 arguments;
        const char* message;
    } cases[] = {
        {u"CRC32Context", u"getCRC32", 0, "this が CRC32Context ではありません"},
        {u"MD5DigestContext", u"flush", 0, "this が MD5DigestContext ではありません"},
        {u"Randomizer", u"randomize", 1, "this が Randomizer ではありません"},
    };
    for (const auto& c : cases) {
        Pellion::PLObject* text = ctx->NewString(u"not a context");
        Pellion::PLObject* argument = ctx->NewInteger(1, 7);
        Pellion::PLObject* result = ctx->CallClassMethod(text, ctx->FindClass(c.cls), c.member,
                                                         &argument, c.arguments, false, nullptr);
        ctx->ReleaseObject(argument);
        EXPECT_EQ(result, nullptr);
        Pellion::PLObject* exception = ctx->GetPendingException();
        ASSERT_NE(exception, nullptr);
        SSystem::SString message;
        ASSERT_TRUE(exception->ToString(message));
        EXPECT_EQ(script_test::Utf8(message), c.message);
        ctx->ClearException();
        ctx->ReleaseObject(text);
    }
    ScriptMachine without(0);
    EXPECT_EQ(without.Context()->FindClass(u"Randomizer"), nullptr);
}

}  // namespace
