// The failure report of the library's unhandled-exception filter: the
// exception names, the report box texts and the crash log. The texts and the
// log are built here from a plain description of the fault so that they do
// not depend on the system's exception structures; the filter itself lives in
// crash_report_win32.cpp.
#pragma once

#include <string>

#include "base/types.h"

class NBXFileObject;

// Exception codes the filter treats on their own.
inline constexpr u32 NBX_EXCEPTION_ACCESS_VIOLATION = 0xC0000005;
inline constexpr u32 NBX_EXCEPTION_BREAKPOINT = 0x80000003;
inline constexpr u32 NBX_EXCEPTION_SINGLE_STEP = 0x80000004;
inline constexpr u32 NBX_EXCEPTION_IN_PAGE_ERROR = 0xC0000006;

// Title of every box of the failure report.
inline constexpr const char* NBX_CRASH_REPORT_TITLE = "◆　例外エラー情報　◆";
inline constexpr const char* NBX_CRASH_LOG_SAVED_TEXT =
    "ログファイルを保存しました。\n処理を続行しますか？";

// The fault as the report shows it: the x86-64 register set.
struct NBXFaultInfo {
    u32 code = 0;
    u32 threadId = 0;
    u64 address = 0;  // where the exception was raised
    u64 rip = 0, rsp = 0;
    u64 rax = 0, rbx = 0, rcx = 0, rdx = 0, rsi = 0, rdi = 0, rbp = 0;
    u64 r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0, r15 = 0;
    u16 cs = 0, ds = 0, es = 0, fs = 0, gs = 0, ss = 0;
};

// Japanese name of an exception code; "無効例外" for codes without one.
const char* nbxGetExceptionName(u32 code);

// Text of the box that asks whether to go on after a breakpoint.
std::string nbxFormatBreakpointMessage(u64 address);

// Text of the box that reports a fault and offers to save the log.
std::string nbxFormatFaultMessage(const NBXFaultInfo& fault);

// Writes the crash log (header with the registers, code, stack and data
// dumps) to the file; modulePath is the program's executable, UTF-8 like the
// rest of the log. Reads process memory only through the safe reader.
void nbxWriteCrashLog(NBXFileObject& file, const NBXFaultInfo& fault,
                      const std::string& modulePath);

// Makes nbxUnhandledExceptionFilter the process's unhandled-exception filter
// (Windows); elsewhere the process keeps its own fault handling.
void nbxInstallUnhandledExceptionFilter();
