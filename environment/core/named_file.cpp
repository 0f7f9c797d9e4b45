#include "environment/core/named_file.h"

#include "runtime/file/file.h"

namespace SSystem {

bool IsFullPath(const SString& path) {
    return path.GetLength() > 0 && (path.GetAt(0) == u'\\' || path.GetAt(0) == u'/' ||
                                    path.GetPathDrive(0).GetLength() > 0);
}

SFileInterface* OpenNamedFile(const char16_t* path, u32 flags) {
    if (!path)
        return nullptr;
    if (!IsFullPath(SString(path))) {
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
