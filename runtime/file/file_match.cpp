// The engine's file-name wildcard match. It scans forward once per '*' and
// never backtracks, so some names that a full wildcard match would accept
// are refused (e.g. "*a" against "aba"); callers rely on these exact results.
#include "runtime/file/file.h"

namespace SSystem {

namespace {

char16_t Fold(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
}

bool Same(char16_t a, char16_t b) {
    return Fold(a) == Fold(b);
}

// The rest of the pattern is ".*" and nothing more.
bool IsDotStarEnd(const char16_t* p) {
    return p[0] == u'.' && p[1] == u'*' && p[2] == 0;
}

}  // namespace

bool MatchFileName(const char16_t* pattern, const char16_t* name) {
    const char16_t* p = pattern ? pattern : u"";
    const char16_t* n = name ? name : u"";
    for (;;) {
        if (*p == 0)
            return *n == 0;

        if (*p == u'*') {
            const char16_t c = p[1];
            if (IsDotStarEnd(p + 1))
                return true;
            // The scan for the next pattern character is case-sensitive.
            while (*n && *n != c)
                ++n;
            if (*n == c && c != u'*') {
                // Check the literal run that follows without consuming it.
                const char16_t* q = p + 1;
                const char16_t* m = n;
                for (;;) {
                    if (*q == u'?' || *q == u'*')
                        break;
                    if (!Same(*q, *m))
                        return *m == 0 && IsDotStarEnd(q);
                    if (*q == 0 || *q == u'.')
                        break;
                    ++q;
                    ++m;
                }
            }
            if (*n != c)
                return false;
            ++p;
            continue;
        }

        if (*p == u'?') {
            const char16_t c = p[1];
            bool matchesNothing = false;
            if (Same(*n, c)) {
                // When the literal run after '?' matches here, '?' stands
                // for no character.
                const char16_t* q = p + 1;
                const char16_t* m = n;
                while (*q && *q != u'.' && *q != u'*' && *q != u'?' && Same(*q, *m)) {
                    ++q;
                    ++m;
                }
                matchesNothing = *q == 0 || *q == u'.' || *q == u'*' || *q == u'?';
            }
            // '?' never steps over the end of the name.
            if (!matchesNothing && *n)
                ++n;
            ++p;
            continue;
        }

        if (IsDotStarEnd(p) && *n == 0)
            return true;

        if (!Same(*n, *p))
            return false;
        ++n;
        ++p;
    }
}

}  // namespace SSystem
