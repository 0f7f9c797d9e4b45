// Format strings from outside: the formatter must take only the arguments
// it was given, keep every field bounded and never read past the format.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/parse/format_args.h"
#include "runtime/parse/string_parser.h"
#include "runtime/string/string.h"
#include "testing/fuzz_check.h"

namespace {

using nbx_test::Check;

// The largest field one conversion can write: a real with the largest
// precision (sign, 19 digits, point, 1024 fraction digits), or a padded
// integer; string arguments here are shorter.
constexpr std::size_t kLargestField = 1 + 19 + 1 + 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const unsigned mode = data[0];
    std::u16string format;
    if (mode & 1) {
        // Byte by byte, so that '%', digits and letters are common.
        for (std::size_t i = 1; i < size; ++i)
            format.push_back(static_cast<char16_t>(data[i]));
    } else {
        for (std::size_t i = 1; i + 1 < size; i += 2)
            format.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    }

    SSystem::SStringFormatArgList list;
    const unsigned count = (mode >> 1) & 7;
    for (unsigned i = 0; i < count; ++i) {
        switch (((mode >> 4) + i) & 3) {
            case 0:
                list.AddInteger(-1234567 * static_cast<i64>(i + 1));
                break;
            case 1:
                list.AddReal(i & 1 ? 1e300 : -2.75);
                break;
            case 2:
                list.AddString(u"12.5text");
                break;
            default:
                list.AddString(u"");
                break;
        }
    }

    SSystem::SStringParser parser;
    parser.AttachText(format.data(), static_cast<int>(format.size()));
    SSystem::SString out;
    parser.FormatText(out, &list);
    Check(out.GetLength() <= format.size() * kLargestField);
    Check(list.GetNextIndex() <= format.size());
    if (format.find(u'%') == std::u16string::npos)
        Check(std::u16string(out.GetText(), out.GetLength()) == format);

    // The same format through SString::Format with fewer values than it may
    // ask for, and with none. The format stops at its first U+0000 there.
    SSystem::SString s;
    Check(s.Format(format.c_str(), 42, 1.5, u"text") != nullptr);
    Check(s.Format(format.c_str()) != nullptr);
    const std::size_t measured = std::u16string(format.c_str()).size();
    Check(s.GetLength() <= measured * kLargestField);
    return 0;
}
