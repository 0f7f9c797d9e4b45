// System and Console (class group 0x01) through scripts.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "runtime/file/buffered_file.h"
#include "runtime/memory/smart_buffer.h"
#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptMachine;

TEST(ScriptSystem, OnlyWithGroupOne) {
    // Made without a class group, so neither name may be found; the machine made with 1 below must
    // know them.
    ScriptMachine plain;
    EXPECT_EQ(plain.Context()->FindClass(u"System"), nullptr);
    EXPECT_EQ(plain.Context()->FindClass(u"Console"), nullptr);
    ScriptMachine machine(1);
    EXPECT_NE(machine.Context()->FindClass(u"System"), nullptr);
    EXPECT_NE(machine.Context()->FindClass(u"System.ShellResult"), nullptr);
}

TEST(ScriptSystem, Members) {
    ScriptMachine machine(1);
    struct Case {
        const char* expression;
        const char* result;
    };
    // Multiplying by ten puts two constants into separate digits, so 12 reads as 1 and 2. Quotes
    // are escaped twice, once for C++ and once for the script: the first eval gets "a" + 1 and
    // gives a1. An undefined name gives a message after an exclamation mark, while text that does
    // not parse gives a plain null.
    const Case cases[] = {
        {"System.shellOpenSync + System.shellExeSync + System.shellNoConsole", "19"},
        {"System.shellResultSuccess * 10 + System.shellResultExitCode", "12"},
        {"System.eval(\"\\\"a\\\" + 1\")", "a1"},
        // Text whose brackets do not close does not parse: null.
        {"System.eval(\"(1\")", "null"},
        {"System.eval(\"nothing.here\")", "!未定義シンボル 'nothing'"},
        {"System.serializeToXML(null)", "<null/>\r\n"},
        {"System.serializeToXML(true)", "<Boolean boolean=\"true\"/>\r\n"},
        {"System.restoreFromXML(\"<null/>\")", "null"},
        {"System.restoreFromXML(\"<Boolean boolean=\\\"true\\\"/>\")", "true"},
        {"new System.ShellResult().nExitCode", "0"},
    };
    // One machine serves all the cases, so the failed evaluations must leave it fit for those that
    // follow.
    for (const Case& c : cases)
        EXPECT_EQ(machine.Eval(c.expression), c.result) << c.expression;
}

TEST(ScriptSystem, CurrentTimeMillisIsUtc) {
    ScriptMachine machine(1);
    const std::time_t before = std::time(nullptr);
    const long long millis = std::stoll(machine.Eval("System.currentTimeMillis()"));
    const std::time_t after = std::time(nullptr);
    // Whole seconds are compared, with one second of slack on either side for rounding and for
    // clocks read at slightly different moments.
    EXPECT_GE(millis / 1000, static_cast<long long>(before) - 1);
    EXPECT_LE(millis / 1000, static_cast<long long>(after) + 1);
}

TEST(ScriptSystem, ShellOpenFileFailureFillsTheRecord) {
    ScriptMachine machine(1);
    // The flags start at 7 so that the 0 read at the end shows the failed call wrote to the
    // record. The second call leaves the record out, and must return false without raising an
    // exception.
    const auto outcome = machine.Run(
        "var r = new System.ShellResult(); r.nFlags = 7;\n"
        "var ok = System.shellOpenFile(\"x\", \"/no/such/program-nbx\", null, 2, r);\n"
        "var four = System.shellOpenFile(\"x\", \"/no/such/program-nbx\", null, 2);\n"
        "var flags = r.nFlags;\n");
    ASSERT_TRUE(outcome.parsed);
    EXPECT_EQ(outcome.exception, "");
    EXPECT_EQ(machine.Global("ok"), "false");
    EXPECT_EQ(machine.Global("four"), "false");
    EXPECT_EQ(machine.Global("flags"), "0");
}

// The byte form through buffers: exact records, round trips, and bytes
// that make no value.
TEST(ScriptSystem, SerializeObjectAndRestoreObject) {
    ScriptMachine machine(1);
    // A record is a four-byte length, low byte first, then that many bytes. For "ab" the length is
    // 9: the byte 03, the four-byte count 2 and two UTF-16 units of two bytes, 13 bytes in all
    // with the length. Three bytes are too few even for the length, and FFFFFFFF promises bytes
    // that do not follow; both give null.
    const struct {
        const char* expression;
        const char* result;
    } cases[] = {
        {"String.encodeHex(System.serializeObject(null), 5)", "01000000FF"},
        {"String.encodeHex(System.serializeObject(\"ab\"), 13)", "09000000030200000061006200"},
        {"System.restoreObject(System.serializeObject(\"ab\"))", "ab"},
        {"System.restoreObject(System.serializeObject([1, 2.5, \"x\"]))", "[1,2.5,\"x\"]"},
        {"System.restoreObject(System.serializeObject(new ArrayBuffer(4)))", "null"},
        {"System.restoreObject(new Uint8Pointer(3))", "null"},
        {"System.restoreObject(\"FFFFFFFF\".decodeHex())", "null"},
        {"System.restoreObject(System.serializeObject(\"ab\") + 1)", "null"},
        {"System.restoreObject(null)", "null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(machine.Eval(c.expression), c.result) << c.expression;
}

TEST(ScriptConsole, PrintfReadLineAndFlush) {
    ScriptMachine machine(1);
    auto* out = new SSystem::SSmartBuffer;
    machine.Machine().SetStandardOutput(out);
    auto* in = new SSystem::SSmartBuffer;
    // The second line has no line ending, so three reads meet a full line, an unfinished one and
    // the end of the input. The terminating zero is not written, and the buffer is rewound so that
    // reading starts at the first byte.
    const char input[] = "first\r\nsecond";
    (void)in->Write(input, sizeof input - 1);
    (void)in->Seek(0, SSystem::kSeekBegin);
    machine.Machine().SetStandardInput(in);
    // The === check needs printf to return the very console object, which is what lets calls be
    // chained.
    const auto outcome = machine.Run(
        "var c = System.console();\n"
        "var same = c.printf(\"%s=%d;\", \"n\", 3) === c;\n"

        "var a = c.readLine(); var b = c.readLine(); var d = c.readLine();\n"
        "c.flush();\n");
    ASSERT_TRUE(outcome.parsed);
    EXPECT_EQ(outcome.exception, "");
    std::string written(static_cast<size_t>(out->GetLength()), '\0');
    (void)out->ReadAt(0, written.data(), static_cast<u32>(written.size()));
    EXPECT_EQ(written, "n=3;");
    EXPECT_EQ(machine.Global("same"), "true");
    // readLine keeps the line ending, and past the end of the input it gives an empty text.
    EXPECT_EQ(machine.Global("a"), "first\r\n");
    EXPECT_EQ(machine.Global("b"), "second");
    EXPECT_EQ(machine.Global("d"), "");
}

}  // namespace
