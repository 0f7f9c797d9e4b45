// Executable memory on POSIX systems: mmap and mprotect.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "jit/executable_memory.h"

namespace ULCZerova2JIT {

std::size_t ExecutablePageSize() {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

void* AllocateExecutableRange(std::size_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool ProtectExecutableRange(void* address, std::size_t size) {
    return mprotect(address, size, PROT_READ | PROT_EXEC) == 0;
}

void FreeExecutableRange(void* address, std::size_t size) {
    if (address)
        munmap(address, size);
}

bool IsRangeWritable(const void* address, std::size_t size) {
    // /proc/self/maps names each mapping's rights.
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps)
        return true;
    const auto begin = reinterpret_cast<unsigned long>(address);
    const unsigned long end = begin + size;
    char line[512];
    bool writable = false;
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long from = 0;
        unsigned long to = 0;
        char rights[8] = {};
        if (std::sscanf(line, "%lx-%lx %7s", &from, &to, rights) != 3)
            continue;
        if (from < end && to > begin && rights[1] == 'w')
            writable = true;
    }
    std::fclose(maps);
    return writable;
}

// The System V unwinder would need DWARF frame entries; none are kept, so
// nothing that compiled code calls may throw here.
void* RegisterUnwindTable(unsigned char*, std::size_t, const CodeFrame&) {
    return nullptr;
}

void UnregisterUnwindTable(void*) {}

}  // namespace ULCZerova2JIT
