// Random bytes through the decoders and the listing: never a read past the
// buffer, every record's length within 1 to 10 bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "testing/fuzz_check.h"
#include "vm/disasm/decoded_instruction.h"
#include "vm/disasm/listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    std::vector<u8> bytes(data, data + size);
    u32 at = 0;
    while (at < bytes.size()) {
        ULCZerova2::DecodedInstruction record;
        const u32 left = static_cast<u32>(bytes.size() - at);
        const bool fits = ULCZerova2::DecodeInstruction(&record, bytes.data() + at, left, at & 1);
        nbx_test::Check(record.length >= 1 && record.length <= 10 &&
                        (!fits || record.length <= left));
        at += fits ? record.length : left;
    }
    NBX_IGNORE_STATUS(ULCZerova2::ListCode(bytes.data(), static_cast<u32>(bytes.size())),
                      "fuzzed input may fail here; the target looks for crashes only");
    return 0;
}
