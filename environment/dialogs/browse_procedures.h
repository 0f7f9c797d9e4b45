// The browse dialogs' calls packed as procedures, so that they can run on
// the owner window's user-interface thread while the caller waits.
#pragma once

#include <string>

#include "runtime/string/string.h"
#include "runtime/thread/procedure.h"

namespace SSystem {

class BrowseFolderProcedure : public SSyncProcedure {
    NBX_DECLARE_PROCEDURE_CLASS()

public:
    BrowseFolderProcedure(void* owner, const char16_t* titleText, const char16_t* initialPath)
        : ownerWindow(owner), title(titleText), path(initialPath) {}

    // Shows the folder browser (platform side).
    [[nodiscard]] NBXError Run() override;

    bool Chosen() const { return chosen; }
    const SString& ChosenPath() const { return path; }

    void* ownerWindow;
    SString title;
    // The initial path on entry; the chosen folder when chosen is set.
    SString path;
    bool chosen = false;
};

class BrowseFileProcedure : public SSyncProcedure {
    NBX_DECLARE_PROCEDURE_CLASS()

public:
    BrowseFileProcedure(bool saving, void* owner, const char16_t* titleText,
                        const char16_t* initialFolder, std::u16string filterText)
        : save(saving),
          ownerWindow(owner),
          title(titleText),
          initialDirectory(initialFolder),
          filter(std::move(filterText)) {}

    // Shows the common open or save dialog (platform side).
    [[nodiscard]] NBXError Run() override;

    bool Chosen() const { return succeeded; }
    const SString& ChosenPath() const { return file; }

    // The prepared dialog record's contents.
    const bool save;
    void* ownerWindow;
    SString title;
    SString initialDirectory;
    std::u16string filter;
    // The chosen path when succeeded is set.
    SString file;
    bool succeeded = false;
};

class BrowseOpenFileProcedure : public BrowseFileProcedure {
    NBX_DECLARE_PROCEDURE_CLASS()

public:
    BrowseOpenFileProcedure(void* owner, const char16_t* titleText, const char16_t* initialFolder,
                            std::u16string filterText)
        : BrowseFileProcedure(false, owner, titleText, initialFolder, std::move(filterText)) {}
};

class BrowseSaveFileProcedure : public BrowseFileProcedure {
    NBX_DECLARE_PROCEDURE_CLASS()

public:
    BrowseSaveFileProcedure(void* owner, const char16_t* titleText, const char16_t* initialFolder,
                            std::u16string filterText)
        : BrowseFileProcedure(true, owner, titleText, initialFolder, std::move(filterText)) {}
};

}  // namespace SSystem
