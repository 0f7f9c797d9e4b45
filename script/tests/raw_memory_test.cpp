// Buffers, typed pointers and cell references, through scripts; windows
// whose buffer changed under them.
#include <gtest/gtest.h>

#include <string>

#include "script/builtins/memory/array_buffer.h"
#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptMachine;

using Case = script_test::ScriptCase;

const Case kCases[] = {
    // Counts and bounds.
    {"var b10 = new ArrayBuffer(10); var p10 = new Int32Pointer(b10);", "p10.length()", "2"},
    {"", "b10.length()", "10"},
    {"", "p10[1]", "0"},
    {"", "p10[2]", "!指標が範囲外です"},
    {"", "new Int32Pointer(b10, 8).length()", "0"},
    {"", "new Int32Pointer(b10, 12).getOffset()", "0"},
    {"", "new Int32Pointer(b10, 4, 2).getBytes()", "2"},
    {"", "new Int32Pointer(-1)", "!バッファの大きさが不正です"},
    {"", "new Float64Pointer(0x20000000)", "!バッファの大きさが不正です"},
    {"", "new Uint8Pointer(0x10000001)", "!バッファの大きさが不正です"},
    {"", "new ArrayBuffer(-5)", "!バッファの大きさが不正です"},
    // Window arithmetic.
    {"var one = new Int32Pointer(1);", "(one + 1).getBytes()", "0"},
    {"", "(one + 1).getOffset()", "4"},  // at the end of the view: an empty window there
    {"", "(one + 1) - 1 == one", "true"},
    {"var b4 = new ArrayBuffer(4);", "new Int32Pointer(b4, 4).getOffset()", "4"},
    {"", "new Int32Pointer(b4, 5).getOffset()", "0"},  // past it: the empty window at 0
    {"", "one + 2", "!+ 演算子は評価されませんでした"},
    {"", "one - 1", "!- 演算子は評価されませんでした"},
    {"var moved = new Int32Pointer(1); moved++;", "moved.getOffset()", "4"},
    {"", "moved.getBytes()", "0"},
    {"moved--;", "moved.getBytes()", "4"},
    {"moved--;", "moved.getOffset()", "0"},
    // Element types through a byte pointer, and the reverse refused.
    {"Uint8Pointer u = new Int16Pointer(2); u[0] = -1;", "u[0]", "-1"},
    {"", "u.length()", "2"},
    {"", "new Uint8Pointer(u)[0]", "255"},
    {"Int16Pointer s16 = null;", "s16 = new Uint8Pointer(2)", "!ポインタ型が一致しません"},
    {"", "s16 = new Int32Pointer(1)", "!ポインタ型が一致しません"},
    // Cells: reads, writes and arithmetic.
    {"var f = new Float32Pointer(1); f[0] = 2.5;", "f[0] % 10", "2"},  // to even
    {"f[0]++;", "f[0]", "3."},
    {"var c = new Int32Pointer(2); c[0] = 7; c[1] = 0x1FFFFFFFF;", "c[0] / 0", "!零除算エラー"},
    {"", "c[0] % 0", "!零除算エラー"},
    {"", "c[0] / 2", "3"},
    {"", "c[1] % 2", "-1"},
    {"", "c[1]", "-1"},
    {"", "c[0] * c[0] + 1", "50"},
    {"", "c[0] << 2", "28"},
    {"", "c[1] >>> 60", "15"},
    {"", "c[0] == 7", "true"},
    {"", "c[0] < 7.5", "true"},
    {"", "f[0] / 0 > 1e300", "true"},
    {"", "-f[0]", "-3."},
    {"", "~c[0]", "-8"},
    {"", "c[0] = new Array()", "!バッファへ書き込めないオブジェクトです"},
    {"c[0] += 5;", "c[0]", "12"},
    {"", "c[0] + \"!\"", "12!"},  // a cell joins a text as its value does
    {"", "f[0] + \"\"", "3."},
    {"var u8 = new Uint8Pointer(1); u8[0] = 300;", "u8[0]", "44"},
    {"var u32 = new Uint32Pointer(1); u32[0] = -1;", "u32[0]", "4294967295"},
    {"var i64 = new Int64Pointer(1); i64[0] = 0x7FFFFFFFFFFFFFFF; i64[0]++;", "i64[0]",
     "-9223372036854775808"},
    {"var d = new Float64Pointer(1); d[0] = 1.5;", "d[0] * 2", "3."},
    {"Int32Pointer np;", "np", "null"},
    {"", "np[0]", "!指標が範囲外です"},
    // Texts.
    {"var tb = new Int16Pointer(4);",
     "(tb + 1).toString().replace(tb.getBuffer().toString(), \"B\")",
     "pointer:{B,offset:2,length:6,type:int16}"},
    // memset and memmove.
    {"var big = new Uint8Pointer(200); ArrayBuffer.memset(big + 100, 7, 500);", "big[99]", "0"},
    {"", "big[100]", "7"},
    {"", "big[199]", "7"},
    {"ArrayBuffer.memset(big, 9, -1);", "big[199]", "9"},
    {"var m = new Uint8Pointer(4); m[0] = 1; m[1] = 2; m[2] = 3;"
     "ArrayBuffer.memmove(m + 1, m, 3);",
     "m[1] * 100 + m[2] * 10 + m[3]", "123"},
    {"", "ArrayBuffer.memset(null, 1, 1)", "!ArrayBuffer.memset 関数の引数が null です"},
    {"", "ArrayBuffer.memmove(m, null, 1)", "!ArrayBuffer.memmove 関数の引数が null です"},
};

TEST(ScriptRawMemory, Table) {
    ScriptMachine machine;
    script_test::ExpectScriptCases(machine, kCases);
}

TEST(ScriptRawMemory, BufferText) {
    ScriptMachine machine;
    const std::string text = machine.Eval("new ArrayBuffer(16)");
    // The view address in upper-case hexadecimal at full pointer width.
    const std::string head = "buffer:{#";
    const std::string tail = ",16bytes}";
    const size_t digits = sizeof(void*) * 2;
    ASSERT_EQ(text.size(), head.size() + digits + tail.size()) << text;
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(head.size() + digits), tail);
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF", head.size()), head.size() + digits);
}

// The buffer object a global names.
Pellion::PLArrayBuffer* GlobalBuffer(ScriptMachine& machine, const char16_t* name) {
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* value = ctx->Eval(SSystem::SString(name), nullptr, nullptr);
    Pellion::PLObject* target = value ? value->Dereference() : nullptr;
    auto* buffer = target ? static_cast<Pellion::PLArrayBuffer*>(
                                target->DynamicCast(&Pellion::PLArrayBuffer::classInfo))
                          : nullptr;
    ctx->ReleaseObject(value);
    return buffer;
}

// Windows and cells made on a view that later shrinks or moves to other
// memory never reach past what the view holds now.
TEST(ScriptRawMemory, WindowsFollowTheViewAsItIsNow) {
    ScriptMachine machine;
    const auto outcome = machine.Run(
        "var hb = new ArrayBuffer(100); var hp = new Uint8Pointer(hb, 90);"
        "hp[5] = 1; var wide = new Int32Pointer(hb);");
    ASSERT_EQ(outcome.exception, "");
    Pellion::PLArrayBuffer* buffer = GlobalBuffer(machine, u"hb");
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(buffer->SetOwnedLength(10));

    EXPECT_EQ(machine.Eval("hp.getBytes()"), "10");  // the window's numbers stay
    EXPECT_EQ(machine.Eval("hp[5] + 1"), "!ポインタが領域を超えています");
    EXPECT_EQ(machine.Eval("hp[5] = 2"), "!ポインタが領域を超えています");
    EXPECT_EQ(machine.Eval("wide[20] = 5"), "!ポインタが領域を超えています");
    EXPECT_EQ(machine.Eval("wide[1] = 5"), "5");
    // memset and memmove clip to the bytes there.
    EXPECT_EQ(machine.Eval("ArrayBuffer.memset(wide, 1, 400)"), "null");
    EXPECT_EQ(machine.Eval("ArrayBuffer.memmove(hp, wide, 400)"), "null");
    EXPECT_EQ(machine.Eval("new Uint8Pointer(hb)[9]"), "1");

    // Lent memory: the view is those four bytes and nothing else.
    u8 lent[4] = {1, 2, 3, 4};
    buffer->AttachExternal(lent, sizeof lent);
    EXPECT_EQ(machine.Eval("wide[0] = 0x05060708"), "84281096");
    EXPECT_EQ(lent[0], 8);
    EXPECT_EQ(lent[3], 5);
    EXPECT_EQ(machine.Eval("wide[1] + 0"), "!ポインタが領域を超えています");
    EXPECT_EQ(machine.Eval("ArrayBuffer.memset(new Uint8Pointer(hb), 0, 100)"), "null");
    EXPECT_EQ(lent[3], 0);
    buffer->AttachExternal(nullptr, 0);
    EXPECT_EQ(machine.Eval("hb.length()"), "0");
}

}  // namespace
