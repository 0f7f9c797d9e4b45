// The browse dialogs on Windows: the shell's folder browser and the common
// open and save dialogs, with UTF-16 texts throughout.
#include <windows.h>
// after windows.h
#include <commdlg.h>
#include <objbase.h>
#include <shlobj.h>

#include <vector>

#include "base/platform/wide_cast.h"
#include "environment/dialogs/browse_procedures.h"
#include "environment/dialogs/dialog_window_win32.h"

namespace SSystem {

using nbx::platform::AsWide;

namespace {

// Selects the initial folder once the browser is up. Twice: wine's browser
// finds the folder by comparing each folder on the path byte for byte with
// the ones it has listed, access times included, and its first look along
// the path reads those folders, which moves the access time of one changed
// since it was last read. The first attempt then misses, and the second,
// with the times settled, finds the folder; after a first that found it,
// the second selects the same folder again.
int CALLBACK SelectInitialFolder(HWND browser, UINT message, LPARAM, LPARAM initialPath) {
    if (message == BFFM_INITIALIZED && initialPath &&
        *reinterpret_cast<const wchar_t*>(initialPath)) {
        SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, initialPath);
        SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, initialPath);
    }
    return 0;
}

}  // namespace

NBXError BrowseFolderProcedure::Run() {
    chosen = false;
    // The browser needs COM on this thread; another apartment kind already
    // set up here is left as it is.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    wchar_t displayName[MAX_PATH] = {};
    BROWSEINFOW info{};
    info.hwndOwner = static_cast<HWND>(ownerWindow);
    info.pszDisplayName = displayName;
    info.lpszTitle = AsWide(title.GetText());
    info.lpfn = &SelectInitialFolder;
    info.lParam = reinterpret_cast<LPARAM>(path.GetText());
    if (PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info)) {
        // A folder without a file-system path (a virtual one) is no answer.
        wchar_t folder[MAX_PATH] = {};
        if (SHGetPathFromIDListW(item, folder)) {
            path = nbx::platform::AsUnits(folder);
            chosen = true;
        }
        CoTaskMemFree(item);
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    if (ownerWindow)
        EnableWindow(static_cast<HWND>(ownerWindow), TRUE);
    return chosen ? NBX_SUCCESS : NBX_FAILURE;
}

NBXError BrowseFileProcedure::Run() {
    succeeded = false;
    constexpr DWORD kFileRoom = 1024;
    std::vector<wchar_t> buffer(kFileRoom, L'\0');
    OPENFILENAMEW record{};
    record.lStructSize = sizeof record;
    record.hwndOwner = static_cast<HWND>(ownerWindow);
    record.lpstrFilter = nbx::platform::AsWide(filter.c_str());
    record.lpstrFile = buffer.data();
    record.nMaxFile = kFileRoom;
    record.lpstrInitialDir =
        initialDirectory.IsNull() ? nullptr : AsWide(initialDirectory.GetText());
    record.lpstrTitle = AsWide(title.GetText());
    record.Flags = save ? OFN_OVERWRITEPROMPT : OFN_HIDEREADONLY;
    if (save ? GetSaveFileNameW(&record) : GetOpenFileNameW(&record)) {
        file = nbx::platform::AsUnits(buffer.data());
        succeeded = true;
    }
    return succeeded ? NBX_SUCCESS : NBX_FAILURE;
}

}  // namespace SSystem
