// Windows implementation of the platform layer.
#include "base/platform/platform.h"
#include "base/platform/wide_cast.h"

#include <windows.h>
// mmsystem.h needs the types of windows.h.
#include <mmsystem.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace nbx::platform {

void* AllocatePages(std::size_t bytes) {
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void FreePages(void* address, std::size_t) {
    // MEM_RELEASE demands a size of 0 and the exact address that AllocatePages returned, so the
    // byte count is unused.
    if (address)
        VirtualFree(address, 0, MEM_RELEASE);
}

TlsSlot TlsAllocate() {
    DWORD slot = ::TlsAlloc();
    // The system's failure value has 32 bits and would not equal the pointer-sized kNoTlsSlot
    // after widening, so it is translated by hand.
    return slot == TLS_OUT_OF_INDEXES ? kNoTlsSlot : static_cast<TlsSlot>(slot);
}
void TlsRelease(TlsSlot slot) {
    if (slot != kNoTlsSlot)
        ::TlsFree(static_cast<DWORD>(slot));
}
void* TlsGet(TlsSlot slot) {
    return ::TlsGetValue(static_cast<DWORD>(slot));
}
void TlsSet(TlsSlot slot, void* value) {
    ::TlsSetValue(static_cast<DWORD>(slot), value);
}

std::uint32_t TickCount() {
    // The step of this clock follows the timer period that BeginTimerResolution asks for.
    return timeGetTime();
}

std::uint64_t MonotonicNanoseconds() {
    // The frequency is fixed while the system runs, so it is asked once.
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Whole seconds and the remainder are converted apart to avoid overflow: at 10,000,000 counts
    // a second, the full count times 1e9 would pass 2^64 after about 31 minutes. 25,000,000 counts
    // give 2 s plus 5,000,000 * 1e9 / 10,000,000 = 500,000,000 ns.
    return static_cast<std::uint64_t>(now.QuadPart / frequency) * 1000000000ull +
           static_cast<std::uint64_t>(now.QuadPart % frequency) * 1000000000ull /
               static_cast<std::uint64_t>(frequency);
}

void SleepMilliseconds(std::uint32_t milliseconds) {
    ::Sleep(milliseconds);
}
void BeginTimerResolution() {
    // Windows wants each timeBeginPeriod matched by a timeEndPeriod with the same value, so the
    // two functions must be called in pairs.
    timeBeginPeriod(1);
}
void EndTimerResolution() {
    timeEndPeriod(1);
}

std::uint32_t ProcessorCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors ? info.dwNumberOfProcessors : 1;
}

std::uint32_t CurrentThreadId() {
    return GetCurrentThreadId();
}

std::string ModuleFileNameAnsi() {
    char path[1024];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // A result equal to the buffer size means the path was cut; an empty string is returned rather
    // than a partial path.
    return std::string(path, n < sizeof path ? n : 0);
}

std::u16string ModuleFileNameWide() {
    std::u16string path(MAX_PATH, u'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, nbx::platform::AsWide(path.data()),
                                     static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        // A cut path returns the full buffer size, so only a smaller result is a whole path. The
        // buffer doubles from 260 units, and the search gives up after the try with 33280.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        if (path.size() >= 32768)
            return {};
        path.resize(path.size() * 2);
    }
}

void ExitProcessNow(int code) {
    ::ExitProcess(static_cast<UINT>(code));
}

// Narrow engine texts are UTF-8 in this build: they are shown through the
// wide calls so that they read the same whatever the process code page.
static std::wstring Utf8ToWide(const char* text) {
    if (!text)
        return {};
    // The length -1 makes the count include the terminator, which the last resize removes. On
    // failure the string has one unit, so the same resize leaves it empty.
    int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(n > 0 ? static_cast<std::size_t>(n) : 1, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), n);
    wide.resize(wide.size() - 1);
    return wide;
}

void DebugOutputToSystem(const char* text) {
    OutputDebugStringW(Utf8ToWide(text).c_str());
}

bool ReadMemory(const void* address, void* out, std::size_t n) {
    SIZE_T done = 0;
    // Reading its own process through this call turns an unreadable address into a false result
    // instead of an access violation.
    return ReadProcessMemory(GetCurrentProcess(), address, out, n, &done) && done == n;
}

MessageResult ShowMessageBox(const char* title, const char* text, MessageButtons buttons,
                             bool foreground, MessageResult) {
    UINT type = buttons == MessageButtons::Ok      ? MB_OK
                : buttons == MessageButtons::YesNo ? MB_YESNO
                                                   : MB_YESNOCANCEL;
    if (foreground)
        type |= MB_SETFOREGROUND | MB_TOPMOST;
    // The temporary wide strings live until the whole call has returned, so their pointers stay
    // valid while the box is open.
    switch (MessageBoxW(nullptr, Utf8ToWide(text).c_str(), Utf8ToWide(title).c_str(), type)) {
        case IDYES:
            return MessageResult::Yes;
        case IDNO:
            return MessageResult::No;
        case IDCANCEL:
            return MessageResult::Cancel;
        default:
            return MessageResult::Ok;
    }
}

std::uint32_t AnsiCodePage() {
    return GetACP();
}

std::size_t AnsiToWide(const char* source, std::ptrdiff_t length, char16_t* out,
                       std::size_t capacity) {
    if (!source)
        return 0;
    int n = length < 0 ? static_cast<int>(std::strlen(source)) : static_cast<int>(length);
    // The Windows call treats a length of 0 as an error, so empty text is answered before it.
    if (n == 0)
        return 0;
    // A size of 0 asks only for the number of units needed, which serves callers that pass no
    // buffer.
    int written = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, source, n, nbx::platform::AsWide(out),
                                      out ? static_cast<int>(capacity) : 0);
    // The call returns 0, not a partial count, when the buffer is too small.
    if (written == 0 && out && capacity) {
        // Not enough room: convert into a temporary buffer and cut.
        int needed = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, source, n, nullptr, 0);
        std::u16string whole(static_cast<std::size_t>(needed), u'\0');
        MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, source, n, nbx::platform::AsWide(whole.data()),
                            needed);
        // If 10 units are needed and capacity is 4, the first 4 are copied and 4 is returned. No
        // terminator is added.
        std::memcpy(out, whole.data(), capacity * sizeof(char16_t));
        return capacity;
    }
    return static_cast<std::size_t>(written);
}

std::size_t WideToAnsi(const char16_t* source, std::ptrdiff_t length, char* out,
                       std::size_t capacity) {
    if (!source)
        return 0;
    int n = static_cast<int>(length);
    if (length < 0) {
        n = 0;
        while (source[n])
            ++n;
    }
    if (n == 0)
        return 0;
    const wchar_t* wide = nbx::platform::AsWide(source);
    int written = WideCharToMultiByte(CP_ACP, 0, wide, n, out, out ? static_cast<int>(capacity) : 0,
                                      nullptr, nullptr);
    // A buffer that is too small also gives 0 here, so the text is converted whole and its first
    // capacity bytes are copied.
    if (written == 0 && out && capacity) {
        int needed = WideCharToMultiByte(CP_ACP, 0, wide, n, nullptr, 0, nullptr, nullptr);
        std::string whole(static_cast<std::size_t>(needed), '\0');
        WideCharToMultiByte(CP_ACP, 0, wide, n, whole.data(), needed, nullptr, nullptr);
        std::memcpy(out, whole.data(), capacity);
        return capacity;
    }
    return static_cast<std::size_t>(written);
}

bool IsAnsiLeadByte(unsigned char byte) {
    // Asks about the process's ANSI code page; a single-byte page has no lead bytes, so the answer
    // is then false.
    return IsDBCSLeadByte(byte) != 0;
}

// The critical section is built inside storage_, so it must fit the 64 bytes there.
static_assert(sizeof(CRITICAL_SECTION) <= 64);

CriticalSection::CriticalSection() {
    // A critical section is recursive by nature, so it needs no setting for that.
    InitializeCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_));
}
CriticalSection::~CriticalSection() {
    // The section must not be owned when it is deleted.
    DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_));
}
void CriticalSection::Enter() {
    EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_));
}
bool CriticalSection::TryEnter() {
    // Does not wait: false means that another thread owns the section.
    return TryEnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)) != 0;
}
void CriticalSection::Leave() {
    // Only the owning thread may call this, once for each Enter or successful TryEnter.
    LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_));
}

}  // namespace nbx::platform
