// The dynamic environment (archives remembered at run time, written to the
// save directory) and the creation of folder trees.
#include "environment/core/environment.h"
#include "runtime/file/file.h"

namespace SSystem {

void SEnvironment::LoadDynamicEnvironment(SXMLDocument& root) {
    root.GetAttributeString(dynamicPath, u"dynamic_env", u"");
    if (dynamicPath.GetLength() == 0)
        return;
    dynamicDocument.RemoveContents();
    if (SFileInterface* file = SFileOpener::GlobalOpenFile(dynamicPath.GetText(), kOpenRead)) {
        SParserErrorTracer tracer;
        (void)dynamicDocument.Read(file, &tracer);  // a damaged file still gives what was read
        delete file;
    }
    dynamicRoot = dynamicDocument.GetOrAddElement(u"vantrel");
    if (!dynamicRoot)
        return;
    // The file lies in the user's save directory: only the "archive"
    // children this program writes there are applied, never anything that
    // would load code or change other settings.
    for (u32 i = 0; i < dynamicRoot->GetChildCount(); ++i) {
        SXMLDocument* child = dynamicRoot->GetChildAt(i);
        if (!child || child->GetKind() != SXMLDocument::typeElement ||
            child->GetTag().CompareWide(u"archive") != 0)
            continue;
        // Archive keys are never kept in this file (an older one may hold
        // them: they go at the next save); a remembered archive takes the
        // key of the settings' pending entry of its id.
        SXMLDocument applied(*child);
        child->RemoveAttribute(u"key");
        SString id;
        applied.GetAttributeString(id, u"id", u"");
        if (!applied.GetAttribute(u"key")) {
            if (const ArchiveEntry* entry = FindPendingEntry(id))
                applied.SetAttribute(u"key", entry->key);
        }
        OnArchiveElement(applied);
    }
}

NBXError SEnvironment::SaveDynamicEnvironment() {
    if (dynamicPath.GetLength() == 0 || !dynamicRoot || !saveDirectory)
        return NBX_FAILURE;
    SFileInterface* file = saveDirectory->OpenFile(dynamicPath.GetText(), kOpenWrite);
    if (!file)
        return NBX_FAILURE;
    const NBXError result = dynamicRoot->Write(file);
    delete file;
    return result;
}

NBXError SEnvironment::CreateDirectories(const char16_t* path) {
    if (!path)
        return NBX_FAILURE;
    const SString whole(path);
    const int colon = whole.FindChar(u':');
    if (colon >= 0 && whole.Find(u"//", colon + 1) == colon + 1) {
        // A virtual-URL path: the levels after "//" through its opener.
        const int rootEnd = colon + 3;
        SOffsetFileOpener* opener = SOffsetFileOpener::Create(whole.Left(rootEnd).GetText());
        if (!opener)
            return NBX_FAILURE;
        const SString rest = whole.Middle(rootEnd);
        NBXError result = NBX_FAILURE;
        for (int i = 0; i <= static_cast<int>(rest.GetLength()); ++i) {
            const char16_t c = i < static_cast<int>(rest.GetLength()) ? rest.GetAt(i) : u'\0';
            if ((c == u'\\' || c == u'/' || c == u'\0') && i > 0)
                result = opener->CreateDirectory(rest.Left(i).GetText(), 0);
        }
        delete opener;
        return result;
    }
    // A drive path, or a network path whose host part is skipped.
    int start = 0;
    if (whole.GetLength() >= 2 && (whole.GetAt(0) == u'\\' || whole.GetAt(0) == u'/') &&
        (whole.GetAt(1) == u'\\' || whole.GetAt(1) == u'/')) {
        start = 2;
        while (start < static_cast<int>(whole.GetLength()) && whole.GetAt(start) != u'\\' &&
               whole.GetAt(start) != u'/')
            ++start;
        ++start;
    }
    for (int i = start; i < static_cast<int>(whole.GetLength()); ++i) {
        const char16_t c = whole.GetAt(i);
        if ((c == u'\\' || c == u'/') && i > 0)
            (void)CreateLocalDirectory(whole.Left(i).GetText());  // the last step's result counts
    }
    return CreateLocalDirectory(whole.GetText());
}

}  // namespace SSystem
