/*
 * Pins down the wording of the exception names and report boxes, and the exact contents of the
 * crash log. The log tests fill an NBXFaultInfo by hand, let nbxWriteCrashLog write into a memory
 * file and compare the text with an expected string. Expected dumps come from nbxWriteMemoryDump
 * itself, so these tests check which ranges are dumped, under which labels and in which order, and
 * not the layout of a dump line.
 */
#include "base/system/crash_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/system/memory_dump.h"
#include "base/tests/guarded_page.h"
#include "testing/memory_file_object.h"

namespace {

u64 Address(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

// What the dump writer makes of one range (its format is checked on its own).
std::string CrashReportDump(const void* address, const char* label, i32 start, i32 end) {
    nbx_test::MemoryFileObject file;
    nbxWriteMemoryDump(file, address, label, start, end);
    return file.Text();
}

// Label of a dump reached through a pointer: 16 hex digits and an H make 17 characters, the width
// of the label field on x86-64, so it is neither padded nor cut.
std::string WordLabel(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%016llXH", static_cast<unsigned long long>(Address(p)));
    return text;
}

// Codes without a name of their own share one fallback text. The breakpoint code 0x80000003 is
// among them, although it has its own box.
TEST(CrashReportTest, ExceptionNames) {
    const struct {
        u32 code;
        const char* name;
    } cases[] = {
        {0xC0000005, "ページアクセス例外"},
        {0x80000002, "アライメント例外"},
        {0xC000008C, "配列境界例外"},
        {0xC000008D, "FPU デノーマルオペランド例外"},
        {0xC000008E, "FPU ゼロ除算例外"},
        {0xC000008F, "FPU 精度例外"},
        {0xC0000090, "FPU 不正オペランド例外"},
        {0xC0000091, "FPU オーバーフロー例外"},
        {0xC0000092, "FPU スタックチェック例外"},
        {0xC0000093, "FPU アンダーフロー例外"},
        {0xC0000094, "ゼロ除算例外"},
        {0xC0000095, "オーバーフロー例外"},
        {0xC0000096, "特権命令例外"},
        {0xC0000006, "ページ例外"},
        {0xC000001D, "無効命令例外"},
        {0xC00000FD, "スタックオーバーフロー例外"},
        {0xC0000026, "不正ディスポジション例外"},
        {0x80000001, "保護ページ例外"},
        {0x80000003, "無効例外"},
        {0xE06D7363, "無効例外"},
        {0, "無効例外"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(nbxGetExceptionName(c.code), c.name) << c.code;
}

TEST(CrashReportTest, BoxTexts) {
    EXPECT_EQ(nbxFormatBreakpointMessage(0x00007FF612345678ull),
              "ブレークポイント例外が 00007FF612345678H で発生しました。\n処理を続行しますか？");

    // Only the code, CS and RIP show in this box, so the other fields stay 0. CS is padded to four
    // digits: 0x33 prints as 0033.
    NBXFaultInfo fault;
    fault.code = 0xC0000094;
    fault.cs = 0x33;
    fault.rip = 0x00007FF6ABCDEF01ull;
    EXPECT_EQ(
        nbxFormatFaultMessage(fault),
        "▼ プログラム実行中に以下の例外エラーが発生しました。\n"
        "    ゼロ除算例外\n"
        "    CS:RIP = 0033:00007FF6ABCDEF01\n\n"
        "詳細をログファイルに保存しますか？\n\n"
        "※このログファイルをプログラム開発者に送ると何らかの修正情報が得られるかもしれません。"
        "\n\n"
        "≫ログを保存して実行を継続する場合には「はい」を、\n"
        "≫ログを保存せずに実行を継続する場合には「いいえ」を、\n"
        "≫ログを保存せずに終了する場合には「キャンセル」を選択してください。");
    EXPECT_STREQ(NBX_CRASH_REPORT_TITLE, "◆　例外エラー情報　◆");
}

TEST(CrashReportTest, LogHeaderShowsEveryRegister) {
    NBXFaultInfo f;
    f.code = 0xC0000005;
    f.threadId = 0x1A2B;
    // Small values everywhere: no memory is dumped.
    f.rip = 0x1001;
    f.rsp = 0x2002;
    f.rax = 0xA;
    f.rbx = 0xB;
    f.rcx = 0xC;
    f.rdx = 0xD;
    f.rsi = 0x51;
    f.rdi = 0xD1;
    f.rbp = 0xB9;
    f.r8 = 8;
    f.r9 = 9;
    f.r10 = 10;
    f.r11 = 11;
    f.r12 = 12;
    f.r13 = 13;
    f.r14 = 14;
    // The largest value that is not taken for an address, so R15 gets no data dump.
    f.r15 = 0xFFFF;
    // The six segment values all differ, so two swapped registers would show in the text.
    f.cs = 0x33;
    f.ds = 0x2B;
    f.es = 0x2C;
    f.fs = 0x53;
    f.gs = 0x2D;
    f.ss = 0x2E;
    nbx_test::MemoryFileObject file;
    nbxWriteCrashLog(file, f, "C:\\ゲーム\\game.exe");
    // The code and stack dumps keep their headings whatever RIP and RSP hold, while the data
    // section ends at its heading because no general register looks like an address.
    const std::string expected =
        "モジュール：C:\\ゲーム\\game.exe\r\n"
        "例外エラーがスレッド 00001A2BH で発生しました。\r\n"
        "例外エラーコード：C0000005H\r\n"
        "例外エラーの種類：ページアクセス例外\r\n\r\n\r\n"
        "レジスタダンプ；\r\n"
        "CS:RIP  = 0033:0000000000001001\r\n"
        "RAX = 000000000000000A, RBX = 000000000000000B, RCX = 000000000000000C, RDX = "
        "000000000000000D\r\n"
        "RSI = 0000000000000051, RDI = 00000000000000D1, RBP = 00000000000000B9, RSP = "
        "0000000000002002\r\n"
        "R8  = 0000000000000008, R9  = 0000000000000009, R10 = 000000000000000A, R11 = "
        "000000000000000B\r\n"
        "R12 = 000000000000000C, R13 = 000000000000000D, R14 = 000000000000000E, R15 = "
        "000000000000FFFF\r\n"
        "DS = 002B, ES = 002C, FS = 0053, GS = 002D, SS = 002E\r\n\r\n\r\n"
        "コードダンプ；\r\n" +
        CrashReportDump(reinterpret_cast<const void*>(0x1001), "RIP+0000H", -256, 256) +
        "スタックダンプ；\r\n" +
        CrashReportDump(reinterpret_cast<const void*>(0x2002), "RSP+0000H", 0, 512) +
        "データダンプ；\r\n";
    EXPECT_EQ(file.Text(), expected);
}

TEST(CrashReportTest, LogDumpsCodeStackRegistersAndWhatTheyPointAt) {
    GuardedPage page;
    ASSERT_TRUE(page.Ok());
    // The sizes cover the dumped ranges: RIP is set to code + 512 and its dump runs from byte 256
    // up to 768, the stack dump takes 512 bytes and a register's target 256. The alignment lets
    // data be filled as pointer-sized words.
    alignas(16) static unsigned char code[1024], stack[1024], data[512], reached[4][256];
    for (int i = 0; i < 1024; ++i)
        code[i] = static_cast<unsigned char>(i * 7);
    for (int i = 0; i < 1024; ++i)
        stack[i] = static_cast<unsigned char>(i * 13);
    for (int k = 0; k < 4; ++k)
        std::memset(reached[k], 'a' + k, sizeof reached[k]);

    // RAX points at eight words: addresses are followed, small values are not;
    // a ninth word is beyond what is looked at.
    std::uintptr_t* words = reinterpret_cast<std::uintptr_t*>(data);
    words[0] = Address(reached[0]);
    words[1] = 5;
    words[2] = 0xFFFF;
    words[3] = Address(page.End());  // unreadable: an empty dump
    words[4] = Address(reached[1]);
    words[5] = 0;
    // The same value as 0xFFFF, written to show the limit: following starts at 0x10000.
    words[6] = 0x10000 - 1;
    words[7] = Address(reached[2]);
    words[8] = Address(reached[3]);

    // RDX points at the last 24 readable bytes: one line of data dump, then
    // three words before the pointer walk stops.
    auto* tail = reinterpret_cast<std::uintptr_t*>(page.End() - 24);
    // The second dump line would need bytes 16 to 31 and only 24 are readable, so the dump stops
    // after one line. The walk reads single words and still gets those at offsets 0, 8 and 16; the
    // middle one is too small to follow.
    tail[0] = Address(reached[3]);
    tail[1] = 1;
    tail[2] = Address(reached[0]);

    // Registers not set here stay 0 and, like RBX, add nothing to the data dump.
    NBXFaultInfo f;
    f.code = 0xC0000005;
    f.rip = Address(code + 512);
    f.rsp = Address(stack);
    f.rax = Address(data);
    f.rbx = 0xFFFF;  // not an address
    f.rdx = Address(tail);
    f.r9 = Address(reached[2]);
    nbx_test::MemoryFileObject file;
    nbxWriteCrashLog(file, f, "game.exe");

    // All register targets come first, 256 bytes each, in the order RAX, RDX, R9. The words found
    // in those targets follow in the same register order.
    std::string expected = "コードダンプ；\r\n" +
                           CrashReportDump(code + 512, "RIP+0000H", -256, 256) +
                           "スタックダンプ；\r\n" + CrashReportDump(stack, "RSP+0000H", 0, 512) +
                           "データダンプ；\r\n" + CrashReportDump(data, "RAX+0000H", 0, 256) +
                           CrashReportDump(tail, "RDX+0000H", 0, 256) +
                           CrashReportDump(reached[2], "R9+0000H", 0, 256);
    // RAX's words 0, 3, 4 and 7. The unreadable one still adds the blank line pair that closes a
    // dump.
    const void* const followed[] = {reached[0], page.End(), reached[1], reached[2]};
    for (const void* p : followed) {
        // A followed word gets 128 bytes, half of what a register's target gets, and its own
        // address as label.
        expected += CrashReportDump(p, WordLabel(p).c_str(), 0, 128);
    }
    // RDX's words 0 and 2. reached[0] was already dumped through RAX and appears again: repeated
    // addresses are not dropped.
    expected += CrashReportDump(reached[3], WordLabel(reached[3]).c_str(), 0, 128);
    expected += CrashReportDump(reached[0], WordLabel(reached[0]).c_str(), 0, 128);
    // R9's target holds 'c' bytes: as words they are addresses, unreadable ones.
    const std::uintptr_t cWord = 0x6363636363636363ull;
    // Eight equal words give eight dumps, each just the closing blank line pair.
    for (int i = 0; i < 8; ++i) {
        expected +=
            CrashReportDump(reinterpret_cast<const void*>(cWord),
                            WordLabel(reinterpret_cast<const void*>(cWord)).c_str(), 0, 128);
    }

    const std::string& log = file.Text();
    // The comparison starts at the code dump, since the header has a test of its own.
    const std::size_t start = log.find("コードダンプ；\r\n");
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(log.substr(start), expected);
    // The partial dump of RDX's target really ended early.
    EXPECT_EQ(CrashReportDump(tail, "RDX+0000H", 0, 256).find("\r\n") + 2,
              CrashReportDump(tail, "RDX+0000H", 0, 256).size() - 4);
    // A register holding 0xFFFF must not even leave a label.
    EXPECT_EQ(log.find("RBX+0000H"), std::string::npos);
}

}  // namespace
