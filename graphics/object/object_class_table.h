// The constant class table of creation by name: the names of the built-in
// classes in ascending order of their UTF-16 units, found by binary search.
// The table is searched before the registry. Its factories live in the
// libraries that define the classes, so each library's start-up call binds
// the factories of its table classes (object_registration.h); an entry
// whose library has not been started has no factory and creates nothing.
#pragma once

#include "base/types.h"
#include "graphics/object/zgl_object.h"

namespace ZerovaGL {

class ZGLObjectClassTable {
public:
    static constexpr u32 kSize = 46;

    // The name at index, or null past the end.
    static const char16_t* GetName(u32 index);
    // The index of the entry with exactly that name, or -1.
    static int Find(const char16_t* name);
    // The factory bound to the entry at index, or null.
    static ZGLObjectFactory GetFactory(u32 index);
    // Binds the factory of a table class; false when the name is not in the
    // table.
    [[nodiscard]] static bool Bind(const char16_t* name, ZGLObjectFactory factory);
};

// Ordinal order of NUL-terminated UTF-16 texts: units compared as unsigned
// numbers, a prefix before its extensions. Negative, 0 or positive.
constexpr int zglCompareClassNames(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        if (*a != *b)
            return *a < *b ? -1 : 1;
        if (*a == 0)
            return 0;
    }
}

}  // namespace ZerovaGL
