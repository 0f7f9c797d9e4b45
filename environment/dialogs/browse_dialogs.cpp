#include "environment/dialogs/browse_dialogs.h"

#include "environment/dialogs/browse_procedures.h"

namespace SSystem {

NBX_IMPLEMENT_CLASS(SSystem::BrowseFolderProcedure, SSystem::SSyncProcedure);
NBX_IMPLEMENT_CLASS(SSystem::BrowseFileProcedure, SSystem::SSyncProcedure);
NBX_IMPLEMENT_CLASS(SSystem::BrowseOpenFileProcedure, SSystem::BrowseFileProcedure);
NBX_IMPLEMENT_CLASS(SSystem::BrowseSaveFileProcedure, SSystem::BrowseFileProcedure);

namespace {

const char16_t* TitleOr(const char16_t* title, const char16_t* fallback) {
    return title && *title ? title : fallback;
}

// Runs the procedure on the owner's user-interface thread and waits for it,
// or on the calling thread when there is no owner or the owner takes no
// procedure (a caller never waits for a procedure nobody will run). False
// when the wait failed: the other thread may still use the procedure.
bool RunForOwner(SSyncProcedure& procedure, SRegisteredWindow* owner) {
    if (owner && owner->PostUIThread(&procedure) == NBX_SUCCESS)
        return procedure.WaitForCompletion(kInfiniteWait) == NBX_SUCCESS;
    procedure.OnBegin();
    (void)procedure.Run();
    procedure.OnEnd();
    return true;
}

// Runs the procedure made for the owner's window handle; out takes the path
// when one was chosen.
template <class Make>
NBXError Browse(SString& out, SRegisteredWindow* owner, Make make) {
    if (!owner)
        owner = GetFirstRegisteredWindow();
    auto* procedure = make(owner ? owner->GetWindowHandle() : nullptr);
    if (!procedure)
        return NBX_FAILURE;
    NBXError result = NBX_FAILURE;
    if (RunForOwner(*procedure, owner) && procedure->Chosen()) {
        out = procedure->ChosenPath();
        result = NBX_SUCCESS;
    }
    procedure->Abandon();
    return result;
}

}  // namespace

NBXError BrowseDirectoryDialog(SString& out, const char16_t* title, const char16_t* initialPath,
                               u32, SRegisteredWindow* owner) {
    return Browse(out, owner, [&](void* ownerHandle) {
        return new BrowseFolderProcedure(ownerHandle, TitleOr(title, kBrowseDirectoryTitle),
                                         initialPath);
    });
}

NBXError BrowseOpenFileDialog(SString& out, const char16_t* title, const char16_t* initialDirectory,
                              const char16_t* const* filters, SRegisteredWindow* owner) {
    return Browse(out, owner, [&](void* ownerHandle) {
        return new BrowseOpenFileProcedure(ownerHandle, TitleOr(title, kBrowseOpenFileTitle),
                                           initialDirectory, BuildBrowseFilter(filters));
    });
}

NBXError BrowseSaveFileDialog(SString& out, const char16_t* title, const char16_t* initialDirectory,
                              const char16_t* const* filters, SRegisteredWindow* owner) {
    return Browse(out, owner, [&](void* ownerHandle) {
        return new BrowseSaveFileProcedure(ownerHandle, TitleOr(title, kBrowseSaveFileTitle),
                                           initialDirectory, BuildBrowseFilter(filters));
    });
}

std::u16string BuildBrowseFilter(const char16_t* const* filters) {
    std::u16string text;
    if (!filters) {
        text.append(u"all files").push_back(0);
        text.append(u"*.*").push_back(0);
    } else {
        for (; filters[0] && filters[1]; filters += 2) {
            text.append(filters[0]).push_back(0);
            const std::u16string_view extensions(filters[1]);
            std::size_t start = 0;
            for (;;) {
                const std::size_t end = extensions.find(u';', start);
                text.append(u"*.").append(extensions.substr(start, end - start));
                if (end == std::u16string_view::npos)
                    break;
                text.push_back(u';');
                start = end + 1;
            }
            text.push_back(0);
        }
    }
    text.push_back(0);
    return text;
}

}  // namespace SSystem
