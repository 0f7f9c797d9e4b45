// Comparison and searching of both string widths.
#include <type_traits>

#include "base/string/string.h"

namespace {

// Narrow characters compare as signed bytes, wide ones as unsigned units.
template <class T>
int CharValue(T c) {
    // The byte 0x80 counts as -128 and sorts before 'A', while the wide unit 0x8000 counts as
    // 32768 and sorts after it.
    if constexpr (std::is_same_v<T, char>) {
        return static_cast<signed char>(c);
    } else {
        return static_cast<int>(static_cast<char16_t>(c));
    }
}

// Only a to z are folded; accented and full-width letters stay as they are.
template <class T>
T FoldAscii(T c) {
    return (c >= 'a' && c <= 'z') ? static_cast<T>(c - ('a' - 'A')) : c;
}

}  // namespace

template <class T, class S>
int EGenString<T, S>::Compare(const T* text) const {
    const bool emptyThis = length_ == 0 || !buffer_;
    // An empty string compares like a lone terminator: 0 minus the first character, which is 0 if
    // the text is empty as well.
    if (emptyThis)
        return text ? -CharValue(text[0]) : 0;
    if (!text)
        return CharValue(buffer_[0]);
    for (u32 i = 0; i < length_; ++i) {
        const int a = CharValue(buffer_[i]);
        const int b = CharValue(text[i]);
        if (a != b)
            return a - b;
        // Both hold a terminator here (only possible with an embedded one):
        // the text ends, so it is not read further.
        if (b == 0)
            return 0;
    }
    // All of this string matched, so the next character of the text decides: "ab" against "abc"
    // gives -99, and equal texts give 0.
    return -CharValue(text[length_]);
}

template int EGenString<char, EString>::Compare(const char*) const;
template int EGenString<char16_t, EWideString>::Compare(const char16_t*) const;

int EString::CompareNoCase(const char* text) const {
    const bool emptyThis = length_ == 0 || !buffer_;
    if (emptyThis)
        return text ? -CharValue(text[0]) : 0;
    if (!text)
        return CharValue(buffer_[0]);
    for (u32 i = 0; i < length_; ++i) {
        if (buffer_[i] == text[i]) {
            if (text[i] == 0)
                return 0;
            continue;
        }
        // Folded bytes are compared unsigned here, so 0x80 sorts after 'A', the reverse of
        // Compare.
        const int a = static_cast<unsigned char>(FoldAscii(buffer_[i]));
        const int b = static_cast<unsigned char>(FoldAscii(text[i]));
        if (a != b)
            return a - b;
    }
    return -CharValue(text[length_]);
}

int nbxCompareWideNoCase(const char16_t* a, const char16_t* b) {
    if (!a)
        a = u"";
    if (!b)
        b = u"";
    std::size_t i = 0;
    // If b is shorter, its terminator differs from a[i] and the loop returns there, so b is not
    // read past its end.
    for (; a[i]; ++i) {
        const int ca = FoldAscii(a[i]);
        const int cb = FoldAscii(b[i]);
        if (ca != cb)
            return ca - cb;
    }
    return -static_cast<int>(b[i]);
}

i32 EString::Find(const char* text) const {
    if (!buffer_ || length_ == 0 || !text)
        return -1;
    std::size_t n = 0;
    while (text[n])
        ++n;
    if (n > length_)
        return -1;
    // The test above keeps this from wrapping. Looking for "de" in "abcde" gives last = 3, the
    // final place where it fits; an empty text is found at 0.
    const u32 last = length_ - static_cast<u32>(n);
    for (u32 i = 0; i <= last; ++i) {
        std::size_t k = 0;
        while (k < n && buffer_[i + k] == text[k])
            ++k;
        // An index that i32 cannot hold is reported as not found.
        if (k == n)
            return i > 0x7FFFFFFFu ? -1 : static_cast<i32>(i);
    }
    return -1;
}

i32 EWideString::Find(char16_t character, u32 start) const {
    if (!buffer_)
        return -1;
    // A start at or past the end skips the loop and gives -1.
    for (u32 i = start; i < length_; ++i) {
        if (buffer_[i] == character)
            return i > 0x7FFFFFFFu ? -1 : static_cast<i32>(i);
    }
    return -1;
}

// An index out of range gives 0, which looks the same as a terminator embedded in the text.
char EString::GetAt(u32 index) const {
    if (!buffer_ || index >= length_)
        return 0;
    return buffer_[index];
}
