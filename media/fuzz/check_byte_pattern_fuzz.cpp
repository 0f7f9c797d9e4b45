// The check-byte pattern parser on hostile registry text: the first 256
// bytes are the header, the rest is the pattern set as UTF-16. Nothing may
// read outside the header or the text, and a set that matches must match
// again (the parse depends on nothing but its input).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "media/directshow/check_byte_pattern.h"
#include "testing/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using ZerovaGL::directshow::kPatternHeaderBytes;
    u8 header[kPatternHeaderBytes] = {};
    const std::size_t headerBytes = size < kPatternHeaderBytes ? size : kPatternHeaderBytes;
    std::memcpy(header, data, headerBytes);
    std::u16string text;
    for (std::size_t i = headerBytes; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    const bool first = ZerovaGL::directshow::MatchesCheckBytes(text, header);
    nbx_test::Check(first == ZerovaGL::directshow::MatchesCheckBytes(text, header));
    (void)ZerovaGL::directshow::IsSourceFilterValueName(text);
    return 0;
}
