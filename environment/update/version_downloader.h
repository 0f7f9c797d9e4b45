// ZerovaGL::ZGLVersionDownloader: reads the versions file that an update
// server publishes and picks the packages that apply to the running
// version. Each package's "condition" is an expression of the script
// language, evaluated with the global integer "version" set to the current
// version (version_condition.h holds the rules for that text from outside
// and the evaluator the hosting program installs).
#pragma once

#include "base/types.h"
#include "runtime/memory/array.h"
#include "runtime/object/object.h"
#include "runtime/parse/parser_error.h"
#include "runtime/string/string.h"
#include "runtime/xml/xml_document.h"

namespace SSystem {
class SFileInterface;
}

namespace ZerovaGL {

class ZGLVersionDownloader : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    // What one package offers.
    struct VersionInfo {
        u32 version = 0;
        SSystem::SString displayName;
        SSystem::SString description;
        u32 fileCount = 0;
        u64 totalBytes = 0;
    };
    // A download the package manager keeps; created empty and not used by
    // the operations here.
    struct PackageEntry {
        SSystem::SString name;
        SSystem::SString path;
    };

    // The largest versions file taken from a server.
    static constexpr u32 kMaxDocumentBytes = 4u << 20;

    ZGLVersionDownloader() = default;
    ~ZGLVersionDownloader() override = default;

    // Keeps the url's folder as base folder, fetches the url (http and https
    // by the runtime's HTTP files, anything else through the global file
    // open) and reads it: 0 read, 1 not fetched, else the reader's result.
    [[nodiscard]] NBXError Load(const char16_t* url);
    // Reads a versions document from a stream (what Load does once the
    // bytes are there): the reader's result.
    [[nodiscard]] NBXError Read(SSystem::SFileInterface* stream);
    // The "package" elements of "versions" whose condition holds for
    // `version`, in document order (pointers into this object's document);
    // the number listed.
    u32 GetNewerPackages(SSystem::SPointerArray<SSystem::SXMLDocument>& list, i64 version);
    // Always null (success).
    const char16_t* ReadVersionInfo(VersionInfo& info, const SSystem::SXMLDocument& package);

    const SSystem::SString& GetBaseFolder() const { return baseFolder; }
    SSystem::SXMLDocument& GetDocument() { return document; }

private:
    SSystem::SString baseFolder;
    SSystem::SXMLDocument document;
    SSystem::SParserErrorInterface documentErrors;
    SSystem::SObjectArray<PackageEntry> packages;
};

}  // namespace ZerovaGL
