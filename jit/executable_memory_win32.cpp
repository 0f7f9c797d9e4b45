// Executable memory on Windows: VirtualAlloc and VirtualProtect.
#include <windows.h>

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

}  // namespace ULCZerova2JIT
