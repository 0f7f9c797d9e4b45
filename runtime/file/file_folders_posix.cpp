// Well-known folders outside Windows: only the current directory exists;
// the Windows folders and registry values are reported as unavailable.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/platform/platform.h"
#include "runtime/file/file.h"

namespace SSystem {

bool GetSpecialFolderPath(SString& out, const char16_t* name, const char16_t*) {
    if (!name || SString::CompareStrings(name, u"Current") != 0)
        return true;
    std::string buffer(256, '\0');
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return true;
        buffer.resize(buffer.size() * 2);
    }
    out = SString(buffer.c_str());  // the ANSI code page is UTF-8 here
    return false;
}

}  // namespace SSystem
