// The containment rule of offset openers: a path handed to one from outside
// (a fragment list, a script) must stay below its base.
#include "runtime/file/file_opener.h"

namespace SSystem {

namespace {

bool IsSeparator(char16_t unit, char16_t separator) {
    return unit == u'\\' || unit == u'/' || unit == separator;
}

}  // namespace

bool IsContainedRelativePath(const char16_t* path, char16_t separator) {
    if (!path)
        return true;
    i64 depth = 0;
    const char16_t* p = path;
    while (*p) {
        if (IsSeparator(*p, separator)) {
            ++p;
            continue;
        }
        const char16_t* start = p;
        bool dotsAndBlanksOnly = true;
        for (; *p && !IsSeparator(*p, separator); ++p) {
            if (*p == u':')
                return false;  // drive, scheme or stream name
            if (*p != u'.' && *p != u' ')
                dotsAndBlanksOnly = false;
        }
        const bool current = p - start == 1 && *start == u'.';
        if (current)
            continue;
        // Windows drops trailing dots and blanks from names, so ". ." or
        // "..." may well name the parent: count every such segment as one.
        if (dotsAndBlanksOnly) {
            if (--depth < 0)
                return false;
        } else {
            ++depth;
        }
    }
    return true;
}

}  // namespace SSystem
