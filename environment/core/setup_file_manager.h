// ZerovaGL::ZGLSetupFileManager: the installation log ("setup" holding
// nested "directory" elements holding "file" elements) kept on the runtime's
// XML document. Local storage records every file it fetches in it; missing
// folder levels are added, marked "created"="1", so that an uninstaller
// knows it may remove them.
#pragma once

#include "base/object/object.h"
#include "runtime/string/string.h"
#include "runtime/xml/xml_document.h"

namespace ZerovaGL {

class ZGLSetupFileManager : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    // Reads the log through the global opener when one opens it, else by
    // path; keeps the path when the reader reported no error. The reader's
    // result (0 clean).
    [[nodiscard]] int Load(const char16_t* path);
    // Writes the log (declaration, UTF-8): the writer's result, 0 written.
    [[nodiscard]] int Save(const char16_t* path);

    // The "directory" element for a folder path ("\" or "/" separated), made
    // with its missing levels; the "setup" element for an empty path. Null
    // only when memory runs out.
    SSystem::SXMLDocument* FindOrCreateDirectory(const SSystem::SString& path);
    // The "file" element for a full path, added when missing.
    SSystem::SXMLDocument* AddFile(const SSystem::SString& path);
    // The first "file" child whose path's name part equals the name (ASCII
    // case ignored), or null.
    static SSystem::SXMLDocument* FindFile(const SSystem::SXMLDocument& directory,
                                           const SSystem::SString& name);

    const SSystem::SString& GetPath() const { return path; }
    SSystem::SXMLDocument& GetDocument() { return document; }

private:
    SSystem::SString path;
    SSystem::SXMLDocument document;
};

}  // namespace ZerovaGL
