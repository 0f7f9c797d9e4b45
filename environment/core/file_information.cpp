// The file-information document and the check of the path it names.
#include "environment/core/file_information.h"

namespace SSystem {

// Reads the document that describes a downloadable file and refuses paths that would leave the
// folder of the document's address. The path is checked before anything is written to the result,
// so a refused document changes nothing.
bool IsRelativePathBelow(const SString& path) {
    const int length = static_cast<int>(path.GetLength());
    if (length == 0 || path.GetAt(0) == u'\\' || path.GetAt(0) == u'/')
        return false;
    int levelStart = 0;
    // Runs one step past the end with a made-up "/" so that the last level is checked too: in
    // "a/.." the level starts at 2 and ends at 4, and its two dots are found.
    for (int i = 0; i <= length; ++i) {
        const char16_t c = i < length ? path.GetAt(i) : u'/';
        if (c == u':' || (c < 0x20 && i < length) || c == 0x7F)
            return false;
        if (c == u'\\' || c == u'/') {
            // Only a level of exactly two dots is refused; a name such as "..a" has length 3 and
            // passes.
            if (i - levelStart == 2 && path.GetAt(levelStart) == u'.' &&
                path.GetAt(levelStart + 1) == u'.')
                return false;
            levelStart = i + 1;
        }
    }
    return true;
}

bool ReadFileInformation(const SXMLDocument& document, const SString& downloadUrl,
                         FileInformation& out) {
    const SXMLDocument* file = document.GetChildByTag(u"file");
    if (!file || file->GetKind() != SXMLDocument::typeElement)
        return false;
    SString path;
    file->GetAttributeString(path, u"path", u"");
    if (!IsRelativePathBelow(path))
        return false;
    out.source = downloadUrl.GetFileDirectory(0).CombinePath(path.GetText(), u'/');
    const i64 crc = file->GetAttributeHex(u"crc", 0);
    out.crc = crc >= 0 && crc <= 0xFFFFFFFF ? static_cast<u32>(crc) : 0;
    const i64 size = file->GetAttributeInteger(u"size", 0);
    out.size = size >= 0 ? static_cast<u64>(size) : 0;
    return true;
}

}  // namespace SSystem
