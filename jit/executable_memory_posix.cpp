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

// The unwinder's registration of a run of frame entries (the C++ runtime's
// unwinder, which reads them as a section of .eh_frame would hold them).
extern "C" void __register_frame(void* begin);
extern "C" void __deregister_frame(void* begin);

namespace {

// DWARF numbers of the x86-64 registers (by their encoding).
constexpr u8 kDwarfRegister[16] = {0, 2, 1, 3, 7, 6, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15};

class FrameWriter {
public:
    explicit FrameWriter(unsigned char* at) : at_(at) {}
    void Byte(u32 v) { at_[n_++] = static_cast<unsigned char>(v); }
    void Word(u32 v) {
        for (int i = 0; i < 4; ++i)
            Byte(v >> (8 * i));
    }
    void Uleb(u32 v) {
        do {
            const u32 low = v & 0x7F;
            v >>= 7;
            Byte(low | (v ? 0x80 : 0));
        } while (v);
    }
    // Pads an entry that started at `start` (its length word) to a whole
    // number of 8 bytes with DW_CFA_nop, then writes its length.
    void Close(std::size_t start) {
        while ((n_ - start) % 8)
            Byte(0);
        const u32 length = static_cast<u32>(n_ - start - 4);
        for (int i = 0; i < 4; ++i)
            at_[start + static_cast<std::size_t>(i)] =
                static_cast<unsigned char>(length >> (8 * i));
    }
    std::size_t Size() const { return n_; }
    unsigned char* At(std::size_t offset) const { return at_ + offset; }

private:
    unsigned char* at_;
    std::size_t n_ = 0;
};

}  // namespace

void* RegisterUnwindTable(unsigned char* range, std::size_t size, const CodeFrame& frame) {
    // One CIE and one FDE covering the range past the table: every address
    // runs with the whole frame (compiled code calls nothing during the
    // entry's pushes), so the CFA is the stack pointer plus the frame, the
    // return address and the pushed registers, which lie just below it.
    // SysV keeps no XMM register across calls: they need no entry.
    if (!range || size <= kUnwindTableBytes || frame.savedCount < 0 || frame.savedCount > 8 ||
        size - kUnwindTableBytes > 0x7FFFFFFF)
        return nullptr;
    FrameWriter w(range);
    // CIE: version 1, augmentation "zR" (FDE addresses PC-relative, 4
    // bytes), code alignment 1, data alignment -8, return address r16;
    // at a call the CFA is rsp + 8 and the return address lies at CFA - 8.
    w.Word(0);
    w.Word(0);
    w.Byte(1);
    w.Byte('z');
    w.Byte('R');
    w.Byte(0);
    w.Uleb(1);
    w.Byte(0x78);  // SLEB -8
    w.Uleb(16);
    w.Uleb(1);
    w.Byte(0x1B);  // DW_EH_PE_pcrel | DW_EH_PE_sdata4
    w.Byte(0x0C);  // DW_CFA_def_cfa rsp, 8
    w.Uleb(7);
    w.Uleb(8);
    w.Byte(0x80 | 16);  // DW_CFA_offset r16, 1 * -8
    w.Uleb(1);
    w.Close(0);
    const std::size_t fde = w.Size();
    w.Word(0);
    w.Word(static_cast<u32>(fde + 4));  // back to the CIE
    const std::size_t begin = w.Size();
    w.Word(static_cast<u32>(kUnwindTableBytes - begin));  // PC-relative
    w.Word(static_cast<u32>(size - kUnwindTableBytes));
    w.Uleb(0);
    w.Byte(0x0E);  // DW_CFA_def_cfa_offset
    w.Uleb(8 + 8 * static_cast<u32>(frame.savedCount) + frame.frameBytes);
    for (int i = 0; i < frame.savedCount; ++i) {
        w.Byte(0x80 | kDwarfRegister[frame.saved[i] & 15]);  // DW_CFA_offset
        w.Uleb(2 + static_cast<u32>(i));
    }
    w.Close(fde);
    w.Word(0);  // the end of the entries
    if (w.Size() > kUnwindTableBytes)
        return nullptr;
    __register_frame(range);
    return range;
}

void UnregisterUnwindTable(void* table) {
    if (table)
        __deregister_frame(table);
}

}  // namespace ULCZerova2JIT
