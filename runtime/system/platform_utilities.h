// System information, message boxes, debug output, starting programs and
// finding the game window.
#pragma once

#include "base/types.h"

namespace SSystem {

class SRegisteredWindow;

struct SMemoryStatus {
    u64 totalPhysical;
    u64 availablePhysical;
    u64 totalVirtual;
    u64 availableVirtual;
};
void GetMemoryStatus(SMemoryStatus* status);

inline constexpr u32 kPlatformRecordKind = 0x1000000;
inline constexpr u32 kPlatformWindows9x = 0x1000001;
inline constexpr u32 kPlatformWindowsNT = 0x1000002;
inline constexpr u32 kPlatformWindowsNTServer = 0x1000003;

// Eight 32-bit words: record kind, platform kind, version (major << 16 |
// minor), the word size of this build in bits, four zero words.
struct SPlatformInfo {
    u32 recordKind;
    u32 platform;
    u32 version;
    u32 wordBits;
    u32 reserved[4];
};
void GetPlatformInfo(SPlatformInfo* info);

// The process-wide platform code: 0 until an embedder sets one. Widgets
// that behave differently on a device read it (an edit sprite asks for its
// text in the text-entry dialog under 0x2000010).
u32 GetPlatformCode();
void SetPlatformCode(u32 code);

// Processor-feature bits: 0x2 MMX, 0x8 SSE, 0x10 SSE2 (only with SSE),
// 0x20 SSE3 (only with SSE2).
u32 GetProcessorFeatures();
// Bits of the system affinity mask; 0 when it cannot be read.
u32 GetProcessorCount();

// A function the program itself exports under `name`, or null.
void* GetExportedFunction(const char16_t* name);

// Message-box kinds and answers.
enum : u32 {
    kMessageOk = 0,
    kMessageOkCancel = 1,
    kMessageYesNo = 2,
    kMessageYesNoCancel = 3,
    kMessageRetryCancel = 4,
    kMessageAbortRetryIgnore = 5,
};
enum : int {
    kAnswerOk = 0,
    kAnswerCancel = 1,
    kAnswerYes = 2,
    kAnswerNo = 3,
    kAnswerRetry = 4,
    kAnswerAbort = 5,
    kAnswerIgnore = 6,
};
// Owner: the window's handle, or without a window the first registered
// engine window, or none.
[[nodiscard]] int ShowMessage(const char16_t* text, const char16_t* caption, u32 kind,
                              SRegisteredWindow* window);
// Without a desktop (other systems) the text goes to the error output and
// the answer is 0.
[[nodiscard]] int ShowMessageOnHandle(const char16_t* text, const char16_t* caption, u32 kind,
                                      void* windowHandle);

// printf-style line to the debugger output, cut at 4095 characters.
void DebugPrint(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// ExecuteProgram flags and result bits (result[0]; result[1] the exit code).
enum : u32 {
    kExecuteWaitInputIdle = 0x1,
    kExecuteWaitExit = 0x2,
    kExecuteNoConsole = 0x10,
};
inline constexpr int kExecuteStarted = 1 << 1;
inline constexpr int kExecuteExitCodeValid = 1 << 2;

// Opens `target` (a document, program or address) with the system's open
// action, or with `program` runs the program with `target` as its
// parameter text (split by the Windows command-line rules, see
// platform_utilities_command_line.cpp). `directory` may be null; `result`
// (two ints) may be null. 0 started, 1 failed. No shell ever sees the
// texts.
[[nodiscard]] NBXError ExecuteProgram(const char16_t* target, const char16_t* program,
                                      const char16_t* directory, u32 flags, int* result);

inline constexpr char16_t kGameWindowClassName[] = u"QuarnVKS_GameWindow";
// Brings a top-level window of the class (kGameWindowClassName when null or
// empty) and, when given, the title to the front. 0 found, 1 not found.
[[nodiscard]] NBXError ActivateGameWindow(const char16_t* title, const char16_t* className);

}  // namespace SSystem
