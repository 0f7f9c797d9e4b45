// Feeds arbitrary text to the scanners and path operations of the strings.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/string/string.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // First byte: radix and switches; the rest: the text, once as UTF-16 and
    // once as bytes.
    const int radix = data[0] & 0x1F;
    // Bits 0 to 4 give a radix from 0 to 31 and bit 5 the switch, so 0x30 means radix 16 with the
    // switch on.
    const bool flag = (data[0] & 0x20) != 0;
    ++data;
    --size;

    // The extra zero ends the text and keeps wide[0] valid when no characters follow; 5 bytes give
    // two characters and the odd byte is dropped.
    std::vector<char16_t> wide(size / 2 + 1, 0);
    std::memcpy(wide.data(), data, size / 2 * 2);
    EWideString w(wide.data(), static_cast<i32>(size / 2));
    bool error = false;
    w.ToInteger(radix, flag, &error);
    w.ToReal(radix, &error);
    w.DetectRadix(flag);
    w.GetDrivePart();
    // Half of the characters, not of the bytes: 10 bytes are 5 characters, so base takes 2 and the
    // path joined on starts at the third.
    const std::size_t half = size / 4;
    EWideString base(wide.data(), static_cast<i32>(half));
    base.CombinePath(wide.data() + half);
    w.Find(wide.empty() ? u'x' : wide[0], static_cast<u32>(radix));
    w.Middle(static_cast<u32>(radix), flag ? -1 : radix);
    w.Compare(wide.data() + half);
    nbxCompareWideNoCase(w.GetText(), wide.data() + half);
    w.TrimLeft();

    std::vector<char> narrow(data, data + size);
    // The tails taken from size / 2 below need this terminator.
    narrow.push_back('\0');
    EString n(narrow.data(), static_cast<i32>(size));
    n.GetDirectoryPart();
    n.Compare(narrow.data() + size / 2);
    n.CompareNoCase(narrow.data() + size / 2);
    n.Find(narrow.data() + size / 2);
    EWideString widened(narrow.data(), static_cast<i32>(size));
    EString narrowed(widened.GetText(), static_cast<i32>(widened.GetLength()));
    return 0;
}
