// Feeds arbitrary text to SString's readers (numbers, paths, search,
// comparison, replacement, narrow conversion) and checks their promises
// against plain std::u16string models.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/string/string.h"
#include "testing/fuzz_check.h"

namespace {

using nbx_test::Check;

using SSystem::SString;

// Reduces a comparison result to -1, 0 or 1, because two comparisons may agree in sign but differ
// in magnitude.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

// The invariant every string must keep after any operation: a null string has neither length nor
// capacity, any other has room for a terminating 0 unit right after its text.
void CheckShape(const SString& s) {
    if (s.IsNull()) {
        Check(s.GetLength() == 0 && s.GetCapacity() == 0);
        return;
    }
    Check(s.GetLength() < s.GetCapacity());
    Check(s.GetData()[s.GetLength()] == 0);
}

// Copies by length rather than up to the first 0 unit, so embedded zeros take part in the
// comparisons.
std::u16string Model(const SString& s) {
    return std::u16string(s.GetText(), s.GetLength());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    // The first two bytes are settings: bit 0 of flags picks the extra separator, bit 1 the number
    // base, and split supplies cut positions and counts. The rest is the text.
    const std::uint8_t flags = data[0];
    const char16_t extra = flags & 1 ? u'/' : u'|';
    const int split = data[1];
    data += 2;
    size -= 2;

    // The input as UTF-16 units (embedded 0 units included).
    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    SString text(units.data(), static_cast<int>(units.size()));
    CheckShape(text);
    Check(Model(text) == units);

    // Numbers: any text parses without harm; written numbers read back.
    bool error = false;
    // The parsed value itself is not checked, as the text may be no number; it only serves as a
    // source of integers for the round trips below.
    const i64 value = text.ParseInteger(flags & 2 ? 16 : 10, true, &error);
    (void)text.ParseReal();
    SString number;
    Check(number.SetInteger(value, 0, 10));
    CheckShape(number);
    Check(number.ParseInteger(10, true, &error) == value && !error);
    // Negative values pass through their unsigned form: -1 becomes 0xFFFFFFFFFFFFFFFF and must
    // read back as -1 without an error.
    Check(number.SetHex(static_cast<u64>(value), 0));
    Check(number.ParseInteger(16, false, &error) == value && !error);
    double real;
    // A double needs four units; shorter input uses 0.0. The bits are arbitrary, so infinities and
    // NaNs occur too.
    std::memcpy(&real, units.size() >= 4 ? units.data() : u"\0\0\0\0", sizeof real);
    Check(number.SetReal(real, split % 24));
    CheckShape(number);

    // Search agrees with the model; comparison is antisymmetric.
    const std::size_t cut = units.empty() ? 0 : split % (units.size() + 1);
    const std::u16string needle = units.substr(cut, 3);
    // Find takes a zero-terminated needle, so the model must search for the same shortened text.
    const std::u16string needleText = needle.substr(0, needle.find(u'\0'));
    const int found = text.Find(needleText.c_str(), 0);
    // An empty text must give -1 even for an empty needle, where std::u16string::find would return
    // 0. In a non-empty text an empty needle is expected at 0.
    const std::size_t modelFound = units.empty() ? std::u16string::npos : units.find(needleText);
    Check(found == (modelFound == std::u16string::npos ? -1 : static_cast<int>(modelFound)));
    SString head = text.Left(static_cast<int>(cut));
    SString tail = text.Middle(static_cast<int>(cut));
    CheckShape(head);
    CheckShape(tail);
    // cut runs from 0 to the full length inclusive, so either half may be empty, yet together they
    // must restore the text.
    Check(Model(head) + Model(tail) == units);
    Check(Sign(head.Compare(tail)) == -Sign(tail.Compare(head)));
    Check(Sign(head.CompareNoCase(tail)) == -Sign(tail.CompareNoCase(head)));
    const int wide = text.CompareWide(tail.GetText());
    // CompareWide receives a bare pointer and cannot see past a 0 unit, so its sign is compared
    // with the model only when neither text contains one.
    if (units.find(u'\0') == std::u16string::npos &&
        Model(tail).find(u'\0') == std::u16string::npos)
        Check(Sign(wide) == Sign(units.compare(Model(tail))));
    const std::string ascii(reinterpret_cast<const char*>(data), size);
    (void)text.CompareAscii(ascii.c_str());
    (void)text.ComparePrefixNoCase(tail.GetText());

    // Paths.
    const int name = text.FindFileNameIndex(extra);
    const int extension = text.FindFileExtensionIndex(extra);
    // The order 0 <= name <= extension <= length must hold for any text, including one with no
    // name or no extension.
    Check(name >= 0 && name <= extension && extension <= static_cast<int>(units.size()));
    CheckShape(text.GetFileTitle(extra));
    CheckShape(text.GetPathDrive(extra));
    SString combined = head.CombinePath(tail.GetText(), extra);
    CheckShape(combined);
    CheckShape(text.GetWildcardPath());

    // Edits.
    SString edited(text);
    edited.TrimLeft();
    edited.TrimRight();
    edited.MakeUpper();
    CheckShape(edited);
    // The count is 0 to -3, never positive; whether or not the call succeeds, the string must keep
    // its shape.
    NBX_IGNORE_STATUS(edited.Repeat(-(split % 4)),
                      "fuzzed input may fail; only a crash or a hang is a fault");
    CheckShape(edited);
    // The source points into the middle of the string's own buffer, so the assignment has to cope
    // with overlapping itself.
    NBX_IGNORE_STATUS(
        edited.AssignPart(edited.GetData() ? edited.GetData() + edited.GetLength() / 2 : nullptr,
                          split),
        "fuzzed input may fail; only a crash or a hang is a fault");
    CheckShape(edited);

    // Replacement with a table cut from the input.
    std::u16string froms[3], tos[3];
    for (int i = 0; i < 3; ++i) {
        // The start is clamped because substr throws beyond the end. For "abcdef" the search texts
        // are "ab", "cd", "ef" and the replacements "", "a", "ab"; short input makes some search
        // texts empty.
        froms[i] = units.substr(std::min(units.size(), std::size_t(i) * 2), 2);
        froms[i] = froms[i].substr(0, froms[i].find(u'\0'));
        tos[i] = units.substr(0, std::size_t(i));
        tos[i] = tos[i].substr(0, tos[i].find(u'\0'));
    }
    SString::ReplacePair pairs[3];
    for (int i = 0; i < 3; ++i)
        pairs[i] = {froms[i].c_str(), tos[i].c_str()};
    SString::SortReplaceTable(pairs, 3);
    CheckShape(text.ReplaceByTable(pairs, 3));

    // Narrow text both ways.
    SString narrow;
    NBX_IGNORE_STATUS(
        narrow.AssignAnsi(reinterpret_cast<const char*>(data), static_cast<int>(size)),
        "fuzzed input may fail; only a crash or a hang is a fault");
    CheckShape(narrow);
    SSystem::SArray<unsigned char> bytes;
    // The reported length leaves out the terminator, which must still be present one byte past it.
    if (text.ToAnsi(bytes))
        Check(bytes.GetData()[bytes.GetLength()] == 0);
    return 0;
}
