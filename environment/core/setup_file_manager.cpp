// The installation log: load, save, and recording a file by its full path.
#include "environment/core/setup_file_manager.h"

#include "environment/core/named_file.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSetupFileManager, NBXObject);

namespace ZerovaGL {

using SSystem::SFileInterface;
using SSystem::SFileOpener;
using SSystem::SString;
using SSystem::SXMLDocument;

namespace {

// Both flag sets go to OpenNamedFile: Load opens with this one, Save with the one below.
constexpr u32 kOpenRead = 0x12;   // read, share read
constexpr u32 kOpenWrite = 0x85;  // create, write, create parent folders

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

// Index of the last "\" or "/", or -1.
int LastSeparator(const SString& path) {
    // The index is signed so that an empty path starts at -1 and skips the loop. "C:\Game\a.txt"
    // gives 7.
    for (int i = static_cast<int>(path.GetLength()) - 1; i >= 0; --i)
        if (IsSeparator(path.GetAt(i)))
            return i;
    return -1;
}

// Folds only a to z; any other letter must match exactly.
char16_t FoldToUpperAscii(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// Equal ignoring ASCII case, "\" and "/" being the same separator.
bool IsSamePath(const SString& a, const SString& b) {
    // Lengths must agree first, so "C:\Game\" and "C:\Game" are not the same path here.
    if (a.GetLength() != b.GetLength())
        return false;
    for (int i = 0; i < static_cast<int>(a.GetLength()); ++i) {
        const char16_t x = a.GetAt(i);
        const char16_t y = b.GetAt(i);
        if (IsSeparator(x) && IsSeparator(y))
            continue;
        if (FoldToUpperAscii(x) != FoldToUpperAscii(y))
            return false;
    }
    return true;
}

// Accepts null, so callers can pass a child straight from GetChildAt.
bool IsElement(const SXMLDocument* node, const char16_t* tag) {
    return node && node->GetKind() == SXMLDocument::typeElement &&
           node->GetTag().CompareWide(tag) == 0;
}

SXMLDocument* AppendElement(SXMLDocument& parent, const char16_t* tag) {
    auto* element = new SXMLDocument;
    if (!element)
        return nullptr;
    element->SetKind(SXMLDocument::typeElement);
    element->SetTag(tag);
    return parent.AddChild(element) ? element : nullptr;
}

}  // namespace

// When the file cannot be opened the answer is 1, and both the document and the kept path stay as
// they were.
int ZGLSetupFileManager::Load(const char16_t* logPath) {
    SFileInterface* file = SSystem::OpenNamedFile(logPath, kOpenRead);
    if (!file)
        return 1;
    const int result = document.Read(file, &document);
    delete file;
    if (result == 0)
        path = logPath;
    return result;
}

// Does not touch the kept path: GetPath still names the last log that loaded without error.
int ZGLSetupFileManager::Save(const char16_t* logPath) {
    SFileInterface* file = SSystem::OpenNamedFile(logPath, kOpenWrite);
    if (!file)
        return 1;
    const int result = document.Write(file);
    delete file;
    return result;
}

// Walks down from "setup", cutting each matched "directory" path off the front of the folder. With
// "C:\Game" holding "data", the folder "C:\Game\data\img" shrinks to "data\img", then "img", and
// one element "img" is added under "data". Whatever is left over becomes a single element, even
// when it spans several levels.
SXMLDocument* ZGLSetupFileManager::FindOrCreateDirectory(const SString& folder) {
    SXMLDocument* node = document.GetOrAddElement(u"setup");
    if (!node || folder.GetLength() == 0)
        return node;
    if (node->GetKind() != SXMLDocument::typeElement)
        node->SetKind(SXMLDocument::typeElement);
    SString rest = folder;
    u32 index = 0;
    // The child count is read again on each pass because node changes during the descent.
    while (index < node->GetChildCount()) {
        SXMLDocument* child = node->GetChildAt(index++);
        if (!IsElement(child, u"directory"))
            continue;
        SString prefix;
        child->GetAttributeString(prefix, u"path", u"");
        if (IsSamePath(prefix, rest))
            return child;
        const int n = static_cast<int>(prefix.GetLength());
        // A prefix counts only up to a separator: "C:\Gam" is not a folder
        // of "C:\Game\x".
        if (n < static_cast<int>(rest.GetLength()) && IsSeparator(rest.GetAt(n)) &&
            IsSamePath(rest.Left(n), prefix)) {
            // Skips the separator too, so the rest stays relative to the matched child.
            rest = rest.Middle(n + 1);
            // The folder ended in a separator: "C:\Game\" answers with the element for "C:\Game".
            if (rest.GetLength() == 0)
                return child;
            // The scan restarts among this child's own children and never goes back up, so the
            // first child that is a prefix wins over later siblings.
            node = child;
            index = 0;
        }
    }
    SXMLDocument* created = AppendElement(*node, u"directory");
    if (created) {
        created->SetAttribute(u"path", rest);
        created->SetAttribute(u"created", u"1");
    }
    return created;
}

// "C:\Game\a.txt" is split into folder "C:\Game" and name "a.txt". Without a separator the file
// goes directly under "setup".
SXMLDocument* ZGLSetupFileManager::AddFile(const SString& filePath) {
    const int separator = LastSeparator(filePath);
    SXMLDocument* directory =
        FindOrCreateDirectory(separator < 0 ? SString() : filePath.Left(separator));
    if (!directory)
        return nullptr;
    const SString name = separator < 0 ? filePath : filePath.Middle(separator + 1);
    // Recording the same file again returns its first element instead of adding a second.
    if (SXMLDocument* existing = FindFile(*directory, name))
        return existing;
    SXMLDocument* file = AppendElement(*directory, u"file");
    if (file)
        file->SetAttribute(u"path", name);
    return file;
}

// Looks at direct children only. The stored path is cut to its name part, so an entry "data\a.txt"
// also answers to "a.txt".
SXMLDocument* ZGLSetupFileManager::FindFile(const SXMLDocument& directory, const SString& name) {
    for (u32 i = 0; i < directory.GetChildCount(); ++i) {
        SXMLDocument* child = directory.GetChildAt(i);
        if (!IsElement(child, u"file"))
            continue;
        SString childPath;
        child->GetAttributeString(childPath, u"path", u"");
        const int separator = LastSeparator(childPath);
        const SString childName = separator < 0 ? childPath : childPath.Middle(separator + 1);
        if (childName.CompareNoCase(name) == 0)
            return child;
    }
    return nullptr;
}

}  // namespace ZerovaGL
