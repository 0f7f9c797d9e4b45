// SFragmentFileOpener: opening a list file yields the joined fragment file.
#include "codec/archive/fragment_file.h"

NBX_IMPLEMENT_CLASS(SSystem::SFragmentFileOpener, SSystem::SOffsetFileOpener);

namespace SSystem {

SFragmentFileOpener::SFragmentFileOpener(const char16_t* basePath, char16_t separator,
                                         SFileOpener* inner, bool ownsInner)
    : SOffsetFileOpener(basePath, separator, inner, ownsInner),
      fragmentOpener(u"", u'/', inner, false) {}

SFragmentFileOpener* SFragmentFileOpener::Create(const char16_t* location) {
    SOffsetFileOpener* inner = SOffsetFileOpener::Create(location);
    if (!inner)
        return nullptr;
    SFragmentFileOpener* opener = new SFragmentFileOpener(u"", u'/', inner, true);
    if (!opener)
        delete inner;
    return opener;
}

SFileInterface* SFragmentFileOpener::OpenFile(const char16_t* path, u32 flags) {
    SFileInterface* list = SOffsetFileOpener::OpenFile(path, flags);
    if (!list)
        return nullptr;
    SFragmentFile* file = new SFragmentFile;
    if (!file) {
        delete list;
        return nullptr;
    }
    // Fragments are named relative to the list's directory. A per-list
    // opener is adopted by the file's cache, which its duplicates share, so
    // it lives exactly as long as some file needs it.
    const SString directory = SString(path).GetFileDirectory(u'\\');
    NBXError result;
    if (directory.GetLength() > 0 && directory.CompareWide(u"/") != 0 &&
        directory.CompareWide(u"\\") != 0) {
        SOffsetFileOpener* listOpener =
            new SOffsetFileOpener(directory.GetText(), u'/', &fragmentOpener, false);
        result = listOpener ? file->Open(list->AsInputStream(), listOpener, true) : NBX_FAILURE;
    } else {
        result = file->Open(list->AsInputStream(), &fragmentOpener);
    }
    delete list;
    if (result != NBX_SUCCESS) {
        delete file;
        return nullptr;
    }
    return file;
}

}  // namespace SSystem
