// Path parts of file names held in strings.
#include "base/platform/platform.h"
#include "base/string/string.h"

namespace {

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

}  // namespace

EString EString::GetDirectoryPart() const {
    u32 end = 0;  // one past the last separator
    u32 i = 0;
    while (i < length_) {
        const unsigned char c = static_cast<unsigned char>(buffer_[i]);
        // A trail byte may look like a separator: skip double-byte characters
        // whole (a lead byte at the very end stands alone).
        if (nbx::platform::IsAnsiLeadByte(c) && i + 1 < length_) {
            i += 2;
            continue;
        }
        if (c == '\\' || c == '/')
            end = i + 1;
        ++i;
    }
    return Left(end);
}

EWideString EWideString::GetDrivePart() const {
    for (u32 i = 0; i < length_; ++i) {
        const char16_t c = buffer_[i];
        if (c == u':')
            return Left(i + 1);
        if (IsSeparator(c))
            break;
    }
    return EWideString();
}

EWideString EWideString::CombinePath(const char16_t* relative) const {
    if (!relative || !relative[0])
        return *this;
    for (const char16_t* p = relative; *p && !IsSeparator(*p); ++p) {
        if (*p == u':')
            return EWideString(relative);
    }
    if (IsSeparator(relative[0])) {
        EWideString result = GetDrivePart();
        result.Append(relative);
        return result;
    }
    EWideString result(*this);
    if (length_ != 0 && !IsSeparator(buffer_[length_ - 1]))
        result.Append(u'\\');
    result.Append(relative);
    return result;
}
