#include "host/plugin_library.h"

namespace ULCZerova2 {

bool IsLoadablePluginPath(const SSystem::SString& path) {
    const u32 n = path.GetLength();
    const char16_t* p = path.GetText();
    if (n == 0 || path.Find(u"://") >= 0)
        return false;
    const auto separator = [](char16_t c) { return c == u'\\' || c == u'/'; };
    // "\\server\share", "\\?\", "\\.\" and their slash forms.
    if (n >= 2 && separator(p[0]) && separator(p[1]))
        return false;
    // A drive path "C:\..." or a rooted path "/...".
    const bool drive = n >= 3 &&
                       ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z')) &&
                       p[1] == u':' && separator(p[2]);
    return drive || p[0] == u'/';
}

}  // namespace ULCZerova2
