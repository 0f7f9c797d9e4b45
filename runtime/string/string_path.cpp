// SString: splitting and joining paths.
#include "runtime/string/string.h"

namespace SSystem {

namespace {

bool IsSeparator(char16_t unit, char16_t extra) {
    return unit == u'\\' || unit == u'/' || unit == extra;
}

}  // namespace

int SString::FindFileNameIndex(char16_t extra) const {
    int index = 0;
    for (u32 i = 0; i < length_; ++i) {
        if (IsSeparator(data_[i], extra))
            index = static_cast<int>(i) + 1;
    }
    return index;
}

int SString::FindFileExtensionIndex(char16_t extra) const {
    int afterDot = -1;
    for (u32 i = static_cast<u32>(FindFileNameIndex(extra)); i < length_ && data_[i]; ++i) {
        if (data_[i] == u'.')
            afterDot = static_cast<int>(i) + 1;
    }
    return afterDot >= 0 ? afterDot : static_cast<int>(length_);
}

SString SString::GetFileDirectory(char16_t extra) const {
    return Left(FindFileNameIndex(extra));
}

SString SString::GetFileTitle(char16_t extra) const {
    const int name = FindFileNameIndex(extra);
    int end = FindFileExtensionIndex(extra);
    if (end > name && data_[end - 1] == u'.')
        --end;  // drop the dot too
    return Middle(name, end - name);
}

SString SString::GetPathDrive(char16_t extra) const {
    for (u32 i = 0; i < length_; ++i) {
        if (IsSeparator(data_[i], extra))
            break;
        if (data_[i] == u':')
            return Left(static_cast<int>(i) + 1);
    }
    return SString();
}

SString SString::CombinePath(const char16_t* relative, char16_t extra) const {
    if (!relative || !relative[0])
        return SString(*this);
    // A drive or scheme of its own: the relative text stands alone.
    for (const char16_t* p = relative; *p && !IsSeparator(*p, extra); ++p) {
        if (*p == u':')
            return SString(relative);
    }
    if (IsSeparator(relative[0], extra)) {
        // Rooted: keep only this path's drive (or scheme). The double slash
        // after a scheme ("res://") survives a '/'-rooted text.
        SString result = GetPathDrive(u'\\');
        const u32 drive = result.length_;
        if (relative[0] == u'/' && drive + 1 < length_ && data_[drive] == u'/' &&
            data_[drive + 1] == u'/' && !result.AppendChar(u'/'))
            return SString();
        return result.Append(relative) ? result : SString();
    }
    // A path that lost a part would name another file: without memory the
    // result is null instead.
    SString result(*this);
    if (length_ > 0) {
        const char16_t last = data_[length_ - 1];
        if (last != extra && last != u'\\' && last != u'/' && !result.AppendChar(extra))
            return SString();
    }
    return result.Append(relative) ? result : SString();
}

SString SString::GetWildcardPath() const {
    SString result(*this);
    if (length_ > 0 && data_[length_ - 1] != u'\\' && data_[length_ - 1] != u'/' &&
        !result.AppendChar(u'\\'))
        return SString();
    return result.Append(u"*.*") ? result : SString();
}

}  // namespace SSystem
