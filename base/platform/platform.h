// The few services that differ between Windows and Linux. Everything else in
// the base library is portable C++ built on these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nbx::platform {

// ---- virtual memory: committed, read-write, never executable ----
[[nodiscard]] void* AllocatePages(std::size_t bytes);
void FreePages(void* address, std::size_t bytes);

// ---- thread-local slots ----
using TlsSlot = std::uintptr_t;
inline constexpr TlsSlot kNoTlsSlot = ~TlsSlot{0};
[[nodiscard]] TlsSlot TlsAllocate();  // kNoTlsSlot on failure
void TlsRelease(TlsSlot slot);
void* TlsGet(TlsSlot slot);
void TlsSet(TlsSlot slot, void* value);

// ---- time ----
std::uint32_t TickCount();             // milliseconds, wraps at 2^32
std::uint64_t MonotonicNanoseconds();  // for intervals
void SleepMilliseconds(std::uint32_t milliseconds);
void BeginTimerResolution();  // 1 ms system timer while the library runs
void EndTimerResolution();

// ---- process and threads ----
std::uint32_t ProcessorCount();
std::uint32_t CurrentThreadId();
std::string ModuleFileNameAnsi();  // the program's executable path
std::u16string ModuleFileNameWide();
[[noreturn]] void ExitProcessNow(int code);

// ---- diagnostics ----
// Engine texts are UTF-8 in source; both show them through the wide calls.
void DebugOutput(const char* text);  // the debugger output (stderr on Linux)
// Tests catch the debugger output through this hook; null restores it.
using DebugOutputHook = void (*)(const char* text);
DebugOutputHook SetDebugOutputHook(DebugOutputHook hook);

// Copies n bytes from a possibly unreadable address; false when any byte of
// the range cannot be read (nothing is then promised about out).
[[nodiscard]] bool ReadMemory(const void* address, void* out, std::size_t n);

// Message box: buttons and results as below. On Linux there is no desktop:
// the text goes to stderr and the answer is the given default.
enum class MessageButtons { Ok, YesNo, YesNoCancel };
enum class MessageResult { Ok, Yes, No, Cancel };
MessageResult ShowMessageBox(const char* title, const char* text, MessageButtons buttons,
                             bool foreground, MessageResult answerWithoutDesktop);

// ---- the ANSI code page: the process code page on Windows, UTF-8 on Linux ----
std::uint32_t AnsiCodePage();  // 65001 on Linux
// Both return the units written (or needed, when out is null). A negative
// source length means NUL-terminated; the terminator is not converted.
std::size_t AnsiToWide(const char* source, std::ptrdiff_t length, char16_t* out,
                       std::size_t capacity);
std::size_t WideToAnsi(const char16_t* source, std::ptrdiff_t length, char* out,
                       std::size_t capacity);
bool IsAnsiLeadByte(unsigned char byte);

// ---- a recursive lock (a Win32 critical section on Windows) ----
class CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    void Enter();
    [[nodiscard]] bool TryEnter();
    void Leave();

private:
    alignas(16) unsigned char storage_[64];
};

class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection& section) : section_(section) { section_.Enter(); }
    ~CriticalSectionLock() { section_.Leave(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection& section_;
};

}  // namespace nbx::platform
