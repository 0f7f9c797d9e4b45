#include "environment/core/named_file.h"

#include "runtime/file/file.h"

namespace SSystem {

bool IsFullPath(const SString& path) {
    return path.GetLength() > 0 && (path.GetAt(0) == u'\\' || path.GetAt(0) == u'/' ||
                                    path.GetPathDrive(0).GetLength() > 0);
}

SFileInterface* OpenNamedFile(const char16_t* path, u32 flags) {
    const SString name(path);
    // The local file's empty, "<stdin>" and "<stdout>" names are the
    // standard handles: never a file the settings name.
    if (name.GetLength() == 0 || name.CompareWide(u"<stdin>") == 0 ||
        name.CompareWide(u"<stdout>") == 0)
        return nullptr;
    if (!IsFullPath(name)) {
        if (SFileInterface* file = SFileOpener::GlobalOpenFile(path, flags))
            return file;
    }
    auto* local = new SFile;
    if (local && local->Open(path, flags) != NBX_SUCCESS) {
        delete local;
        return nullptr;
    }
    return local;
}

}  // namespace SSystem
