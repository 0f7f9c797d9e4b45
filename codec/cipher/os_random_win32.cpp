#include "codec/cipher/os_random.h"

#include <windows.h>

// RtlGenRandom: exported from advapi32 as SystemFunction036 (the library
// already links advapi32; BCryptGenRandom would need bcrypt as well).
extern "C" BOOLEAN NTAPI SystemFunction036(PVOID buffer, ULONG length);

namespace os_random {

bool FillRandom(void* buffer, std::size_t size) {
    unsigned char* p = static_cast<unsigned char*>(buffer);
    while (size) {
        const ULONG piece = size > 0x10000000u ? 0x10000000u : static_cast<ULONG>(size);
        if (!SystemFunction036(p, piece))
            return false;
        p += piece;
        size -= piece;
    }
    return true;
}

}  // namespace os_random
