// Executable memory on Windows: VirtualAlloc and VirtualProtect, and the
// function table through which the unwinder walks compiled code.
#include <windows.h>

#include <algorithm>

#include "jit/executable_memory.h"

namespace ULCZerova2JIT {

std::size_t ExecutablePageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize ? info.dwPageSize : 4096;
}

void* AllocateExecutableRange(std::size_t size) {
    return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

bool ProtectExecutableRange(void* address, std::size_t size) {
    DWORD old = 0;
    if (!VirtualProtect(address, size, PAGE_EXECUTE_READ, &old))
        return false;
    FlushInstructionCache(GetCurrentProcess(), address, size);
    return true;
}

void FreeExecutableRange(void* address, std::size_t) {
    if (address)
        VirtualFree(address, 0, MEM_RELEASE);
}

bool IsRangeWritable(const void* address, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(address);
    const unsigned char* end = p + size;
    while (p < end) {
        MEMORY_BASIC_INFORMATION info;
        if (!VirtualQuery(p, &info, sizeof info))
            return true;
        const DWORD writable =
            PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
        if (info.Protect & writable)
            return true;
        p = static_cast<const unsigned char*>(info.BaseAddress) + info.RegionSize;
    }
    return false;
}

void* RegisterUnwindTable(unsigned char* range, std::size_t size, const CodeFrame& frame) {
    // UNWIND_INFO: version 1, no handler, no prologue (every address runs
    // with the whole frame), then the unwind codes in reverse order of the
    // entry's steps: UWOP_ALLOC_SMALL (2) up to 128 bytes, else
    // UWOP_ALLOC_LARGE (1) with the size / 8 in a second slot, and
    // UWOP_PUSH_NONVOL (0). UWOP_SAVE_XMM128 (8) takes a second slot: the
    // offset / 16.
    constexpr u8 kPushNonvolatile = 0;
    constexpr u8 kAllocLarge = 1;
    constexpr u8 kAllocSmall = 2;
    constexpr u8 kSaveXmm128 = 8;
    if (!range || size <= kUnwindTableBytes || frame.savedCount < 0 || frame.savedCount > 8 ||
        frame.savedXmmCount < 0 || frame.savedXmmCount > 8 || frame.frameBytes % 8 ||
        frame.frameBytes / 8 > 0xFFFF || frame.xmmOffset % 16)
        return nullptr;
    unsigned char* codes = range + 4;
    int count = 0;
    const auto code = [&](u8 op, u8 info) {
        codes[2 * count] = 0;
        codes[2 * count + 1] = static_cast<unsigned char>(op | info << 4);
        ++count;
    };
    for (int i = frame.savedXmmCount - 1; i >= 0; --i) {
        code(kSaveXmm128, frame.savedXmm[i]);
        const u32 slot = (frame.xmmOffset + 16 * static_cast<u32>(i)) / 16;
        codes[2 * count] = static_cast<unsigned char>(slot);
        codes[2 * count + 1] = static_cast<unsigned char>(slot >> 8);
        ++count;
    }
    if (frame.frameBytes > 128) {
        code(kAllocLarge, 0);
        const u32 units = static_cast<u32>(frame.frameBytes) / 8;
        codes[2 * count] = static_cast<unsigned char>(units);
        codes[2 * count + 1] = static_cast<unsigned char>(units >> 8);
        ++count;
    } else if (frame.frameBytes) {
        code(kAllocSmall, static_cast<u8>(frame.frameBytes / 8 - 1));
    }
    for (int i = frame.savedCount - 1; i >= 0; --i)
        code(kPushNonvolatile, frame.saved[i]);
    range[0] = 1;
    range[1] = 0;
    range[2] = static_cast<unsigned char>(count);
    range[3] = 0;
    // The code array holds an even number of slots; the function entry
    // follows, 4-byte aligned.
    const std::size_t infoBytes = 4 + 2 * static_cast<std::size_t>((count + 1) & ~1);
    auto* function = reinterpret_cast<RUNTIME_FUNCTION*>(range + (infoBytes + 3) / 4 * 4);
    if (reinterpret_cast<unsigned char*>(function + 1) > range + kUnwindTableBytes)
        return nullptr;
    function->BeginAddress = static_cast<DWORD>(kUnwindTableBytes);
    function->EndAddress = static_cast<DWORD>(std::min<std::size_t>(size, 0xFFFFFFF0u));
    function->UnwindData = 0;
    if (!RtlAddFunctionTable(function, 1, reinterpret_cast<DWORD64>(range)))
        return nullptr;
    return function;
}

void UnregisterUnwindTable(void* table) {
    if (table)
        RtlDeleteFunctionTable(static_cast<RUNTIME_FUNCTION*>(table));
}

}  // namespace ULCZerova2JIT
