// CRC32Context, MD5DigestContext and Randomizer through scripts.
#include <gtest/gtest.h>

#include "script/interp/context.h"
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
