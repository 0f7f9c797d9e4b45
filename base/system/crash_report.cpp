/*
 * Turns a captured processor fault into text: messages that ask the user what to do, and a crash
 * log. The log is written in one pass, from the registers to the code around RIP, the stack, the
 * memory the registers point at and finally the memory behind pointers found there. Formatted text
 * goes through one printf-like helper, and nothing is kept between calls. The strings are built on
 * the heap, so even at the time of a crash this code needs a heap that still works.
 */
#include "base/system/crash_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/file/file_object.h"
#include "base/platform/platform.h"
#include "base/system/memory_dump.h"

namespace {

// printf into a string of any length: a module path may be long, and a
// truncated report is no better than a missing one.
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // Measuring uses up an argument list, so the first pass gets a copy and the second pass the
    // original.
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (needed > 0) {
        // vsnprintf also writes a terminator, so the text is one character longer for the call and
        // is cut back afterwards. A failed or empty format gives an empty string.
        text.resize(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<std::size_t>(needed));
    }
    va_end(args);
    return text;
}

// A report is written as far as the file takes it: at the time of a crash
// nothing better can be done about a short write.
void WriteText(NBXFileObject& file, const std::string& text) {
    NBX_IGNORE_STATUS(file.Write(text.data(), static_cast<u32>(text.size())),
                      "written as far as the file takes it");
}

using ull = unsigned long long;

// Pairs a label with a member pointer, so that the loops of the log can read each register from a
// fault record as f.*reg.field.
struct NamedRegister {
    const char* name;
    u64 NBXFaultInfo::*field;
};

// The registers whose targets the log dumps, in the log's order.
constexpr NamedRegister kDataRegisters[] = {
    {"RAX", &NBXFaultInfo::rax}, {"RBX", &NBXFaultInfo::rbx}, {"RCX", &NBXFaultInfo::rcx},
    {"RDX", &NBXFaultInfo::rdx}, {"RSI", &NBXFaultInfo::rsi}, {"RDI", &NBXFaultInfo::rdi},
    {"RBP", &NBXFaultInfo::rbp}, {"R8", &NBXFaultInfo::r8},   {"R9", &NBXFaultInfo::r9},
    {"R10", &NBXFaultInfo::r10}, {"R11", &NBXFaultInfo::r11}, {"R12", &NBXFaultInfo::r12},
    {"R13", &NBXFaultInfo::r13}, {"R14", &NBXFaultInfo::r14}, {"R15", &NBXFaultInfo::r15},
};

// Values up to 0xFFFF are small numbers, not addresses worth a dump.
constexpr u64 kSmallestAddress = 0x10000;

const void* AsAddress(u64 value) {
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(value));
}

}  // namespace

// The codes are Windows exception codes. The names are literals, so callers must not free them,
// and an unlisted code gets a general name instead of null, which lets the result go straight to
// %s.
const char* nbxGetExceptionName(u32 code) {
    switch (code) {
        case 0xC0000005:
            return "ページアクセス例外";
        case 0x80000002:
            return "アライメント例外";
        case 0xC000008C:
            return "配列境界例外";
        case 0xC000008D:
            return "FPU デノーマルオペランド例外";
        case 0xC000008E:
            return "FPU ゼロ除算例外";
        case 0xC000008F:
            return "FPU 精度例外";
        case 0xC0000090:
            return "FPU 不正オペランド例外";
        case 0xC0000091:
            return "FPU オーバーフロー例外";
        case 0xC0000092:
            return "FPU スタックチェック例外";
        case 0xC0000093:
            return "FPU アンダーフロー例外";
        case 0xC0000094:
            return "ゼロ除算例外";
        case 0xC0000095:
            return "オーバーフロー例外";
        case 0xC0000096:
            return "特権命令例外";
        case 0xC0000006:
            return "ページ例外";
        case 0xC000001D:
            return "無効命令例外";
        case 0xC00000FD:
            return "スタックオーバーフロー例外";
        case 0xC0000026:
            return "不正ディスポジション例外";
        case 0x80000001:
            return "保護ページ例外";
        default:
            return "無効例外";
    }
}

std::string nbxFormatBreakpointMessage(u64 address) {
    // The cast makes the argument match %llX whatever type u64 is. The address is padded to 16
    // digits.
    return Format("ブレークポイント例外が %016llXH で発生しました。\n処理を続行しますか？",
                  static_cast<ull>(address));
}

std::string nbxFormatFaultMessage(const NBXFaultInfo& fault) {
    // The text explains three answers: yes saves the log and goes on, no goes on without saving,
    // cancel ends the program. The dialog that shows it must offer these buttons and act on them
    // in this way.
    return Format(
        "▼ プログラム実行中に以下の例外エラーが発生しました。\n    %s\n    CS:RIP = "
        "%04X:%016llX\n\n詳細をログファイルに保存しますか？\n\n"
        "※このログファイルをプログラム開発者に送ると何らかの修正情報が得られるかもしれません。"
        "\n\n≫ログを保存して実行を継続する場合には「はい」を、\n"
        "≫ログを保存せずに実行を継続する場合には「いいえ」を、\n"
        "≫ログを保存せずに終了する場合には「キャンセル」を選択してください。",
        nbxGetExceptionName(fault.code), fault.cs, static_cast<ull>(fault.rip));
}

void nbxWriteCrashLog(NBXFileObject& file, const NBXFaultInfo& f, const std::string& modulePath) {
    // The arguments must keep the order and widths of the format, as Format does not check them:
    // 64-bit registers go in as ull for %llX, segment registers for %04X.
    WriteText(file, Format("モジュール：%s\r\n例外エラーがスレッド %08XH で発生しました。\r\n"
                           "例外エラーコード：%08XH\r\n例外エラーの種類：%s\r\n\r\n\r\n"
                           "レジスタダンプ；\r\n"
                           "CS:RIP  = %04X:%016llX\r\n"
                           "RAX = %016llX, RBX = %016llX, RCX = %016llX, RDX = %016llX\r\n"
                           "RSI = %016llX, RDI = %016llX, RBP = %016llX, RSP = %016llX\r\n"
                           "R8  = %016llX, R9  = %016llX, R10 = %016llX, R11 = %016llX\r\n"
                           "R12 = %016llX, R13 = %016llX, R14 = %016llX, R15 = %016llX\r\n"
                           "DS = %04X, ES = %04X, FS = %04X, GS = %04X, SS = %04X\r\n\r\n\r\n",
                           modulePath.c_str(), f.threadId, f.code, nbxGetExceptionName(f.code),
                           f.cs, ull(f.rip), ull(f.rax), ull(f.rbx), ull(f.rcx), ull(f.rdx),
                           ull(f.rsi), ull(f.rdi), ull(f.rbp), ull(f.rsp), ull(f.r8), ull(f.r9),
                           ull(f.r10), ull(f.r11), ull(f.r12), ull(f.r13), ull(f.r14), ull(f.r15),
                           f.ds, f.es, f.fs, f.gs, f.ss));

    WriteText(file, "コードダンプ；\r\n");
    // The dump starts before RIP to show the code that led up to the fault.
    nbxWriteMemoryDump(file, AsAddress(f.rip), "RIP+0000H", -256, 256);

    WriteText(file, "スタックダンプ；\r\n");
    // The x64 stack grows downward, so the data in use lies from RSP upward and nothing below it
    // is dumped.
    nbxWriteMemoryDump(file, AsAddress(f.rsp), "RSP+0000H", 0, 512);

    WriteText(file, "データダンプ；\r\n");
    for (const NamedRegister& reg : kDataRegisters) {
        const u64 value = f.*reg.field;
        // Skips null and small counts: a register holding 0x10 gets no dump, one holding 0x10000
        // does.
        if (value < kSmallestAddress)
            continue;
        const std::string label = std::string(reg.name) + "+0000H";
        nbxWriteMemoryDump(file, AsAddress(value), label.c_str(), 0, 256);
    }

    // Each register as the address of eight pointers, and what they point at.
    for (const NamedRegister& reg : kDataRegisters) {
        const u64 value = f.*reg.field;
        if (value < kSmallestAddress)
            continue;
        for (int i = 0; i < 8; ++i) {
            std::uintptr_t word = 0;
            // Reads one pointer at a time, at value + 0, 8, 16 and so on up to 56 in a 64-bit
            // build. The register may hold any number, so the read must be able to fail.
            if (!nbx::platform::ReadMemory(AsAddress(value + i * sizeof word), &word,
                                           sizeof word)) {
                // The later words lie at higher addresses, so the rest of this register is given
                // up and the next one is tried.
                break;
            }
            // A small word only skips itself; later words may still be pointers.
            if (word < kSmallestAddress)
                continue;
            // The label is the address itself, since the target is no longer at an offset from a
            // named register. With 15 registers of 8 words, this pass writes at most 120 dumps.
            const std::string label = Format("%016llXH", static_cast<ull>(word));
            nbxWriteMemoryDump(file, AsAddress(word), label.c_str(), 0, 128);
        }
    }
}
